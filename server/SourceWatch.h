#pragma once
// Whether the bank file or the picture folder has changed, looked at by the
// files' identities, sizes and times, no more than once a second, so the
// server can serve from memory and still follow an operator who replaces or
// edits the bank or the pictures while it runs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

class SourceWatch {
 public:
  // An empty `pictures` is a folder that never changes.
  SourceWatch(std::filesystem::path bank, std::filesystem::path pictures);

  struct Changes {
    bool bank = false;
    bool pictures = false;
  };
  // What changed since the last look. Nothing when the last look was less
  // than a second ago, or another thread is looking now.
  Changes Look();

 private:
  struct Seen {
    std::string signature;
    // Written to within the last moments: a later write may leave the same
    // times behind (file times move in steps of a few milliseconds), so the
    // next look counts it as changed all the same.
    bool settling = false;
  };
  Seen SeeBank() const;
  Seen SeePictures() const;
  static bool Changed(Seen& last, Seen now);

  const std::filesystem::path bank_, pictures_;
  std::atomic<std::int64_t> nextLook_{0};  // steady clock, nanoseconds
  std::mutex looking_;
  Seen bank_seen_, pictures_seen_;
};
