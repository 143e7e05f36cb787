#include "server/ConnectionLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "server/SocketAddress.h"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A head longer than this is answered as it is: the library's own limits
// then say what is wrong with it.
constexpr std::size_t kLongestHead = 64 * 1024;
// Writes up to this size are gathered and sent with what follows, so a
// reply's head and a small body leave in one segment.
constexpr std::size_t kGatherBytes = 16 * 1024;

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  return true;
}

// A GET or HEAD without a body: what this server answers, and what the
// loop can answer from the head alone. Anything else (a body, a method that
// may carry one) is read the library's way, on a thread of its own.
bool AnswerableHere(std::string_view head) {
  if (head.substr(0, 4) != "GET " && head.substr(0, 5) != "HEAD ") return false;
  for (std::size_t start = head.find('\n'); start != std::string_view::npos;) {
    const std::size_t end = head.find('\n', start + 1);
    const std::string_view line = head.substr(start + 1, end - start - 1);
    if (StartsWithNoCase(line, "transfer-encoding:") || StartsWithNoCase(line, "expect:"))
      return false;
    if (StartsWithNoCase(line, "content-length:")) {
      const std::string_view value = line.substr(15);
      if (value.find_first_not_of(" \t\r0") != std::string_view::npos) return false;
    }
    start = end;
  }
  return true;
}

}  // namespace

// A connection as the library's request reader and reply writer see it while
// the loop answers one request: reads come from what has arrived (all of the
// head is there, so nothing is waited for), writes go out as far as the
// socket takes them and the rest waits in the connection.
class ConnectionLoop::Stream final : public httplib::Stream {
 public:
  Stream(ConnectionLoop& loop, Connection& c) : loop_(loop), c_(c) {}

  bool is_readable() const override { return c_.consumed < c_.in.size(); }
  bool is_writable() const override { return !c_.broken; }
  ssize_t read(char* ptr, size_t size) override {
    if (c_.consumed >= c_.in.size()) return -1;
    const std::size_t taken = std::min(size, c_.in.size() - c_.consumed);
    std::memcpy(ptr, c_.in.data() + c_.consumed, taken);
    c_.consumed += taken;
    return static_cast<ssize_t>(taken);
  }
  ssize_t write(const char* ptr, size_t size) override {
    return loop_.Send(c_, ptr, size) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (c_.peerPort < 0) SocketAddress(c_.fd, true, c_.peerIp, c_.peerPort);
    ip = c_.peerIp;
    port = c_.peerPort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (c_.localPort < 0) SocketAddress(c_.fd, false, c_.localIp, c_.localPort);
    ip = c_.localIp;
    port = c_.localPort;
  }
  socket_t socket() const override { return c_.fd; }

 private:
  ConnectionLoop& loop_;
  Connection& c_;
};

ConnectionLoop::ConnectionLoop(Hooks hooks)
    : hooks_(std::move(hooks)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.ptr = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake);
  thread_ = std::thread(&ConnectionLoop::Run, this);
}

ConnectionLoop::~ConnectionLoop() {
  Stop();
  for (Connection& c : connections_) close(c.fd);
  for (const auto& [fd, buffered] : adopted_) close(fd);
  close(wake_);
  close(epoll_);
}

void ConnectionLoop::Adopt(int sock, std::string buffered) {
  {
    const std::lock_guard lock(mutex_);
    adopted_.emplace_back(sock, std::move(buffered));
  }
  const std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void ConnectionLoop::Stop() {
  stopping_ = true;
  const std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

int ConnectionLoop::WaitMs() const {
  if (connections_.empty()) return stopping_ ? 0 : -1;
  const auto left = connections_.front().active + kQuietLimit - Clock::now();
  return static_cast<int>(std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
}

void ConnectionLoop::Run() {
  std::vector<epoll_event> events(256);
  for (;;) {
    const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), WaitMs());
    if (ready < 0 && errno != EINTR) break;
    bool woken = false;
    for (int i = 0; i < ready; ++i) {
      if (auto* c = static_cast<Connection*>(events[i].data.ptr)) {
        Serve(*c, events[i].events);
      } else {
        woken = true;
      }
    }
    // New connections and the stop are taken after the batch, as either may
    // close connections the batch still names.
    if (woken) TakeNew();
    if (stopping_) {
      for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = *it++;
        if (c.consumed != c.in.size() || !c.out.empty()) continue;
        // What a client sent before the stop is a request under way, even
        // when the loop has not seen it arrive yet: it is taken in before the
        // connection counts as idle. (A connection taken in moves to the end
        // of the list, where the walk meets it again as one under way.)
        if (!Receive(c) || c.consumed == c.in.size()) {
          Close(c);
        } else {
          Answer(c);
        }
      }
    }
    const Clock::time_point now = Clock::now();
    while (!connections_.empty() && now - connections_.front().active >= kQuietLimit)
      Close(connections_.front());
    if (stopping_ && connections_.empty()) {
      const std::lock_guard lock(mutex_);
      if (adopted_.empty()) break;
    }
  }
}

void ConnectionLoop::TakeNew() {
  std::uint64_t count = 0;
  (void)!read(wake_, &count, sizeof count);
  std::vector<std::pair<int, std::string>> adopted;
  {
    const std::lock_guard lock(mutex_);
    adopted.swap(adopted_);
  }
  for (auto& [fd, buffered] : adopted) {
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    c.in = std::move(buffered);
    c.place = std::prev(connections_.end());
    c.active = Clock::now();
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLRDHUP;
    watch.data.ptr = &c;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch) != 0) {
      Close(c);
    } else if (stopping_) {
      // Accepted just before the stop: a request already sent is answered.
      if (Receive(c)) {
        Answer(c);
      } else {
        Close(c);
      }
    } else if (!c.in.empty()) {
      // Requests that came with the connection get no event of their own.
      Answer(c);
    }
  }
}

void ConnectionLoop::Serve(Connection& c, std::uint32_t events) {
  if (c.writing) {
    if (!Flush(c)) {
      Close(c);
      return;
    }
    if (!c.out.empty()) return;
    Watch(c, false);
  } else if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !Receive(c)) {
    Close(c);
    return;
  }
  Answer(c);
}

bool ConnectionLoop::Receive(Connection& c) {
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      c.in.append(chunk, static_cast<std::size_t>(n));
      c.active = Clock::now();
      connections_.splice(connections_.end(), connections_, c.place);
      if (static_cast<std::size_t>(n) < sizeof chunk) return true;
      continue;
    }
    if (n == 0) {
      c.clientDone = true;
      return true;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void ConnectionLoop::Answer(Connection& c) {
  while (!c.closing && !c.writing && c.consumed < c.in.size()) {
    const std::size_t blank = c.in.find("\n\r\n", c.consumed);
    if (blank == std::string::npos) {
      if (c.in.size() - c.consumed <= kLongestHead && !c.clientDone) break;  // the rest is coming
    } else if (const std::string_view head =
                   std::string_view(c.in).substr(c.consumed, blank + 3 - c.consumed);
               !AnswerableHere(head) || (hooks_.quick && !hooks_.quick(head))) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
      const int fd = c.fd;
      std::string buffered = c.in.substr(c.consumed);
      connections_.erase(c.place);
      hooks_.handOver(fd, std::move(buffered));
      return;
    }
    const bool last = stopping_ || c.served + 1 >= kRequestsPerConnection;
    Stream stream(*this, c);
    bool clientClosed = false;
    const bool answered = hooks_.answer(stream, last, clientClosed);
    ++c.served;
    if (!answered || c.broken || last || clientClosed) c.closing = true;
    if (!Flush(c)) {
      Close(c);
      return;
    }
    if (!c.out.empty()) {
      Watch(c, true);
      return;
    }
  }
  if (c.consumed == c.in.size()) {
    c.in.clear();
    c.consumed = 0;
  } else if (c.consumed > kReadChunk) {
    c.in.erase(0, c.consumed);
    c.consumed = 0;
  }
  // Done with it, or its client is: nothing more will be answered.
  if (c.out.empty() && (c.closing || c.clientDone)) Close(c);
}

bool ConnectionLoop::Flush(Connection& c) {
  while (c.sent < c.out.size()) {
    const ssize_t n =
        send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      c.active = Clock::now();
      connections_.splice(connections_.end(), connections_, c.place);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    c.broken = true;
    return false;
  }
  c.out.clear();
  c.sent = 0;
  return true;
}

bool ConnectionLoop::Send(Connection& c, const char* data, std::size_t size) {
  if (c.broken) return false;
  if (c.out.size() - c.sent + size <= kGatherBytes) {
    c.out.append(data, size);
    return true;
  }
  // A large piece: sent straight from where it lies, with what was gathered
  // before it; only what the socket does not take now is copied to wait.
  std::size_t done = 0;
  while (done < size) {
    iovec pieces[2];
    int count = 0;
    if (c.sent < c.out.size()) pieces[count++] = {c.out.data() + c.sent, c.out.size() - c.sent};
    pieces[count++] = {const_cast<char*>(data) + done, size - done};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = sendmsg(c.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      c.broken = true;
      return false;
    }
    c.active = Clock::now();
    connections_.splice(connections_.end(), connections_, c.place);
    auto left = static_cast<std::size_t>(n);
    const std::size_t fromGathered = std::min(left, c.out.size() - c.sent);
    c.sent += fromGathered;
    done += left - fromGathered;
  }
  if (c.sent == c.out.size()) {
    c.out.clear();
    c.sent = 0;
  }
  c.out.append(data + done, size - done);
  return true;
}

void ConnectionLoop::Watch(Connection& c, bool forWriting) {
  epoll_event watch{};
  // While a reply waits for the socket, nothing more is read: a client that
  // does not read its replies cannot make the server hold more of them.
  watch.events = forWriting ? EPOLLOUT : (EPOLLIN | EPOLLRDHUP);
  watch.data.ptr = &c;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &watch);
  c.writing = forWriting;
}

void ConnectionLoop::Close(Connection& c) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  close(c.fd);
  connections_.erase(c.place);
}
