// The real program killed outright in the middle of an update of 5,000
// questions from the real question-bank server: the bank stays sound, holds
// every row the program reported as stored, and the next start counts what is
// there and offers the rest. The program runs offscreen and speaks through
// its test channel (status texts out, clicks in).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QThread>
#include <cstdlib>
#include <regex>
#include <set>

#include "app/SingleInstanceGuard.h"
#include "support/BankLock.h"
#include "support/Banks.h"
#include "support/Processes.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

constexpr int kServerQuestions = 25 + 5000;

// One start of the program, in the directory that holds its files.
class ProgramRun {
 public:
  ProgramRun(const std::filesystem::path& program, const std::filesystem::path& dir)
      : copy_(QString::fromStdString(program.string()), {}, QString::fromStdString(dir.string())) {}

  // Reads the program's lines until `line` comes; false when it does not.
  bool WaitFor(const std::string& line, int milliseconds = 60000) {
    for (QDeadlineTimer deadline(milliseconds); !deadline.hasExpired();) {
      const std::string got = copy_.ReadLine(static_cast<int>(deadline.remainingTime()));
      if (got.empty() && copy_.process().state() == QProcess::NotRunning) return false;
      if (!got.empty()) lines_.push_back(got);
      if (got == line) return true;
    }
    return false;
  }
  // Clicks the button, as a user would; false when it is not there to click.
  // The counts reach the status line a moment before the button they show
  // appears, so a button not there is looked for again a few times.
  bool Click(const std::string& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (attempt > 0) QThread::msleep(200);
      copy_.process().write(QByteArray::fromStdString("click " + name + "\n"));
      copy_.process().waitForBytesWritten(10000);
      for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
        const std::string got = copy_.ReadLine(static_cast<int>(deadline.remainingTime()));
        if (!got.empty()) lines_.push_back(got);
        if (got == "clicked:" + name) return true;
        if (got == "not clickable:" + name || got.empty()) break;
      }
    }
    return false;
  }
  // SIGKILL, then whatever it had written before it.
  void Kill() {
    copy_.Kill();
    for (const QByteArray& line : copy_.process().readAllStandardOutput().split('\n'))
      if (!line.isEmpty()) lines_.push_back(line.toStdString());
  }
  // The IDs of the rows the status line reported as stored.
  std::set<std::string> ReportedStored() const {
    static const std::regex stored("status:正在更新第(\\d+)条成功！");
    std::set<std::string> ids;
    std::smatch match;
    for (const std::string& line : lines_)
      if (std::regex_match(line, match, stored)) ids.insert(match[1]);
    return ids;
  }

 private:
  Copy copy_;
  std::vector<std::string> lines_;
};

std::string IntegrityOf(const std::filesystem::path& bank) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  sqlite3_stmt* check = nullptr;
  if (sqlite3_open_v2(bank.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK) {
    result.clear();
    while (sqlite3_step(check) == SQLITE_ROW)
      result += reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
  }
  sqlite3_finalize(check);
  sqlite3_close(db);
  return result;
}

std::set<std::string> StoredIds(const std::filesystem::path& bank) {
  std::set<std::string> ids;
  for (const std::string& row : BankRows(bank)) ids.insert(row.substr(0, row.find('|')));
  return ids;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const int fd = ConnectToMarker(StartUpEventName()); fd >= 0) {
      close(fd);
      GTEST_SKIP() << "a copy of the program is already running for this user";
    }
    program_ = dir_ / "zhilan";
    std::filesystem::copy_file(ZHILAN_PROGRAM, program_);
    ASSERT_TRUE(MakeBank(dir_ / "study.mdb"));
    ASSERT_TRUE(MakeBank(serverDir_ / "bank.mdb"));
    ASSERT_TRUE(AddNumberedRows(serverDir_ / "bank.mdb", 26, kServerQuestions));
    server_ = std::make_unique<ServerProcess>(serverDir_ / "bank.mdb");
    ASSERT_NE(server_->port(), 0);
    saved_ = std::getenv("ZHILAN_SERVER");
    setenv("ZHILAN_SERVER", server_->base().c_str(), 1);
    setenv("ZHILAN_TEST_CHANNEL", "1", 1);
  }
  void TearDown() override {
    unsetenv("ZHILAN_TEST_CHANNEL");
    setenv("ZHILAN_SERVER", saved_.c_str(), 1);
  }
  std::unique_ptr<ProgramRun> Start() {
    return std::make_unique<ProgramRun>(program_, dir_.path());
  }
  std::string CountsLine(std::size_t local) {
    return "status:本地:" + std::to_string(local) + "条/网络:" + std::to_string(kServerQuestions) +
           "条";
  }
  // After a kill: a sound bank holding every row reported as stored.
  void ExpectSoundAndHolding(const ProgramRun& run) {
    EXPECT_EQ(IntegrityOf(bank_), "ok");
    const auto stored = StoredIds(bank_);
    for (const std::string& id : run.ReportedStored())
      EXPECT_EQ(stored.count(id), 1u) << "reported as stored, then lost: " << id;
  }

  TempDir dir_, serverDir_;
  std::filesystem::path program_;
  const std::filesystem::path bank_ = dir_ / "study.mdb";
  std::unique_ptr<ServerProcess> server_;
  std::string saved_;
};

TEST_F(CrashSafetyTest, AKilledUpdateLosesNothingReportedAndIsOfferedAgain) {
  // Killed while the rows go in: another program reading the bank keeps the
  // update from committing for a while, and the kill comes as soon as the
  // bank's journal shows the rows going in.
  {
    auto run = Start();
    ASSERT_TRUE(run->WaitFor(CountsLine(25)));
    BankLock reader(bank_, BankLock::Kind::Read);
    ASSERT_TRUE(reader.held());
    ASSERT_TRUE(run->Click("图形按钮3"));
    const auto journal = dir_ / "study.mdb-journal";
    for (QDeadlineTimer deadline(30000); !std::filesystem::exists(journal);) {
      ASSERT_FALSE(deadline.hasExpired()) << "the update never began to store";
      QThread::msleep(2);
    }
    run->Kill();
    reader.Release();
    ExpectSoundAndHolding(*run);
  }

  // The next start counts what is there and offers the rest; killed this
  // time as the rows it stored are being reported.
  const std::size_t afterFirst = StoredIds(bank_).size();
  EXPECT_LT(afterFirst, std::size_t(kServerQuestions));
  {
    auto run = Start();
    ASSERT_TRUE(run->WaitFor(CountsLine(afterFirst)));
    ASSERT_TRUE(run->Click("图形按钮3")) << "the update button is offered";
    ASSERT_TRUE(run->WaitFor("status:正在更新第" + std::to_string(afterFirst + 1) + "条成功！"));
    run->Kill();
    EXPECT_FALSE(run->ReportedStored().empty());
    ExpectSoundAndHolding(*run);
  }

  // Everything is there now: counted, and nothing more offered.
  const std::size_t afterSecond = StoredIds(bank_).size();
  EXPECT_EQ(afterSecond, std::size_t(kServerQuestions));
  auto run = Start();
  ASSERT_TRUE(run->WaitFor(CountsLine(afterSecond)));
  EXPECT_FALSE(run->Click("图形按钮3"));
  run->Kill();
}

}  // namespace
