/*
 * Tests the start-up steps. WriteStartPage writes the fixed start page to the result path, and
 * writes the embedded bank to the database path when no bank file exists; ConnectAndCount then
 * connects and reports the row count. Each test points both paths into a fresh temp dir. The cases
 * cover a first start, an existing bank, a file that is not a database, unwritable paths and
 * leftover files.
 */
#include <gtest/gtest.h>

#include "app/Program.h"
#include "app/StartUp.h"
#include "bank/EmbeddedBank.h"
#include "bank/StartPage.h"
#include "bank/Templates.h"
#include "online/Online.h"
#include "support/Gbk.h"
#include "support/MemoryControls.h"
#include "support/TempDir.h"

namespace {

class StartPageTest : public ::testing::Test {
 protected:
  // Both paths point into the temp dir, so no test touches files outside it.
  void SetUp() override {
    program_.bank.ResultPagePath = dir_ / "index.html";
    program_.bank.DatabasePath = dir_ / "study.mdb";
  }
  TempDir dir_;
  MemoryControls ui_;
  Program program_{ui_};
};

TEST_F(StartPageTest, DefaultPageIsTheFixedBytes) {
  const Text& page = DefaultPage();
  // The start page is fixed bytes: its size, its first and last bytes and these fragments are all
  // pinned.
  EXPECT_EQ(page.size(), 614u);
  EXPECT_EQ(page.substr(0, 13), "<style>\r\n*{\r\n");
  EXPECT_EQ(page.substr(page.size() - 9), "\r\n</body>") << "no line break after the last line";
  EXPECT_NE(page.find(G("  font-family:\"微软雅黑\";\r\n")), Text::npos);
  EXPECT_NE(page.find(G("\r\n<div class=\"vertical-container\">  \r\n\r\n"
                        "<img src=\"./RDSC.jpg\"  alt=\"入党誓词\" width=\"100%\" />\r\n")),
            Text::npos);
  // The CR count and the LF count are both pinned at 41.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 41);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\r'), 41);
}

TEST_F(StartPageTest, FirstStartWritesBankAndPage) {
  WriteStartPage(program_.ui, program_.bank);
  EXPECT_EQ(ReadFile(program_.bank.ResultPagePath), DefaultPage());
  EXPECT_EQ(ui_[Control::超文本浏览框1].address, program_.bank.ResultPagePath);
  const QByteArray bank = EmbeddedQuestionBank();
  ASSERT_GT(bank.size(), 0);
  EXPECT_EQ(ReadFile(program_.bank.DatabasePath), bank.toStdString());
  EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"试题数据库写出成功！"});

  ConnectAndCount(program_);
  // The count runs in a worker, so the test waits for it before checking colour and status.
  JoinWorkers(program_.online);  // the question count the connect starts
  EXPECT_EQ(ui_[Control::透明标签1].colour, kSilver);
  EXPECT_FALSE(ui_[Control::编辑框1].disabled);
  // The carried bank is a real, searchable question table.
  ASSERT_TRUE(OpenQuery(program_.bank.记录集1, "select * from study"));
  // Counts the rows by walking the record set to its end.
  int rows = 0;
  while (!AtEnd(program_.bank.记录集1)) ++rows, MoveNext(program_.bank.记录集1);
  Close(program_.bank.记录集1);
  EXPECT_GE(rows, 4000) << "the whole shipped bank";
  // The local count in the status equals the rows walked, and no network is reported.
  EXPECT_EQ(ui_.StatusTexts(),
            (std::vector<std::string>{"试题数据库写出成功！", "试题数据库连接成功！",
                                      "本地:" + std::to_string(rows) + "条/无网络状态"}));
  // The question number is a whole number, and the primary key.
  ASSERT_TRUE(OpenQuery(program_.bank.记录集1,
                        "SELECT typeof(ID) AS kind, (SELECT pk FROM pragma_table_info('study') "
                        "WHERE name = 'ID') AS key FROM study LIMIT 1"));
  Text kind, key;
  ReadText(program_.bank.记录集1, "kind", &kind);
  ReadText(program_.bank.记录集1, "key", &key);
  Close(program_.bank.记录集1);
  EXPECT_EQ(kind, "integer");
  EXPECT_EQ(key, "1");
  // Inserting an ID that already exists must fail, since ID is the primary key.
  EXPECT_FALSE(
      Execute(program_.bank.数据库连接1, G("insert into study(id,subject) values ('1','已有的题号')")));
}

TEST_F(StartPageTest, ExistingBankIsNeverReplacedButThePageIs) {
  std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, program_.bank.DatabasePath);
  const std::string before = ReadFile(program_.bank.DatabasePath);
  WriteFile(program_.bank.ResultPagePath, "left over from the last search");

  WriteStartPage(program_.ui, program_.bank);
  ConnectAndCount(program_);
  JoinWorkers(program_.online);
  // The existing bank stays byte for byte, while the page is rewritten.
  EXPECT_EQ(ReadFile(program_.bank.DatabasePath), before);
  EXPECT_EQ(ReadFile(program_.bank.ResultPagePath), DefaultPage());
  EXPECT_EQ(ui_.StatusTexts(),
            (std::vector<std::string>{"试题数据库连接成功！", "本地:25条/无网络状态"}));
}

TEST_F(StartPageTest, ABankThatIsNotADatabaseDisablesSearch) {
  // 5000 bytes that are not a database: the connect fails and the file is left as it was.
  const std::string junk(5000, 'x');
  WriteFile(program_.bank.DatabasePath, junk);
  WriteStartPage(program_.ui, program_.bank);
  ConnectAndCount(program_);
  EXPECT_EQ(ReadFile(program_.bank.DatabasePath), junk);
  EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"试题数据库连接失败！"});
  EXPECT_EQ(ui_[Control::透明标签1].colour, kWhite);
  EXPECT_TRUE(ui_[Control::编辑框1].disabled);
  EXPECT_TRUE(ui_[Control::图形按钮3].disabled);
  // The last four log entries pin the order: colour first, then the two controls, then the text.
  EXPECT_FALSE(ui_[Control::图形按钮2].disabled) << "the search button stays usable";
  // In this order: colour, the two controls, then the text.
  const auto log = ui_.Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(
      std::vector<std::string>(log.end() - 4, log.end()),
      (std::vector<std::string>{"透明标签1.colour=255,255,255", "编辑框1.disabled",
                                "图形按钮3.disabled", "透明标签1.text=试题数据库连接失败！"}));
}

TEST_F(StartPageTest, UnwritableFilesAreReportedAndNothingIsShown) {
  // Both files go into a directory that does not exist; the writes fail and the directory is never
  // created.
  program_.bank.ResultPagePath = dir_ / "no-such-dir" / "index.html";
  program_.bank.DatabasePath = dir_ / "no-such-dir" / "study.mdb";
  WriteStartPage(program_.ui, program_.bank);
  EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 0) << "the box keeps its content";
  ConnectAndCount(program_);
  EXPECT_EQ(ui_.StatusTexts(),
            (std::vector<std::string>{"试题数据库写出失败！", "试题数据库连接失败！"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-dir"));
}

TEST_F(StartPageTest, NoHalfWrittenFilesAreLeftBehind) {
  // After two runs only the two final files remain, so no partly written files are left.
  WriteStartPage(program_.ui, program_.bank);
  WriteStartPage(program_.ui, program_.bank);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"index.html", "study.mdb"}));
}

}  // namespace
