#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Replaces the whole file: the bytes are written beside it and put in its place
// in one step, so the browser never reads half a page and a failed write
// leaves the old one.
// The bytes are not forced to the disk: the page is made anew at every start.
// A file that cannot be written in place is not replaced either: a read-only
// file, one of another user's, a directory. The new file keeps the old one's
// permissions.
bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes);

// WriteFileReplacing for a file made piece by piece, such as a long result
// page, so it never has to be held whole: the pieces go to a file beside it
// (gathered into large writes) and Commit renames it over the old one. Not
// committed, nothing is replaced and the file beside it is removed.
class ReplacingWriter {
 public:
  explicit ReplacingWriter(const std::filesystem::path& file);
  ~ReplacingWriter();
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;

  void Append(std::string_view bytes);
  // True when every byte was written and the file is in place.
  bool Commit();

 private:
  void Flush();

  std::filesystem::path file_, temporary_;
  int fd_ = -1;
  bool failed_ = false;
  std::string buffer_;
};

// Creates the file with these bytes unless a file of that name exists, which is
// never replaced. The file appears complete or not at all, so an interrupted
// first start cannot leave a truncated bank behind that later starts would keep.
bool WriteFileIfAbsent(const std::filesystem::path& file, std::string_view bytes);
