#pragma once
// The HTTP server under zhilan-server: the library's request reading,
// routing and reply writing, with connections served by ConnectionLoops, one
// per processor, instead of a thread each. The library's own way keeps a
// thread on every keep-alive connection, looks at it every few milliseconds
// while it is idle, and wakes a thread for every request; a few hundred
// clients then cost a few hundred threads, and clients past the pool's size
// wait for idle ones to time out. Here an idle connection costs a socket and
// its buffers, and Nagle's delay is off on every connection (a reply goes out
// as one piece; waiting for the client's acknowledgement of an earlier piece
// cost 40 ms a request).
//
// A request whose reply is still to be made, or with a body (never one of
// this server's), is read and answered the library's way, blocking, on one of
// a few threads of the library's own pool; its connection then goes back to
// a loop.
#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/ConnectionLoop.h"

class KeepAliveServer : public httplib::Server {
 public:
  KeepAliveServer();
  ~KeepAliveServer() override;

  // Whether a request can be answered at once, from its head: one that
  // cannot is answered on another thread, so the clients it shares a loop
  // with do not wait. Set before listening.
  void SetQuickCheck(std::function<bool(std::string_view head)> quick) {
    quick_ = std::move(quick);
  }

  // The connection queue the library sets up is only a handful long; bursts
  // of new clients would see their connections refused or retried a second
  // later. Call after binding.
  void WidenBacklog();

 private:
  // Called by the library for each accepted connection: hands it to a loop.
  bool process_and_close_socket(socket_t sock) override;
  void ServeBlocking(int sock, std::string buffered);
  void Finish();

  ConnectionLoop& NextLoop();

  std::function<bool(std::string_view)> quick_;
  std::vector<std::unique_ptr<ConnectionLoop>> loops_;
  std::unique_ptr<httplib::ThreadPool> blocking_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::once_flag finished_;
};
