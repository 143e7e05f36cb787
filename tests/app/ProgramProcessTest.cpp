// The real program, started as a user starts it: a copy of the program file in
// a directory of its own, offscreen. These tests use the program's fixed
// single-instance name, so they run one at a time and need no other copy of
// the program running for this user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/SingleInstanceGuard.h"
#include "bank/Templates.h"
#include "support/Gbk.h"
#include "support/Processes.h"
#include "support/TempDir.h"

namespace {

struct FileState {
  std::string bytes;
  long long modified = 0;  // nanoseconds
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return {};
  return {ReadFile(file), info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const int fd = ConnectToMarker(StartUpEventName()); fd >= 0) {
      close(fd);
      GTEST_SKIP() << "a copy of the program is already running for this user";
    }
    program_ = dir_ / "zhilan";
    std::filesystem::copy_file(ZHILAN_PROGRAM, program_);
  }
  std::unique_ptr<Copy> Launch() {
    return std::make_unique<Copy>(QString::fromStdString(program_.string()), QStringList{},
                                  QString::fromStdString(dir_.path().string()));
  }
  // The program has come up once both of its files are there.
  bool WaitUntilStarted() {
    for (int i = 0; i < 400; ++i) {
      if (StateOf(dir_ / "index.html").bytes == DefaultPage() &&
          std::filesystem::exists(dir_ / "study.mdb"))
        return true;
      QThread::msleep(50);
    }
    return false;
  }
  TempDir dir_;
  std::filesystem::path program_;
};

TEST_F(ProgramProcessTest, OnlyOneCopyRuns) {
  auto first = Launch();
  ASSERT_TRUE(WaitUntilStarted());
  QThread::msleep(500);
  const FileState page = StateOf(dir_ / "index.html");
  const FileState bank = StateOf(dir_ / "study.mdb");

  // A second start ends by itself with 0 and touches nothing.
  // Hang guards only: a second copy ends well within a second or two.
  auto second = Launch();
  ASSERT_TRUE(second->Finished(10000));
  EXPECT_EQ(second->process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->process().exitCode(), 0);
  EXPECT_EQ(second->process().readAllStandardOutput(), "");

  // So do six started at once.
  std::vector<std::unique_ptr<Copy>> six;
  for (int i = 0; i < 6; ++i) six.push_back(Launch());
  for (auto& copy : six) {
    ASSERT_TRUE(copy->Finished(10000));
    EXPECT_EQ(copy->process().exitCode(), 0);
  }
  EXPECT_EQ(StateOf(dir_ / "index.html"), page);
  EXPECT_EQ(StateOf(dir_ / "study.mdb"), bank);
  EXPECT_EQ(first->process().state(), QProcess::Running);

  // Killed outright, the first copy leaves the way free for the next start,
  // which then runs normally and writes its start page anew.
  first->Kill();
  std::filesystem::remove(dir_ / "index.html");
  auto next = Launch();
  EXPECT_TRUE(WaitUntilStarted());
  EXPECT_FALSE(next->Finished(1000)) << "the new start keeps running";
}

}  // namespace

namespace {

// Reads lines until `last` comes; every line read, `last` included, or what
// came before the output ended or the time ran out.
std::vector<std::string> LinesUntil(Copy& copy, const std::string& last) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    const std::string line = copy.ReadLine(30000);
    if (line.empty()) break;
    lines.push_back(line);
    if (line == last) break;
  }
  return lines;
}

TEST_F(ProgramProcessTest, SearchesTypedThroughTheTestChannel) {
  std::filesystem::copy_file(ZHILAN_FORGIVING_BANK, dir_ / "study.mdb");
  setenv("ZHILAN_TEST_CHANNEL", "1", 1);
  // No question-bank server: a closed port on this machine.
  const char* saved = std::getenv("ZHILAN_SERVER");
  const std::string server = saved ? saved : "";
  setenv("ZHILAN_SERVER", "http://127.0.0.1:9", 1);
  auto copy = Launch();
  unsetenv("ZHILAN_TEST_CHANNEL");
  if (saved) {
    setenv("ZHILAN_SERVER", server.c_str(), 1);
  } else {
    unsetenv("ZHILAN_SERVER");
  }
  ASSERT_TRUE(WaitUntilStarted());

  // A question as a quiz shows it: found by the forgiving search.
  const std::string keyword = "1. 我国的陆地国土面积大约是多少万平方千米?";
  copy->process().write(QByteArray::fromStdString("search " + keyword + "\n"));
  auto lines = LinesUntil(*copy, "status:未找到原题，共有1条相近试题");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "status:未找到原题，共有1条相近试题");
  const auto searching = std::find(lines.begin(), lines.end(), "searching:" + keyword);
  ASSERT_NE(searching, lines.end());
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  // The question counts of the start may come in between: they are not the search's.
  std::vector<std::string> search(searching + 1, lines.end());
  std::erase_if(search, [](const std::string& line) { return line.rfind("status:本地", 0) == 0; });
  EXPECT_EQ(search, (std::vector<std::string>{"status:共查到0条试题", "status:共查到0条试题",
                                              "status:未找到原题，共有1条相近试题"}))
      << all;
  // The page is put in place just after the status line is set.
  bool onPage = false;
  for (int i = 0; i < 100 && !onPage; ++i, QThread::msleep(50))
    onPage = ReadFile(dir_ / "index.html").find(G("国土面积")) != std::string::npos;
  EXPECT_TRUE(onPage);

  // A sentence in no question.
  copy->process().write("search 今天的天气预报说下午会有雷阵雨\n");
  lines = LinesUntil(*copy, "status:非常抱歉，没有收录该试题！");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "status:非常抱歉，没有收录该试题！");
  copy->Kill();
}

}  // namespace
