#pragma once
// The HTTP server under zhilan-server: the library's request reading and
// routing, with connections served by a WorkerPool. The library's own
// connection loop keeps a thread on each keep-alive connection and looks at
// it every few milliseconds while it is idle; this one waits for the
// client's next request in a single poll, turns Nagle's delay off (a reply
// is written as one piece; waiting for the client's acknowledgement of the
// previous piece cost 40 ms a request), gives its thread up to a connection
// that waits for one, and ends once the server stops.
#include <httplib.h>

#include <atomic>
#include <cstddef>

class WorkerPool;

class KeepAliveServer : public httplib::Server {
 public:
  // At most `maxWorkers` connections are served at once; more wait.
  explicit KeepAliveServer(std::size_t maxWorkers);

  // The connection queue the library sets up is only a handful long; bursts
  // of new clients would see their connections refused or retried a second
  // later. Call after binding.
  void WidenBacklog();

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::atomic<WorkerPool*> pool_{nullptr};
};
