/*
 * Tests the keyword search. Each case types a keyword into 编辑框1, runs StartSearch over the fixture
 * program's UI and bank, and then checks four things: the status texts, the page written to
 * index.html, how often 超文本浏览框1 loaded its address, and the order of logged UI changes. The cases
 * cover a match in question texts, a match only among options, no match (including quote-laden
 * keywords), an empty box, the 图形按钮4 switch, and a bank that was never connected.
 */
#include <gtest/gtest.h>

#include "app/Program.h"
#include "bank/Search.h"
#include "support/FixtureProgram.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

namespace {

class SearchTest : public FixtureProgram {
 protected:
  void SetUp() override {
    FixtureProgram::SetUp();
    // A nonzero period makes the timer look running, so the first search has a timer to stop and
    // the log shows it set to 0.
    ui_[Control::时钟1].period = 4000;  // as if the slideshow ran
  }
  void Search(const std::string& keyword) {
    ui_.Type(Control::编辑框1, keyword);
    StartSearch(program_.ui, program_.bank);
  }
};

TEST_F(SearchTest, FoundInQuestionTexts) {
  Search("首都");
  EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"共查到1条试题"});
  EXPECT_EQ(ui_[Control::编辑框1].text, "");
  // A single load means the match in question texts ended the search before the options were
  // searched, which would have caused the second load seen in FoundOnlyAmongTheOptions.
  EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 1) << "options not searched";
  // The banner goes first, the timer stopped before it is hidden.
  const auto log = ui_.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "时钟1.period=0");
  EXPECT_EQ(log[1], "超级按钮1.hidden");
  EXPECT_FALSE(ui_[Control::超级按钮1].visible);

  // A later search finds the banner hidden and leaves the timer alone.
  ui_.ClearLog();
  Search("一年");
  for (const auto& line : ui_.Log()) EXPECT_EQ(line.find("时钟1"), std::string::npos) << line;
}

TEST_F(SearchTest, FoundOnlyAmongTheOptions) {
  Search("黄铜矿");
  // Two status texts: the pass over question texts finds none, then the pass over options finds
  // one, and each pass loads the page.
  EXPECT_EQ(ui_.StatusTexts(), (std::vector<std::string>{"共查到0条试题", "共查到1条试题"}));
  EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 2)
      << "first the empty page, then the matches";
  EXPECT_EQ(ReadFile(dir_ / "index.html"),
            Page(Block("B", "化学符号Au表示哪种金属？",
                       Li("A、银") + LiText("B、金") + Li("C、" + Hl("黄铜矿")))));
  EXPECT_EQ(ui_[Control::编辑框1].text, "");
}

TEST_F(SearchTest, FoundNowhere) {
  // The quote and OR keywords must be matched as plain text, so zero results means they did not
  // widen the query.
  for (const char* keyword : {"没有这道题", "' or '1'='1", "x' OR 1=1 --"}) {
    ui_.ClearLog();
    // Reset per keyword so each iteration counts only its own loads.
    ui_[Control::超文本浏览框1].addressLoads = 0;
    Search(keyword);
    EXPECT_EQ(ui_.StatusTexts(), (std::vector<std::string>{"共查到0条试题", "共查到0条试题",
                                                           "非常抱歉，没有收录该试题！"}))
        << keyword;
    EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 2) << keyword;
    // When nothing matches, the old page is still replaced with an empty Page.
    EXPECT_EQ(ReadFile(dir_ / "index.html"), Page("")) << keyword;
    EXPECT_EQ(ui_[Control::编辑框1].text, "") << keyword;
  }
  // The keywords changed nothing in the bank.
  Search("%");
  // A lone % matches every row, so the earlier keywords changed no rows.
  EXPECT_EQ(ui_.StatusTexts().back(), "共查到25条试题") << "% keeps its LIKE meaning";
}

TEST_F(SearchTest, EmptyBoxOnlyAsksForAKeyword) {
  WriteFile(dir_ / "index.html", "previous page");
  // An empty box only sets the prompt text: the banner stays, the timer keeps 4000 and the page
  // file is untouched.
  Search("");
  EXPECT_EQ(ui_.Log(),
            std::vector<std::string>{"透明标签1.text=输入框不能为空，请输入试题关键词进行查询。"});
  EXPECT_TRUE(ui_[Control::超级按钮1].visible);
  EXPECT_EQ(ui_[Control::时钟1].period, 4000);
  EXPECT_EQ(ReadFile(dir_ / "index.html"), "previous page");

  // Spaces are a keyword like any other.
  Search(" ");
  // rfind with position 0 is a starts-with test, because the count for a space is not fixed.
  EXPECT_EQ(ui_.StatusTexts().back().rfind("共查到", 0), 0u);
}

TEST_F(SearchTest, ChallengeSwitchSendsAllMultipleChoiceMatchesToTheOptions) {
  ui_.SetChecked(Control::图形按钮4, true);
  Search("直辖市");
  EXPECT_EQ(ui_.StatusTexts(), (std::vector<std::string>{"共查到0条试题", "共查到0条试题",
                                                         "非常抱歉，没有收录该试题！"}));
  ui_.SetChecked(Control::图形按钮4, false);
  Search("直辖市");
  EXPECT_EQ(ui_.StatusTexts().back(), "共查到2条试题");
}

TEST_F(SearchTest, WithoutABankTheSearchButtonOnlyAsksForAKeyword) {
  // A bank with only ResultPagePath set, never connected, still gives just the prompt for an empty
  // box.
  QuestionBank offline;
  offline.ResultPagePath = dir_ / "index.html";
  ui_.Type(Control::编辑框1, "");
  StartSearch(ui_, offline);
  EXPECT_EQ(ui_.StatusTexts(),
            std::vector<std::string>{"输入框不能为空，请输入试题关键词进行查询。"});
}

}  // namespace
