// Damaged and hostile files where the program keeps its own: a question bank
// it cannot use gives the connect failure, a page it may not write is left
// alone, and no file of the user's is replaced or cut short.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>

#include "app/Program.h"
#include "app/StartUp.h"
#include "bank/Search.h"
#include "bank/StartPage.h"
#include "bank/Templates.h"
#include "online/Online.h"
#include "support/BankLock.h"
#include "support/MemoryControls.h"
#include "support/TempDir.h"

namespace {

// Runs the statements on a new SQLite database at `file`.
void MakeDatabase(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << sql;
}

// The names in the directory, in order.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.bank.ResultPagePath = dir_ / "index.html";
    program_.bank.DatabasePath = dir_ / "study.mdb";
  }
  void Start() {
    WriteStartPage(program_.ui, program_.bank);
    ConnectAndCount(program_);
    JoinWorkers(program_.online);
  }
  TempDir dir_;
  MemoryControls ui_;
  Program program_{ui_};
};

struct DamagedBank {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

void PrintTo(const DamagedBank& c, std::ostream* os) { *os << c.name; }

class DamagedBankTest : public FilesTest, public ::testing::WithParamInterface<DamagedBank> {};

// A bank the program cannot use: the connect fails in white, search and
// update are disabled, and the file stays byte for byte as it was, with
// nothing left beside it.
TEST_P(DamagedBankTest, FailsToConnectAndIsLeftAsItWas) {
  GetParam().make(program_.bank.DatabasePath);
  const std::string before = ReadFile(program_.bank.DatabasePath);
  Start();
  EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"试题数据库连接失败！"});
  EXPECT_EQ(ui_[Control::透明标签1].colour, kWhite);
  EXPECT_TRUE(ui_[Control::编辑框1].disabled);
  EXPECT_TRUE(ui_[Control::图形按钮3].disabled);
  EXPECT_EQ(ReadFile(program_.bank.DatabasePath), before);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"index.html", "study.mdb"}));
}

INSTANTIATE_TEST_SUITE_P(
    Banks, DamagedBankTest,
    ::testing::Values(
        DamagedBank{"WithoutTheQuestionTable",
                    [](const std::filesystem::path& file) {
                      MakeDatabase(file,
                                   "CREATE TABLE questions (ID INTEGER PRIMARY KEY, subject TEXT);"
                                   "INSERT INTO questions VALUES (1, 'a question');");
                    }},
        DamagedBank{"QuestionTableWithOtherColumns",
                    [](const std::filesystem::path& file) {
                      MakeDatabase(file,
                                   "CREATE TABLE study (ID INTEGER PRIMARY KEY, question TEXT, "
                                   "Answer TEXT, type TEXT, ProblemOption TEXT);"
                                   "INSERT INTO study VALUES (1, 'a question', 'A', 'x', '');");
                    }},
        DamagedBank{"ZeroBytes", [](const std::filesystem::path& file) { WriteFile(file, ""); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program holds the bank locked while the program starts: the connect
// fails once its wait is over; the bank is untouched and, let go, still a
// bank.
TEST_F(FilesTest, ABankLockedByAnotherProgramFailsToConnect) {
  std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, program_.bank.DatabasePath);
  const std::string before = ReadFile(program_.bank.DatabasePath);
  BankLock lock(program_.bank.DatabasePath, BankLock::Kind::Exclusive);
  ASSERT_TRUE(lock.held());
  Start();
  EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"试题数据库连接失败！"});
  EXPECT_TRUE(ui_[Control::编辑框1].disabled);
  EXPECT_TRUE(ui_[Control::图形按钮3].disabled);
  lock.Release();
  EXPECT_EQ(ReadFile(program_.bank.DatabasePath), before);
  Connection again;
  EXPECT_TRUE(Connect(again, program_.bank.DatabasePath));
}

// A bank with the question table and more besides is used as it is.
TEST_F(FilesTest, FurtherColumnsAndTablesAreLeftAlone) {
  MakeDatabase(program_.bank.DatabasePath,
               "CREATE TABLE study (id INTEGER PRIMARY KEY, SUBJECT TEXT, problemoption TEXT, "
               "answer TEXT, TYPE TEXT, note TEXT);"
               "INSERT INTO study VALUES (1, '一道题', '', '答', '填空题', 'mine');"
               "CREATE TABLE notes (text TEXT);");
  Start();
  EXPECT_EQ(ui_.StatusTexts(),
            (std::vector<std::string>{"试题数据库连接成功！", "本地:1条/无网络状态"}));
  EXPECT_FALSE(ui_[Control::编辑框1].disabled);
}

// The page cannot be written: what the user put at its name stays as it was,
// the browser box is not pointed at it, and the status line says what it
// always says.
struct UnwritablePage {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

void PrintTo(const UnwritablePage& c, std::ostream* os) { *os << c.name; }

class UnwritablePageTest : public FilesTest, public ::testing::WithParamInterface<UnwritablePage> {
 protected:
  // Everything under the page's name: its bytes, or a directory's entries,
  // and its permissions.
  std::string Snapshot() {
    const auto& page = program_.bank.ResultPagePath;
    std::string shot =
        std::to_string(static_cast<int>(std::filesystem::status(page).permissions()));
    if (std::filesystem::is_directory(page)) {
      for (const std::string& name : Names(page)) shot += "|" + name + "=" + ReadFile(page / name);
    } else {
      shot += "|" + ReadFile(page);
    }
    return shot;
  }
};

TEST_P(UnwritablePageTest, IsLeftAloneAtStartAndAfterASearch) {
  std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, program_.bank.DatabasePath);
  GetParam().make(program_.bank.ResultPagePath);
  const std::string before = Snapshot();

  Start();
  EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 0) << "the box keeps its content";
  EXPECT_EQ(ui_.StatusTexts(),
            (std::vector<std::string>{"试题数据库连接成功！", "本地:25条/无网络状态"}));

  ui_.Type(Control::编辑框1, "首都");
  StartSearch(program_.ui, program_.bank);
  EXPECT_EQ(ui_.StatusTexts().back(), "共查到1条试题");
  EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"index.html", "study.mdb"}))
      << "nothing half-written is left beside it";
}

INSTANTIATE_TEST_SUITE_P(Pages, UnwritablePageTest,
                         ::testing::Values(UnwritablePage{"Directory",
                                                          [](const std::filesystem::path& page) {
                                                            std::filesystem::create_directory(page);
                                                            WriteFile(page / "mine.txt",
                                                                      "the user's own");
                                                          }},
                                           UnwritablePage{"ReadOnly",
                                                          [](const std::filesystem::path& page) {
                                                            WriteFile(page, "the user's own page");
                                                            chmod(page.c_str(), 0444);
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page that may be written is replaced, and keeps the permissions it had.
TEST_F(FilesTest, AReplacedPageKeepsItsPermissions) {
  std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, program_.bank.DatabasePath);
  WriteFile(program_.bank.ResultPagePath, "the last search");
  chmod(program_.bank.ResultPagePath.c_str(), 0640);
  Start();
  EXPECT_EQ(ReadFile(program_.bank.ResultPagePath), DefaultPage());
  struct stat page {};
  ASSERT_EQ(stat(program_.bank.ResultPagePath.c_str(), &page), 0);
  EXPECT_EQ(page.st_mode & 07777, 0640u);
  EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 1);
}

}  // namespace
