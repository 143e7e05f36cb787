#include "server/SourceWatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kLookEvery = 1s;
// A file written to this recently may still be written to within the same
// file time step.
constexpr auto kSettleTime = 2s;

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t NowOnWallClock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One file's identity, size and times, appended to `signature`; the newest of
// its times raises `newest`.
void Describe(const std::filesystem::path& file, std::string& signature, std::int64_t& newest) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    signature += "-\n";
    return;
  }
  const std::int64_t changed = std::max(Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim));
  newest = std::max(newest, changed);
  signature += std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + ' ' +
               std::to_string(info.st_size) + ' ' + std::to_string(info.st_mode) + ' ' +
               std::to_string(Nanoseconds(info.st_mtim)) + ' ' +
               std::to_string(Nanoseconds(info.st_ctim)) + '\n';
}

std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool Settling(std::int64_t newest) {
  return NowOnWallClock() - newest < std::chrono::nanoseconds(kSettleTime).count();
}

}  // namespace

SourceWatch::SourceWatch(std::filesystem::path bank, std::filesystem::path pictures)
    : bank_(std::move(bank)), pictures_(std::move(pictures)) {
  bank_seen_ = SeeBank();
  pictures_seen_ = SeePictures();
  nextLook_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  (std::chrono::steady_clock::now() + kLookEvery).time_since_epoch())
                  .count();
}

SourceWatch::Seen SourceWatch::SeeBank() const {
  // SQLite writes in place, or into the write-ahead log beside the file; an
  // operator may also put a new file in its place.
  Seen seen;
  std::int64_t newest = 0;
  Describe(bank_, seen.signature, newest);
  std::filesystem::path log = bank_;
  log += "-wal";
  Describe(log, seen.signature, newest);
  seen.settling = Settling(newest);
  return seen;
}

SourceWatch::Seen SourceWatch::SeePictures() const {
  // The folder, each set's folder in it, and each file in a set: a set or a
  // picture added, removed, renamed or rewritten, or links.txt edited.
  Seen seen;
  if (pictures_.empty()) return seen;
  std::int64_t newest = 0;
  Describe(pictures_, seen.signature, newest);
  for (const std::filesystem::path& set : Entries(pictures_)) {
    seen.signature += set.filename().string() + '/';
    Describe(set, seen.signature, newest);
    std::error_code error;
    if (!std::filesystem::is_directory(set, error)) continue;
    for (const std::filesystem::path& file : Entries(set)) {
      seen.signature += file.filename().string() + '\t';
      Describe(file, seen.signature, newest);
    }
  }
  seen.settling = Settling(newest);
  return seen;
}

bool SourceWatch::Changed(Seen& last, Seen now) {
  const bool changed = last.settling || now.signature != last.signature;
  last = std::move(now);
  return changed;
}

SourceWatch::Changes SourceWatch::Look() {
  const auto now = std::chrono::steady_clock::now();
  const std::int64_t nowNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (nowNs < nextLook_.load(std::memory_order_relaxed)) return {};
  const std::unique_lock lock(looking_, std::try_to_lock);
  if (!lock.owns_lock() || nowNs < nextLook_.load(std::memory_order_relaxed)) return {};
  nextLook_ =
      std::chrono::duration_cast<std::chrono::nanoseconds>((now + kLookEvery).time_since_epoch())
          .count();
  Changes changes;
  changes.bank = Changed(bank_seen_, SeeBank());
  changes.pictures = Changed(pictures_seen_, SeePictures());
  return changes;
}
