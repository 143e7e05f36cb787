/*
 * Lists a picture set under root_: the picture files of the named folder, sorted by name, and the
 * lines of its links.txt. Set and file names must pass PlainName before any path is built from
 * them. PictureFile lists the set again on each call and gives a path only for a file in that
 * list, so a request reaches nothing else in the folder.
 */
#include "server/PictureSets.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace {

struct Kind {
  const char* extension;
  const char* contentType;
};
constexpr Kind kKinds[] = {
    {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
    {".gif", "image/gif"},  {".bmp", "image/bmp"},   {".webp", "image/webp"},
};

// Compared lowercased, so "A.JPG" matches ".jpg"; a name with no extension gives an empty string
// and no kind.
const Kind* KindOf(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Kind& kind : kKinds)
    if (extension == kind.extension) return &kind;
  return nullptr;
}

// A set or file name is one plain path component: nothing that could climb
// out of the folder or name a hidden file.
bool PlainName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

PictureSet PictureSets::Find(const std::string& name) const {
  PictureSet set;
  if (root_.empty() || !PlainName(name)) return set;
  const std::filesystem::path folder = root_ / name;
  std::error_code error;
  // A missing or unreadable folder sets error and leaves the list empty; an error part-way stops
  // the walk there.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (PlainName(file) && KindOf(file) && it->is_regular_file(error)) set.pictures.push_back(file);
  }
  // Sorted so the order, which links.txt follows line by line, does not rest on the directory's
  // order.
  std::sort(set.pictures.begin(), set.pictures.end());

  // With no links.txt the stream fails at once and links stays empty.
  std::ifstream links(folder / "links.txt", std::ios::binary);
  for (std::string line; std::getline(links, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    set.links.push_back(line);
  }
  // A blank line inside keeps its picture's place; blank lines at the end
  // belong to no picture.
  while (!set.links.empty() && set.links.back().empty()) set.links.pop_back();
  return set;
}

std::filesystem::path PictureSets::PictureFile(const std::string& set,
                                               const std::string& file) const {
  const PictureSet found = Find(set);
  // An empty path stands for "not found", also when the set name is not plain.
  if (std::find(found.pictures.begin(), found.pictures.end(), file) == found.pictures.end())
    return {};
  return root_ / set / file;
}

const char* PictureSets::ContentType(const std::string& file) {
  const Kind* kind = KindOf(file);
  return kind ? kind->contentType : "application/octet-stream";
}
