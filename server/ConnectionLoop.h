#pragma once
// One thread that serves many connections: it waits for all of them in one
// epoll set, reads what each has sent, and once a request is there in full,
// has it answered at once on the same thread, the reply gathered and sent in
// as few writes as the socket takes. A connection costs no thread while it
// waits for its client, so any number of idle keep-alive clients cannot
// hold up a new one, and no request waits for a thread to be woken for it.
// A request whose answer takes time (a reply not made yet), or comes with a
// body (which this server never asks for), is handed over to be answered
// elsewhere, and its connection may come back after.
//
// A connection stays while its client sends or reads something: 5 s with
// nothing in either direction closes it, as does the 1,000th reply.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

inline constexpr std::chrono::seconds kQuietLimit{5};
inline constexpr std::size_t kRequestsPerConnection = 1000;

class ConnectionLoop {
 public:
  struct Hooks {
    // Reads one request from the stream and writes its reply, as the HTTP
    // library does; false when the connection is no good any more.
    std::function<bool(httplib::Stream&, bool last, bool& clientClosed)> answer;
    // Whether the request with this head (a GET or HEAD without a body)
    // can be answered at once; one that cannot (its reply is to be made
    // first) is handed over, so the loop's other clients do not wait for it.
    std::function<bool(std::string_view head)> quick;
    // Takes a connection whose request is not the loop's to answer, with what
    // has been read of it; the loop forgets the socket.
    std::function<void(int sock, std::string buffered)> handOver;
  };
  explicit ConnectionLoop(Hooks hooks);
  // Stops, if Stop() was not called.
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Takes a connected socket, with what has been read from it already; from
  // any thread.
  void Adopt(int sock, std::string buffered = {});
  // Closes the idle connections, answers the requests under way (each reply
  // the connection's last), then ends the thread; returns once it has.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd = -1;
    std::string in;  // received, from `consumed` on not yet answered
    std::size_t consumed = 0;
    std::string out;  // to send, from `sent` on
    std::size_t sent = 0;
    std::size_t served = 0;
    bool clientDone = false;  // the client will send nothing more
    bool closing = false;     // closes once `out` is sent
    bool writing = false;     // waits for the socket to take more
    bool broken = false;
    Clock::time_point active;
    std::list<Connection>::iterator place;
    // Both ends' addresses, asked for at each request, found once.
    std::string peerIp, localIp;
    int peerPort = -1, localPort = -1;
  };
  class Stream;

  void Run();
  void TakeNew();
  void Serve(Connection& c, std::uint32_t events);
  bool Receive(Connection& c);
  bool Flush(Connection& c);
  bool Send(Connection& c, const char* data, std::size_t size);
  void Answer(Connection& c);
  void Watch(Connection& c, bool forWriting);
  void Close(Connection& c);
  int WaitMs() const;

  const Hooks hooks_;
  const int epoll_;
  const int wake_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::pair<int, std::string>> adopted_;
  // Oldest activity first, so the quiet ones are found at the front.
  std::list<Connection> connections_;
  std::thread thread_;
};
