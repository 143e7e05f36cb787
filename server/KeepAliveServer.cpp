#include "server/KeepAliveServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "server/WorkerPool.h"

namespace {

// An idle client keeps its connection this long between requests, and one
// connection serves at most this many requests; the Keep-Alive header the
// library writes says the same.
constexpr time_t kKeepAliveSeconds = 5;
constexpr std::size_t kRequestsPerConnection = 1000;
// Writes up to this size are gathered and sent with what follows, so a reply's
// head and a small body leave in one segment.
constexpr std::size_t kGatherBytes = 16 * 1024;

using Clock = std::chrono::steady_clock;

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

void Address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// One connection as the library's request reader and writer see it: reads
// come from a buffer filled a segment at a time (the reader asks byte by
// byte), and writes are gathered until the reply is done.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  bool is_readable() const override {
    return in_position_ < in_size_ || WaitFor(sock_, POLLIN, readTimeoutMs_);
  }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeTimeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (in_position_ == in_size_) {
      // Whatever the server has said so far (a "100 Continue") goes out
      // before it waits for the client.
      if (!Flush() || !WaitFor(sock_, POLLIN, readTimeoutMs_)) return -1;
      ssize_t n;
      do {
        n = recv(sock_, in_.data(), in_.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n == 0 ? 0 : -1;
      in_position_ = 0;
      in_size_ = static_cast<std::size_t>(n);
    }
    const std::size_t taken = std::min(size, in_size_ - in_position_);
    std::memcpy(ptr, in_.data() + in_position_, taken);
    in_position_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (out_.size() + size <= kGatherBytes) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!Send(ptr, size)) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      Address(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      Address(address, ip, port);
  }
  socket_t socket() const override { return sock_; }

  bool HasInput() const { return in_position_ < in_size_; }
  bool Flush() { return out_.empty() || Send(nullptr, 0); }

 private:
  // The gathered bytes and then `size` bytes from `ptr`, all of them. The
  // socket blocks, with the library's send time limit on each call.
  bool Send(const char* ptr, std::size_t size) {
    std::size_t sentGathered = 0, sent = 0;
    while (sentGathered < out_.size() || sent < size) {
      iovec pieces[2];
      int count = 0;
      if (sentGathered < out_.size())
        pieces[count++] = {out_.data() + sentGathered, out_.size() - sentGathered};
      if (sent < size) pieces[count++] = {const_cast<char*>(ptr) + sent, size - sent};
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = sendmsg(sock_, &message, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      auto left = static_cast<std::size_t>(n);
      const std::size_t fromGathered = std::min(left, out_.size() - sentGathered);
      sentGathered += fromGathered;
      sent += left - fromGathered;
    }
    out_.clear();
    return true;
  }

  const int sock_;
  const int readTimeoutMs_, writeTimeoutMs_;
  std::array<char, 16 * 1024> in_;
  std::size_t in_position_ = 0, in_size_ = 0;
  std::string out_;
};

}  // namespace

KeepAliveServer::KeepAliveServer(std::size_t maxWorkers) {
  set_tcp_nodelay(true);
  set_keep_alive_timeout(kKeepAliveSeconds);
  set_keep_alive_max_count(kRequestsPerConnection);
  new_task_queue = [this, maxWorkers]() -> httplib::TaskQueue* {
    auto* pool = new WorkerPool(maxWorkers);
    pool_.store(pool);
    return pool;
  };
}

void KeepAliveServer::WidenBacklog() {
  // Listening again on a listening socket only changes its queue length.
  const socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

bool KeepAliveServer::process_and_close_socket(socket_t sock) {
  WorkerPool* pool = pool_.load();
  // Accepted sockets are not sure to take this from the listening one.
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ConnectionStream stream(sock, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                          Milliseconds(write_timeout_sec_, write_timeout_usec_));

  for (std::size_t served = 0; served < kRequestsPerConnection;) {
    if (!stream.HasInput()) {
      // Idle: wait for the next request, the keep-alive time at most, and
      // give up the thread to a connection that waits for one.
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kKeepAliveSeconds);
      bool request = false, leave = false;
      while (!request && !leave) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd watched[2] = {{sock, POLLIN, 0}, {pool ? pool->WakeFd() : -1, POLLIN, 0}};
        const int ready = poll(watched, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (watched[0].revents) {
          // A request, or the client's end: the library reads which.
          request = true;
        } else if (watched[1].revents) {
          leave = pool->Stopping() || pool->Yield();
        }
      }
      if (!request) break;
    }
    // With a connection waiting for a thread, or the server stopping, this
    // reply is the connection's last.
    const bool last = (pool && (pool->Stopping() || pool->Yield())) ||
                      served + 1 == kRequestsPerConnection;
    bool clientClosed = false;
    const bool answered = process_request(stream, last, clientClosed, nullptr);
    ++served;
    if (!stream.Flush() || !answered || last || clientClosed) break;
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}
