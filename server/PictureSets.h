#pragma once
// The picture sets the server hands out for the start-up banner: one folder
// per set under the pictures folder, named by the set's name in UTF-8, with
// its pictures in file-name order and its links, one per line, in links.txt.
// The folders are read whenever a reply is made from them, so sets can be
// changed while the server runs.
#include <filesystem>
#include <string>
#include <vector>

struct PictureSet {
  std::vector<std::string> pictures;  // file names in the set's folder, in order
  std::vector<std::string> links;     // in the order of the pictures
};

class PictureSets {
 public:
  // An empty `root` means the server has no sets at all.
  explicit PictureSets(std::filesystem::path root) : root_(std::move(root)) {}

  // The set of that name (UTF-8); no pictures when there is no such set.
  PictureSet Find(const std::string& name) const;

  // The file behind a picture address, or the empty path. Only a picture the
  // set itself lists is ever served, so no name can reach outside the folder.
  std::filesystem::path PictureFile(const std::string& set, const std::string& file) const;

  // The content type to send a picture with.
  static const char* ContentType(const std::string& file);

 private:
  std::filesystem::path root_;
};
