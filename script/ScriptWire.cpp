/*
 * Carries length-prefixed frames of native-order numbers and texts over a socket between two
 * processes. Writer appends fields to a payload string, WriteFrame prefixes the payload's 4-byte
 * length and sends it whole, ReadFrame reads one frame back under an optional deadline, and Reader
 * takes the fields off in the order they were written. A short read in Reader clears its ok flag
 * and makes every later field zero or empty, so a caller can check Ok once after reading
 * everything.
 */
#include "script/ScriptWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace script_wire {

namespace {

// Copies the value's bytes in this machine's order; U32(5) on a little-endian machine appends 05
// 00 00 00.
template <typename T>
void Append(std::string& to, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  to.append(bytes, sizeof(T));
}

// Reads exactly `size` bytes; false when the socket ends first or the
// deadline passes.
bool ReadExactly(int fd, char* into, std::size_t size,
                 std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (size > 0) {
    // Waiting first lets the deadline bound every receive; a closed socket also counts as
    // readable, and recv then returns 0.
    if (!WaitReadable(fd, deadline)) return false;
    const ssize_t got = recv(fd, into, size, 0);
    if (got == 0) return false;
    if (got < 0) {
      // An interrupted or not-yet-ready receive is retried after waiting again rather than ending
      // the read.
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool WaitReadable(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      // Rounding up keeps a remainder under a millisecond from becoming a zero timeout that polls
      // without waiting.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Each poll waits at most a minute, and the remaining time is worked out again on the next
      // turn, so a timed-out poll ends at the check above; -1 without a deadline waits
      // indefinitely.
      timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    pollfd look{fd, POLLIN, 0};
    const int ready = poll(&look, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

Writer& Writer::U8(std::uint8_t value) {
  Append(payload_, value);
  return *this;
}
Writer& Writer::U32(std::uint32_t value) {
  Append(payload_, value);
  return *this;
}
Writer& Writer::U64(std::uint64_t value) {
  Append(payload_, value);
  return *this;
}
Writer& Writer::Double(double value) {
  Append(payload_, value);
  return *this;
}
Writer& Writer::Bytes(std::string_view bytes) {
  // A text is its 8-byte length followed by its bytes, which is the layout Reader::Bytes reads
  // back.
  U64(bytes.size());
  payload_.append(bytes);
  return *this;
}
Writer& Writer::Texts(const std::vector<Text>& texts) {
  U32(static_cast<std::uint32_t>(texts.size()));
  for (const Text& text : texts) Bytes(text);
  return *this;
}

bool Reader::Take(void* into, std::size_t size) {
  if (!ok_ || rest_.size() < size) {
    ok_ = false;
    // Zeroing the destination gives the documented 0 for every read after a failure.
    std::memset(into, 0, size);
    return false;
  }
  std::memcpy(into, rest_.data(), size);
  rest_.remove_prefix(size);
  return true;
}

std::uint8_t Reader::U8() {
  std::uint8_t value;
  Take(&value, sizeof value);
  return value;
}
std::uint32_t Reader::U32() {
  std::uint32_t value;
  Take(&value, sizeof value);
  return value;
}
std::uint64_t Reader::U64() {
  std::uint64_t value;
  Take(&value, sizeof value);
  return value;
}
double Reader::Double() {
  double value;
  Take(&value, sizeof value);
  return value;
}
std::string Reader::Bytes() {
  const std::uint64_t size = U64();
  // The claimed length is checked against what is left before any copy, so a huge size fails
  // instead of allocating.
  if (!ok_ || size > rest_.size()) {
    ok_ = false;
    return {};
  }
  std::string bytes(rest_.substr(0, static_cast<std::size_t>(size)));
  rest_.remove_prefix(static_cast<std::size_t>(size));
  return bytes;
}
std::vector<Text> Reader::Texts() {
  const std::uint32_t count = U32();
  std::vector<Text> texts;
  // Each text takes at least its 8-byte length, which bounds a lying count.
  for (std::uint32_t i = 0; ok_ && i < count; ++i) {
    if (rest_.size() < sizeof(std::uint64_t)) {
      ok_ = false;
      break;
    }
    texts.push_back(Bytes());
  }
  return texts;
}

bool WriteFrame(int fd, std::string_view payload) {
  // This check also keeps the size inside the 32-bit length prefix written below.
  if (payload.size() > kMaxFrame) return false;
  std::string frame;
  Append(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  std::string_view rest = frame;
  while (!rest.empty()) {
    // No SIGPIPE when the other end is gone: that is a failed write here.
    const ssize_t sent = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take only part of the frame; the loop sends the rest.
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> ReadFrame(
    int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::uint32_t size = 0;
  if (!ReadExactly(fd, reinterpret_cast<char*>(&size), sizeof size, deadline)) return std::nullopt;
  if (size > kMaxFrame) return std::nullopt;
  // Grown as the bytes arrive, so a length that lies costs no memory.
  std::string payload;
  constexpr std::size_t kStep = std::size_t{1} << 20;
  while (payload.size() < size) {
    const std::size_t at = payload.size();
    const std::size_t take = std::min<std::size_t>(kStep, size - at);
    // Example: a 2.5 MiB frame is read as 1 MiB, 1 MiB, then 0.5 MiB, each step allocating only
    // what it then reads.
    payload.resize(at + take);
    if (!ReadExactly(fd, payload.data() + at, take, deadline)) return std::nullopt;
  }
  return payload;
}

}  // namespace script_wire
