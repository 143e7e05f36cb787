#pragma once
// Servers on 127.0.0.1 that tests start for themselves: a cpp-httplib server
// (HTTP, or HTTPS with a self-signed certificate made on the spot), and a raw
// one that keeps the exact bytes of every request and answers with exactly the
// bytes the test gives it.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/TempDir.h"

// A fresh self-signed certificate for 127.0.0.1 and its private key, as PEM files.
void WriteSelfSignedCertificate(const std::filesystem::path& certificate,
                                const std::filesystem::path& key);

// A port on 127.0.0.1 that nothing listens on just now.
int UnusedLoopbackPort();

class LoopbackHttpServer {
 public:
  enum class Kind { Http, Https };
  explicit LoopbackHttpServer(Kind kind = Kind::Http);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Add the routes, then Start: it takes a free port and serves on a thread of
  // its own; connections are accepted from the moment it returns.
  httplib::Server& routes() { return *server_; }
  void Start();
  int port() const { return port_; }
  // The scheme, 127.0.0.1 and the port, followed by `path`.
  std::string Url(std::string_view path = "/") const;

 private:
  Kind kind_;
  std::unique_ptr<TempDir> certificateDir_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// One request as it arrived: the request line, the header lines in order
// (without their CR LF) and the body.
struct RawRequest {
  std::string requestLine;
  std::vector<std::string> headerLines;
  std::string body;
};
RawRequest ParseRawRequest(const std::string& bytes);

// A complete reply: the status line, the header lines, a Content-Length line
// and the body.
std::string RawReply(std::string_view statusLine, const std::vector<std::string>& headerLines,
                     std::string_view body);

// Reads each request whole (up to the end of its header block and a body of
// Content-Length bytes), keeps its bytes, and writes what `answer` gives back
// before closing the connection. Each connection has a thread of its own.
class RawHttpServer {
 public:
  // The raw bytes to answer a request with; nullopt answers nothing and holds
  // the connection open until the server goes.
  using Answer = std::function<std::optional<std::string>(const RawRequest& request)>;
  // A server that trickles: the first `atOnce` bytes of each answer go out at
  // once, the rest one byte per `pause`, until the client hangs up or the
  // server goes.
  struct Trickle {
    std::size_t atOnce = 0;
    std::chrono::milliseconds pause{1000};
  };
  explicit RawHttpServer(Answer answer, std::optional<Trickle> trickle = std::nullopt);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string Url(std::string_view path = "/") const;
  // The bytes of every request so far, in the order they arrived.
  std::vector<std::string> Requests() const;
  // The last request, parsed; empty when none came.
  RawRequest LastRequest() const;

 private:
  void AcceptLoop();
  void Serve(int connection);
  bool WaitReadable(int fd);

  // Sends the answer as the trickle says; false once the client or the server
  // has gone.
  bool Send(int connection, std::string_view bytes);

  Answer answer_;
  std::optional<Trickle> trickle_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};
