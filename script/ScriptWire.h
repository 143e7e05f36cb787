#pragma once
// The frames the program and its script helper (zhilan-script) exchange over
// one socket: a 4-byte length, then the payload. A payload is a sequence of
// fixed-size numbers and length-prefixed texts, in this machine's byte order
// (both ends are the same build on the same machine). A reader that meets a
// short or malformed payload says so rather than reading past it: the helper
// runs scripts from server replies, and the program trusts nothing it says.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace script_wire {

enum class Op : std::uint8_t {
  NewEngine = 1,
  DropEngine,
  AddCode,
  Eval,
  EvalText,
  EvalNumber,
  EvalBool,
  ReadMembers,
  SetFromJson,
};

// A frame larger than this is refused at either end: well above any reply
// (64 MiB at most) with the script around it, or any text a run can build
// under the engine's memory limit.
constexpr std::uint32_t kMaxFrame = std::uint32_t{1} << 30;

class Writer {
 public:
  Writer& U8(std::uint8_t value);
  Writer& U32(std::uint32_t value);
  Writer& U64(std::uint64_t value);
  Writer& Double(double value);
  Writer& Bytes(std::string_view bytes);
  Writer& Texts(const std::vector<Text>& texts);
  const std::string& Payload() const { return payload_; }

 private:
  std::string payload_;
};

class Reader {
 public:
  explicit Reader(std::string_view payload) : rest_(payload) {}
  std::uint8_t U8();
  std::uint32_t U32();
  std::uint64_t U64();
  double Double();
  std::string Bytes();
  std::vector<Text> Texts();
  // False once any read ran past the end; every read after that gives 0 or
  // empty.
  bool Ok() const { return ok_; }
  bool AtEnd() const { return rest_.empty(); }

 private:
  bool Take(void* into, std::size_t size);
  std::string_view rest_;
  bool ok_ = true;
};

// Waits until the socket has something to read (or is closed); false when
// the deadline passes first.
bool WaitReadable(int fd, std::optional<std::chrono::steady_clock::time_point> deadline);

// Writes one frame whole; false when the other end is gone.
bool WriteFrame(int fd, std::string_view payload);

// Reads one frame. Nothing when the other end closed or broke the socket,
// sent a frame over kMaxFrame, or sent nothing whole before the deadline (no
// deadline: waits as long as it takes).
std::optional<std::string> ReadFrame(
    int fd, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace script_wire
