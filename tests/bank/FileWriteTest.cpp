#include <gtest/gtest.h>

#include "bank/FileWrite.h"
#include "support/TempDir.h"

namespace {

std::size_t FilesIn(const TempDir& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// Pieces small and large, across the sizes the writer gathers, arrive whole
// and in order, and only at Commit.
TEST(ReplacingWriter, PutsThePiecesInPlaceWholeAtCommit) {
  TempDir dir;
  const auto file = dir / "index.html";
  WriteFile(file, "old page");
  std::string expected;
  {
    ReplacingWriter writer(file);
    for (std::size_t size : {std::size_t{1}, std::size_t{700000}, std::size_t{500000},
                             std::size_t{1} << 20, std::size_t{3} << 20, std::size_t{17}}) {
      const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
      writer.Append(piece);
      expected += piece;
      EXPECT_EQ(ReadFile(file), "old page") << "replaced before Commit";
    }
    EXPECT_TRUE(writer.Commit());
  }
  EXPECT_EQ(ReadFile(file), expected);
  EXPECT_EQ(FilesIn(dir), 1u);
}

TEST(ReplacingWriter, WithoutCommitOrWhenUnwritableTheOldFileStays) {
  TempDir dir;
  const auto file = dir / "index.html";
  WriteFile(file, "old page");
  {
    ReplacingWriter writer(file);
    writer.Append(std::string(3 << 20, 'x'));
  }
  EXPECT_EQ(ReadFile(file), "old page");
  EXPECT_EQ(FilesIn(dir), 1u) << "the unfinished file is removed";

  ReplacingWriter nowhere(dir / "missing" / "index.html");
  nowhere.Append("page");
  EXPECT_FALSE(nowhere.Commit());
  EXPECT_FALSE(WriteFileReplacing(dir / "missing" / "index.html", "page"));
  EXPECT_TRUE(WriteFileReplacing(file, "new page"));
  EXPECT_EQ(ReadFile(file), "new page");
  EXPECT_EQ(FilesIn(dir), 1u);
}

// Whatever stands at the name, a file or a link, or nothing, the new file
// takes its place and nothing else is left beside it; a linked file is not
// written through the link.
TEST(ReplacingWriter, ReplacesAFileALinkOrNothing) {
  TempDir dir;
  const auto file = dir / "index.html";
  EXPECT_TRUE(WriteFileReplacing(file, "first page"));
  EXPECT_EQ(ReadFile(file), "first page");
  EXPECT_TRUE(WriteFileReplacing(file, "second page"));
  EXPECT_EQ(ReadFile(file), "second page");
  EXPECT_EQ(FilesIn(dir), 1u);

  const auto target = dir / "target.html";
  WriteFile(target, "linked page");
  std::filesystem::remove(file);
  std::filesystem::create_symlink(target, file);
  EXPECT_TRUE(WriteFileReplacing(file, "third page"));
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(ReadFile(file), "third page");
  EXPECT_EQ(ReadFile(target), "linked page");
  EXPECT_EQ(FilesIn(dir), 2u);
}

}  // namespace
