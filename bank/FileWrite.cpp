#include "bank/FileWrite.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// All the bytes, and with `sync` also on the disk.
bool WriteAll(int fd, std::string_view bytes, bool sync) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return !sync || fsync(fd) == 0;
}

// A new name beside `file`, unique in this process.
std::filesystem::path TemporaryName(const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = file;
  temporary += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  return temporary;
}

int CreateNew(const std::filesystem::path& file) {
  return open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Bytes gathered before they are written.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// Writes the bytes to a new file beside `file`, on the disk, and gives its
// name, or empty.
std::filesystem::path WriteTemporary(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path temporary = TemporaryName(file);
  const int fd = CreateNew(temporary);
  if (fd < 0) return {};
  bool ok = WriteAll(fd, bytes, true);
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temporary.c_str());
    return {};
  }
  return temporary;
}

// Whether what stands at `file` may be replaced, and if so the new file
// (open at `fd`) takes its permissions. A file its owner made read-only is
// kept, as writing into it would fail; so is one this user may not write.
bool MayReplace(const std::filesystem::path& file, int fd) {
  struct stat old {};
  if (lstat(file.c_str(), &old) != 0) return errno == ENOENT;
  if (!S_ISREG(old.st_mode)) return !S_ISDIR(old.st_mode);
  // The permission bits as well as access(): the superuser passes access()
  // for any file, yet a file without a write bit is read-only to the user.
  if ((old.st_mode & 0222) == 0 || access(file.c_str(), W_OK) != 0) return false;
  return fchmod(fd, old.st_mode & 07777) == 0;
}

// Puts the new file in the old one's place in one step. The two are swapped
// and the old one then removed, rather than the new one renamed over it: ext4
// starts writing a file out to the disk when it is renamed over another, which
// for a long result page costs more than writing the page did, and these
// bytes are not meant to be forced to the disk. Where nothing stands yet, or
// the file system cannot swap, a rename.
bool PutInPlace(const std::filesystem::path& temporary, const std::filesystem::path& file) {
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) == 0) {
    unlink(temporary.c_str());  // the old file now
    return true;
  }
  return rename(temporary.c_str(), file.c_str()) == 0;
}

}  // namespace

bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes) {
  ReplacingWriter writer(file);
  writer.Append(bytes);
  return writer.Commit();
}

ReplacingWriter::ReplacingWriter(const std::filesystem::path& file)
    : file_(file), temporary_(TemporaryName(file)), fd_(CreateNew(temporary_)), failed_(fd_ < 0) {}

ReplacingWriter::~ReplacingWriter() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temporary_.c_str());
  }
}

void ReplacingWriter::Append(std::string_view bytes) {
  if (failed_) return;
  if (buffer_.size() + bytes.size() > kWriteChunk) Flush();
  if (bytes.size() >= kWriteChunk) {
    failed_ = !WriteAll(fd_, bytes, false);
  } else {
    buffer_.append(bytes);
  }
}

void ReplacingWriter::Flush() {
  if (!failed_ && !buffer_.empty()) failed_ = !WriteAll(fd_, buffer_, false);
  buffer_.clear();
}

bool ReplacingWriter::Commit() {
  if (fd_ < 0) return false;
  Flush();
  const bool mayReplace = !failed_ && MayReplace(file_, fd_);
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (failed_ || !mayReplace || !closed || !PutInPlace(temporary_, file_)) {
    unlink(temporary_.c_str());
    return false;
  }
  return true;
}

bool WriteFileIfAbsent(const std::filesystem::path& file, std::string_view bytes) {
  const auto temporary = WriteTemporary(file, bytes);
  if (temporary.empty()) return false;
  // link() fails when the name exists, so a file that appeared meanwhile stays.
  if (link(temporary.c_str(), file.c_str()) == 0) {
    unlink(temporary.c_str());
    return true;
  }
  if (errno == EEXIST) {
    unlink(temporary.c_str());
    return false;
  }
  // Some file systems have no hard links; a rename that refuses to replace
  // does the same there.
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  const int renameError = errno;
  unlink(temporary.c_str());
  if (renameError == EEXIST) return false;
  // Neither: write the file in place. Only here can a crash mid-write leave
  // a short file, and O_EXCL still never replaces one.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes, true);
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(file.c_str());
  return ok;
}
