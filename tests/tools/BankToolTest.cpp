// zhilan-bank, run as the operator runs it: every problem of a source is
// reported with its line, and a bank is changed only when all of it goes in.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QProcess>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

ToolRun BankTool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(ZHILAN_BANK_TOOL), arguments);
  ToolRun run;
  if (!process.waitForFinished(60000)) return run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The rows of a bank, "ID|subject|ProblemOption|Answer|type" each, by ID.
std::vector<std::string> Rows(const std::filesystem::path& bank) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  sqlite3_open_v2(bank.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT ID || '|' || subject || '|' || ProblemOption || '|' || Answer || "
                     "'|' || type FROM study ORDER BY ID",
                     -1, &query, nullptr);
  while (sqlite3_step(query) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
  sqlite3_finalize(query);
  sqlite3_close(db);
  return rows;
}

// Records in the source format; `Record(2, ...)` reads as a user writes it.
std::string Record(const std::string& id, const std::string& type, const std::string& subject,
                   const std::string& options, const std::string& answer) {
  return "ID: " + id + "\ntype: " + type + "\nsubject: " + subject + "\nProblemOption: " + options +
         "\nAnswer: " + answer + "\n\n";
}

const std::string kGood =
    Record("1", "单选题", "一年有____个月。", "A、十/pelox/B、十一/pelox/C、十二/pelox/", "C") +
    Record("2", "填空题", "床前明月____。", "", "光");

class BankToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "good.txt", kGood);
    ASSERT_EQ(BankTool({"build", Q(bank_), Q(dir_ / "good.txt")}).exitCode, 0);
    before_ = ReadFile(bank_);
  }
  TempDir dir_;
  std::filesystem::path bank_ = dir_ / "study.mdb";
  std::string before_;
};

// One malformed record after two good ones (lines 1-12, so the bad one starts
// on line 13): it is refused with its own line and why, by
// check and by import alike, and the bank is left as it was.
TEST_F(BankToolTest, AMalformedRecordIsRefusedWithItsLineAndTheBankStaysAsItWas) {
  const std::string tooLong(256, 'A');
  struct Case {
    std::string record;
    std::string problem;  // "LINE: reason" as printed after the file name
  } cases[] = {
      {"type: 单选题\nID: 3\n\n", "13: expected \"ID:\""},
      {"ID: 3\ntype: 填空题\nsubject: 空____\nProblemOption:\n\n",
       "16: the record ends after 4 of its five lines (Answer is missing)"},
      {Record("3", "填空题", "空____", "", "词") + "extra: line\n", "19: expected \"ID:\""},
      {Record("3x", "填空题", "空____", "", "词"), "13: ID is not a number: 3x"},
      {Record("0", "填空题", "空____", "", "词"), "13: ID 0 is out of range"},
      {Record("2147483648", "填空题", "空____", "", "词"), "13: ID 2147483648 is out of range"},
      {Record("2", "填空题", "空____", "", "词"), "13: ID 2 is used twice"},
      {Record("3", "判断题", "对吗？", "", "对"), "14: unknown type 判断题"},
      {Record("3", "单选题", "选哪个？", "A、甲/pelox/B、乙/pelox/", "C"),
       "17: the answer's letters must be options, in order (AB)"},
      {Record("3", "多选题", "选哪些？", "A、甲/pelox/B、乙/pelox/", "B"),
       "17: a multiple-choice question has two letters or more"},
      {Record("3", "单选题", "选哪个？", "A、甲/pelox/B、乙", "A"),
       "16: options must end in /pelox/"},
      {Record("3", "单选题", "选哪个？", "A、甲/pelox/C、乙/pelox/", "A"),
       "16: option B must read \"B、text\""},
      {Record("3", "填空题", "没有空", "", "词"), "15: a fill-in question needs a blank (____)"},
      {Record("3", "填空题", "emoji 😀 ____", "", "词"),
       "15: subject: the character 😀 (U+1F600) is not in GBK"},
      {Record("3", "填空题", "bad \xC3( ____", "", "词"), "15: subject: not UTF-8"},
      {Record("3", "填空题", "it's ____", "", "词"), "15: a quote or a tab in subject"},
      {Record("3", "填空题", "空____", "", tooLong), "17: Answer is longer than 255 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    WriteFile(dir_ / "more.txt", kGood + c.record);
    const std::string where = (dir_ / "more.txt").string() + ":" + c.problem;
    const ToolRun check = BankTool({"check", Q(dir_ / "more.txt")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.err.find(where), std::string::npos) << check.err;

    // The good records are in the bank already, so the bad record is imported
    // on its own.
    WriteFile(dir_ / "more.txt", c.record);
    const ToolRun import = BankTool({"import", Q(bank_), Q(dir_ / "more.txt")});
    EXPECT_EQ(import.exitCode, 1);
    EXPECT_NE(import.err.find("is unchanged"), std::string::npos) << import.err;
    EXPECT_EQ(ReadFile(bank_), before_);
  }
}

TEST_F(BankToolTest, EveryProblemIsReportedNotOnlyTheFirst) {
  WriteFile(dir_ / "more.txt",
            Record("3", "填空题", "没有空", "", "词") + Record("4", "填空题", "空____", "", "词") +
                Record("1", "单选题", "选？", "A、甲/pelox/B、乙/pelox/", "A") +
                "ID: 6\ntype: 填空题\n\n" + Record("7", "判断题", "对吗", "", "对"));
  const ToolRun run = BankTool({"import", Q(bank_), Q(dir_ / "more.txt")});
  EXPECT_EQ(run.exitCode, 1);
  const std::string file = (dir_ / "more.txt").string();
  for (const std::string& line :
       {file + ":3: a fill-in question needs a blank", file + ":13: ID 1 is already in",
        file + ":20: the record ends after 2 of its five lines", file + ":23: unknown type"})
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  EXPECT_NE(run.err.find("zhilan-bank: 4 problems; " + bank_.string() + " is unchanged"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(bank_), before_);
}

TEST_F(BankToolTest, ImportAddsEveryRowAsWritten) {
  WriteFile(dir_ / "a.txt",
            Record("3", "多选题", "哪些是季节？", "A、春/pelox/B、桌/pelox/C、秋/pelox/", "AC"));
  WriteFile(dir_ / "b.txt", Record("10", "挑战题", "最大的？", "A、一/pelox/B、九/pelox/", "B"));
  const ToolRun run = BankTool({"import", Q(bank_), Q(dir_ / "a.txt"), Q(dir_ / "b.txt")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "2 questions added to " + bank_.string() + ", which now holds 4\n");
  EXPECT_EQ(Rows(bank_), (std::vector<std::string>{
                             "1|一年有____个月。|A、十/pelox/B、十一/pelox/C、十二/pelox/|C|单选题",
                             "2|床前明月____。||光|填空题",
                             "3|哪些是季节？|A、春/pelox/B、桌/pelox/C、秋/pelox/|AC|多选题",
                             "10|最大的？|A、一/pelox/B、九/pelox/|B|挑战题",
                         }));
}

// A row the checks let through but the bank's own table refuses: the rows
// before it in the same import are taken back with it.
TEST_F(BankToolTest, ARowTheBankRefusesTakesTheWholeImportBack) {
  const auto strict = dir_ / "strict.mdb";
  sqlite3* db = nullptr;
  sqlite3_open(strict.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE study (ID INTEGER PRIMARY KEY, subject TEXT CHECK (subject NOT LIKE "
               "'%拒%'), ProblemOption TEXT, Answer TEXT, type TEXT);"
               "INSERT INTO study VALUES (1, '旧____', '', '词', '填空题');",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const std::string before = ReadFile(strict);
  WriteFile(dir_ / "more.txt", Record("2", "填空题", "新____", "", "词") +
                                   Record("3", "填空题", "拒____", "", "词") +
                                   Record("4", "填空题", "又____", "", "词"));
  const ToolRun run = BankTool({"import", Q(strict), Q(dir_ / "more.txt")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find((dir_ / "more.txt").string() + ":7: CHECK constraint failed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Rows(strict), std::vector<std::string>{"1|旧____||词|填空题"});
  EXPECT_EQ(ReadFile(strict), before);
}

TEST_F(BankToolTest, WhatIsNoBankIsRefusedAndLeftAlone) {
  WriteFile(dir_ / "more.txt", Record("3", "填空题", "空____", "", "词"));
  WriteFile(dir_ / "notes.mdb", "not a database, just notes\n");
  for (const auto& target : {dir_ / "notes.mdb", dir_ / "missing.mdb"}) {
    SCOPED_TRACE(target);
    const ToolRun run = BankTool({"import", Q(target), Q(dir_ / "more.txt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("is unchanged"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(dir_ / "notes.mdb"), "not a database, just notes\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.mdb"));
}

// build puts the new bank in place only when it is whole, and makes it
// readable by a server that runs under a user of its own.
TEST_F(BankToolTest, BuildReplacesABankOnlyWhenAllOfItGoesIn) {
  WriteFile(dir_ / "bad.txt", Record("5", "填空题", "没有空", "", "词"));
  EXPECT_EQ(BankTool({"build", Q(bank_), Q(dir_ / "bad.txt")}).exitCode, 1);
  EXPECT_EQ(ReadFile(bank_), before_);

  WriteFile(dir_ / "new.txt", Record("5", "填空题", "新的____", "", "词"));
  const ToolRun run = BankTool({"build", Q(bank_), Q(dir_ / "new.txt")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Rows(bank_), std::vector<std::string>{"5|新的____||词|填空题"});
  struct stat info {};
  ASSERT_EQ(stat(bank_.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IROTH);
  // Nothing but the bank and the sources is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    ++files;
  EXPECT_EQ(files, 4);  // good.txt, bad.txt, new.txt, study.mdb
}

// The test fixtures hold odd rows on purpose; --lenient lets the stored forms
// go but still refuses what the table cannot take as it is.
TEST_F(BankToolTest, LenientTakesOddRowsButNotBrokenOnes) {
  WriteFile(dir_ / "odd.txt", Record("3", "单选题", "it's odd", "A、甲", "Z"));
  EXPECT_EQ(BankTool({"check", Q(dir_ / "odd.txt")}).exitCode, 1);
  EXPECT_EQ(BankTool({"import", "--lenient", Q(bank_), Q(dir_ / "odd.txt")}).exitCode, 0);
  WriteFile(dir_ / "broken.txt", Record("1", "单选题", "😀", "", "A"));
  const ToolRun run = BankTool({"import", "--lenient", Q(bank_), Q(dir_ / "broken.txt")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(":1: ID 1 is already in"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(":3: subject: the character"), std::string::npos) << run.err;
}

}  // namespace
