#include "server/KeepAliveServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "server/SocketAddress.h"

namespace {

// Threads for requests whose replies are to be made, or with a body.
constexpr std::size_t kBlockingThreads = 4;
constexpr std::size_t kLargestBody = 64 * 1024;

int Milliseconds(time_t seconds, time_t microseconds) {
  return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd one{fd, events, 0};
  for (;;) {
    const int ready = poll(&one, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// The library's accept loop runs each accepted connection as a job; here the
// job only hands the socket to a loop, so it runs at once. Shutting down
// ends the loops and the blocking workers.
class HandOverQueue : public httplib::TaskQueue {
 public:
  explicit HandOverQueue(std::function<void()> finish) : finish_(std::move(finish)) {}
  void enqueue(std::function<void()> job) override { job(); }
  void shutdown() override {
    if (finish_) finish_();
    finish_ = nullptr;
  }

 private:
  std::function<void()> finish_;
};

// A connection read and written blocking, with the library's time limits, for
// a request with a body: reads come from a buffer filled a segment at a time
// (the reader asks byte by byte), starting with what the loop had read.
class BlockingStream final : public httplib::Stream {
 public:
  BlockingStream(int sock, std::string buffered, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), in_(std::move(buffered)), readMs_(readTimeoutMs), writeMs_(writeTimeoutMs) {}

  bool is_readable() const override {
    return position_ < in_.size() || WaitFor(sock_, POLLIN, readMs_);
  }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeMs_); }
  ssize_t read(char* ptr, size_t size) override {
    if (position_ == in_.size()) {
      if (!WaitFor(sock_, POLLIN, readMs_)) return -1;
      std::array<char, 16 * 1024> chunk;
      ssize_t n;
      do {
        n = recv(sock_, chunk.data(), chunk.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n == 0 ? 0 : -1;
      in_.assign(chunk.data(), static_cast<std::size_t>(n));
      position_ = 0;
    }
    const std::size_t taken = std::min(size, in_.size() - position_);
    std::memcpy(ptr, in_.data() + position_, taken);
    position_ += taken;
    return static_cast<ssize_t>(taken);
  }
  ssize_t write(const char* ptr, size_t size) override {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // What was read past the request (the client's next ones).
  std::string Rest() const { return in_.substr(position_); }

 private:
  const int sock_;
  std::string in_;
  std::size_t position_ = 0;
  const int readMs_, writeMs_;
};

}  // namespace

KeepAliveServer::KeepAliveServer() {
  set_tcp_nodelay(true);
  // What the Keep-Alive header of each reply says; the loops keep to it.
  set_keep_alive_timeout(kQuietLimit.count());
  set_keep_alive_max_count(kRequestsPerConnection);
  // No request of this server has a body; one that comes anyway is not kept
  // in memory past this size.
  set_payload_max_length(kLargestBody);
  new_task_queue = [this]() -> httplib::TaskQueue* {
    blocking_ = std::make_unique<httplib::ThreadPool>(kBlockingThreads);
    ConnectionLoop::Hooks hooks;
    hooks.answer = [this](httplib::Stream& stream, bool last, bool& clientClosed) {
      return process_request(stream, last, clientClosed, nullptr);
    };
    hooks.quick = [this](std::string_view head) { return !quick_ || quick_(head); };
    hooks.handOver = [this](int sock, std::string buffered) {
      blocking_->enqueue([this, sock, buffered = std::move(buffered)]() mutable {
        ServeBlocking(sock, std::move(buffered));
      });
    };
    loops_.clear();
    const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < count; ++i)
      loops_.push_back(std::make_unique<ConnectionLoop>(hooks));
    return new HandOverQueue([this] { Finish(); });
  };
}

KeepAliveServer::~KeepAliveServer() { Finish(); }

void KeepAliveServer::Finish() {
  std::call_once(finished_, [this] {
    stopping_ = true;
    // The loops first: they may still hand a connection over.
    for (auto& loop : loops_) loop->Stop();
    if (blocking_) blocking_->shutdown();
  });
}

void KeepAliveServer::WidenBacklog() {
  // Listening again on a listening socket only changes its queue length.
  const socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

ConnectionLoop& KeepAliveServer::NextLoop() { return *loops_[next_++ % loops_.size()]; }

bool KeepAliveServer::process_and_close_socket(socket_t sock) {
  // Accepted sockets are not sure to take this from the listening one.
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  NextLoop().Adopt(sock);
  return true;
}

void KeepAliveServer::ServeBlocking(int sock, std::string buffered) {
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);
  BlockingStream stream(sock, std::move(buffered),
                        Milliseconds(read_timeout_sec_, read_timeout_usec_),
                        Milliseconds(write_timeout_sec_, write_timeout_usec_));
  const bool last = stopping_;
  bool clientClosed = false;
  if (process_request(stream, last, clientClosed, nullptr) && !last && !clientClosed &&
      !stopping_) {
    // Its next requests are the loops' again.
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    NextLoop().Adopt(sock, stream.Rest());
    return;
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
}
