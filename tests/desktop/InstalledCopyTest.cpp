// Where an installed copy keeps its files: never beside itself, even where it
// could write there (as root, /usr/bin is writable).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/Paths.h"
#include "support/TempDir.h"

namespace {

TEST(InstalledCopy, KeepsItsFilesInTheDataDirectoryEvenWhereItCouldWrite) {
  TempDir prefix, data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const auto bin = prefix / "bin";
  const auto libexec = prefix / "libexec" / "zhilan";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(libexec);
  EXPECT_FALSE(IsInstalledCopy(bin));
  EXPECT_EQ(FileDirectory(bin), bin) << "a folder of its own, writable: files beside it";

  // The script helper where the package puts it makes the folder an installed copy.
  WriteFile(libexec / "zhilan-script", "#!/bin/sh\n");
  EXPECT_FALSE(IsInstalledCopy(bin)) << "a helper that cannot run is none";
  std::filesystem::permissions(libexec / "zhilan-script", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  EXPECT_TRUE(IsInstalledCopy(bin));
  EXPECT_EQ(FileDirectory(bin), data / "zhilan");
  EXPECT_TRUE(std::filesystem::is_directory(data / "zhilan"));
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
