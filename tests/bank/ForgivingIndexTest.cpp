// The forgiving search's index in study.mdb: made on first need, beside
// `study` and never in it, caught up with rows other programs add or take
// out, and never in the way of a bank it cannot write.
#include <gtest/gtest.h>

#include "app/Program.h"
#include "bank/ForgivingIndex.h"
#include "bank/ForgivingSearch.h"
#include "bank/Search.h"
#include "support/Banks.h"
#include "support/Gbk.h"
#include "support/MemoryControls.h"
#include "support/TempDir.h"

namespace {

class ForgivingIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ZHILAN_FORGIVING_BANK, bank_);
    program_.bank.ResultPagePath = dir_ / "index.html";
    program_.bank.DatabasePath = bank_;
    ASSERT_TRUE(Connect(program_.bank.数据库连接1, bank_));
    BindRecordSet(program_.bank.记录集1, program_.bank.数据库连接1);
    // Another program on the same file, such as the sqlite3 tool.
    ASSERT_TRUE(Connect(other_, bank_));
  }
  std::string Search(const std::string& keyword) {
    ui_.Type(Control::编辑框1, keyword);
    StartSearch(program_.ui, program_.bank);
    return ui_.StatusTexts().back();
  }
  // One value the bank gives for a statement, as UTF-8.
  std::string Ask(const std::string& sql) {
    RecordSet records;
    BindRecordSet(records, other_);
    OpenQuery(records, G(sql));
    Text value;
    ReadText(records, "v", &value);
    return U(value);
  }
  // The tables beside the question table, but for the exact searches' own
  // index (study_fts...), which the searches here may make on their way.
  std::string Tables() {
    return Ask(
        "SELECT group_concat(name, ' ') AS v FROM "
        "(SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'study\\_fts%' "
        "ESCAPE '\\' ORDER BY name)");
  }
  std::string StudyDefinition() {
    return Ask("SELECT sql AS v FROM sqlite_master WHERE name = 'study'");
  }

  TempDir dir_;
  std::filesystem::path bank_ = dir_ / "study.mdb";
  MemoryControls ui_;
  Program program_{ui_};
  Connection other_;
};

const std::string kSimilar = "未找到原题，共有1条相近试题";
const std::string kNothing = "非常抱歉，没有收录该试题！";

TEST_F(ForgivingIndexTest, MadeOnFirstNeedBesideStudy) {
  const auto rows = BankRows(bank_);
  const std::string definition = StudyDefinition();
  EXPECT_EQ(Tables(), "study");

  // A search that finds what it looks for leaves the bank as it was.
  EXPECT_EQ(Search("尼罗河"), "共查到1条试题");
  EXPECT_EQ(Tables(), "study");

  EXPECT_EQ(Search("尼罗河最终注入哪一片海?"), kSimilar);
  EXPECT_EQ(Tables(), "forgiving_pairs forgiving_state study");
  EXPECT_EQ(BankRows(bank_), rows);
  EXPECT_EQ(StudyDefinition(), definition);
  // Nothing runs when another program writes to `study`.
  EXPECT_EQ(Ask("SELECT count(*) AS v FROM sqlite_master WHERE type = 'trigger'"), "0");
  EXPECT_EQ(Ask("SELECT questions || ' ' || last_id AS v FROM forgiving_state"), "60 60");
}

TEST_F(ForgivingIndexTest, RowsAnotherProgramAddsOrTakesOutAreSeen) {
  EXPECT_EQ(Search("尼罗河最终注入哪一片海?"), kSimilar);
  auto add = [&](const std::string& id, const std::string& subject) {
    return Execute(other_,
                   "INSERT INTO study (ID, subject, ProblemOption, Answer, type) "
                   "VALUES (?, ?, '', '答', '填空题')",
                   {id, G(subject)});
  };
  // Above the highest ID, as an update or a plain insert adds them.
  ASSERT_TRUE(add("61", "长江全长约六千三百公里，是亚洲第一长河，它最终注入____。"));
  EXPECT_EQ(Search("长江全长约六千三百公里 是亚洲第一长河"), kSimilar);
  EXPECT_EQ(Ask("SELECT questions || ' ' || last_id AS v FROM forgiving_state"), "61 61");

  // Below the lowest ID: the index is made anew.
  ASSERT_TRUE(add("-5", "黄河发源于青海省的巴颜喀拉山脉，最终注入____。"));
  EXPECT_EQ(Search("黄河发源于青海省 巴颜喀拉山脉"), kSimilar);

  // Taken out: no longer found.
  ASSERT_TRUE(Execute(other_, "DELETE FROM study WHERE ID IN (-5, 2)"));
  EXPECT_EQ(Search("黄河发源于青海省 巴颜喀拉山脉"), kNothing);
  Search("尼罗河最终注入哪一片海?");
  EXPECT_EQ(U(ReadFile(dir_ / "index.html")).find("尼罗河"), std::string::npos);
  EXPECT_EQ(Ask("SELECT questions AS v FROM forgiving_state"), "60");
}

TEST_F(ForgivingIndexTest, CaughtUpFromTheConnectionAnUpdateStoresThrough) {
  ASSERT_TRUE(forgiving::CatchUp(program_.bank.数据库连接1));
  ASSERT_TRUE(Execute(program_.bank.数据库连接1,
                      "INSERT INTO study (ID, subject, ProblemOption, Answer, type) "
                      "VALUES (70, ?, '', '答', '填空题')",
                      {G("长江全长约六千三百公里，是亚洲第一长河，它最终注入____。")}));
  ASSERT_TRUE(forgiving::CatchUp(program_.bank.数据库连接1));
  EXPECT_EQ(Ask("SELECT questions || ' ' || last_id AS v FROM forgiving_state"), "61 70");
  EXPECT_FALSE(forgiving::CatchUp(Connection())) << "no bank, nothing caught up";
}

TEST_F(ForgivingIndexTest, ABankItCannotWriteIsSearchedAsItStands) {
  // Another program holds the bank for writing the whole time.
  ASSERT_TRUE(Execute(other_, "BEGIN IMMEDIATE"));
  EXPECT_EQ(Search("尼罗河最终注入哪一片海?"), kSimilar);
  EXPECT_EQ(Search("没有这样的一道题目呀"), kNothing);
  ASSERT_TRUE(Execute(other_, "ROLLBACK"));
  EXPECT_EQ(Tables(), "study") << "nothing was written";
}

TEST_F(ForgivingIndexTest, AnIndexOfOtherRulesIsMadeAnewAndADamagedOneHarmsNothing) {
  EXPECT_EQ(Search("尼罗河最终注入哪一片海?"), kSimilar);
  ASSERT_TRUE(Execute(other_, "UPDATE forgiving_state SET rules = 999, questions = 0"));
  EXPECT_EQ(Search("尼罗河最终注入哪一片海?"), kSimilar);
  EXPECT_EQ(Ask("SELECT rules || ' ' || questions AS v FROM forgiving_state"), "1 60");

  // Lists cut short, too long, or not lists at all.
  ASSERT_TRUE(Execute(other_,
                      "UPDATE forgiving_pairs SET questions = CASE pair % 4 "
                      "WHEN 0 THEN x'05' WHEN 1 THEN x'FFFFFFFFFFFFFFFFFFFF01' "
                      "WHEN 2 THEN zeroblob(3) ELSE 'text' END"));
  for (const std::string keyword :
       {"尼罗河最终注入哪一片海?", "珠穆朗玛峰位于中国与（ ）两国的边境上"}) {
    const std::string status = Search(keyword);
    EXPECT_TRUE(status == kNothing || status.rfind("未找到原题", 0) == 0) << status;
  }
}

TEST_F(ForgivingIndexTest, FromAnEmptyBankOn) {
  ASSERT_TRUE(Execute(other_, "DELETE FROM study"));
  EXPECT_EQ(Search("尼罗河最终注入哪一片海?"), kNothing);
  ASSERT_TRUE(Execute(other_,
                      "INSERT INTO study (ID, subject, ProblemOption, Answer, type) "
                      "VALUES (3, ?, '', '答', '填空题')",
                      {G("长江全长约六千三百公里，是亚洲第一长河，它最终注入____。")}));
  EXPECT_EQ(Search("长江全长约六千三百公里 是亚洲第一长河"), kSimilar);
}

}  // namespace
