/*
 * Tests for building the result page. The three templates are pinned by byte size and MD5 digest.
 * ReplacePairs and ReplaceOutsideTags are checked for case folding, pair order, multibyte
 * characters and markup. RenderResultsTest types a keyword into the edit box, opens the search's
 * LIKE query on the bank's record set and calls RenderResults. It then compares the written
 * index.html with pages built from the Page, Block, Li, LiText and Hl helpers, along with the
 * status texts and the browser's address.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <regex>
#include <set>

#include "app/Program.h"
#include "bank/ResultPage.h"
#include "bank/Templates.h"
#include "support/FixtureProgram.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

namespace {

// Gives the lowercase hex MD5 of the raw bytes, so a digest can be compared with a written
// literal.
std::string Md5(const Text& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

TEST(Templates, AreTheFixedBytes) {
  // Digests of the templates as written out by hand, lines joined by CR LF, GBK.
  EXPECT_EQ(DefaultPage().size(), 614u);
  EXPECT_EQ(Md5(DefaultPage()), "910efe8ea4a15b504abde0493be568d4");
  EXPECT_EQ(ItemTemplate().size(), 179u);
  EXPECT_EQ(Md5(ItemTemplate()), "d130b6ecc6c7ee79e5e354d9c01cb74b");
  EXPECT_EQ(PageTemplate().size(), 567u);
  EXPECT_EQ(Md5(PageTemplate()), "849390ad73e9325d335876b1af8e5d94");
}

TEST(ReplacePairs, AppliesEachPairToTheLastResult) {
  struct Case {
    const char* name;
    Text expected, actual;
  };
  // Each actual value is computed when the array is built; the loop below only compares. For
  // example, "1" with pairs 1→2 then 2→3 becomes "2" and then "3", because each pair works on the
  // previous result.
  const Case cases[] = {
      {"ASCII letters without regard to case", "xx-xx", ReplacePairs("Ab-aB", {{"ab", "xx"}})},
      {"other characters only themselves", G("Ａ-x"),
       ReplacePairs(G("Ａ-a"), {{G("ａ"), "?"}, {"a", "x"}})},
      {"pairs run in order on the result", "3", ReplacePairs("1", {{"1", "2"}, {"2", "3"}})},
      {"inserted text not scanned again", "<b>a</b><b>a</b>",
       ReplacePairs("aa", {{"a", "<b>a</b>"}})},
      {"empty find text changes nothing", "aBc", ReplacePairs("abc", {{"", "x"}, {"b", "B"}})},
      {"never inside a character", G("中文"), ReplacePairs(G("中文"), {{"\xD0\xCE", "x"}})},
      {"a character matches only itself", G("乤"), ReplacePairs(G("乤"), {{G("丄"), "x"}})},
      {"five pairs", "12345",
       ReplacePairs("abcde", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}})},
  };
  // The case name goes into the failure message, so a failing row can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ReplaceOutsideTags, LeavesMarkupAlone) {
  // The tag's attribute value "a" is left alone, the text "a A" is matched regardless of case, and
  // the unclosed "<b" at the end stays as it is.
  const Text html = "<font class=\"a\">a A</font>a<b";
  EXPECT_EQ(ReplaceOutsideTags(html, "a", "[a]"), "<font class=\"a\">[a] [a]</font>[a]<b");
  // An empty find text returns the input unchanged, tags included.
  EXPECT_EQ(ReplaceOutsideTags("x<y>z", "", "q"), "x<y>z");
  // A match never spans a tag.
  EXPECT_EQ(ReplaceOutsideTags("ab<i>cd", "bc", "!"), "ab<i>cd");
  // Here the 中 before the tag and the 文 after it do not join into a match; only the later 中文 is
  // replaced.
  EXPECT_EQ(ReplaceOutsideTags(G("中<b>文中文"), G("中文"), "!"), G("中<b>文") + "!");
  // Nor begins inside a character.
  EXPECT_EQ(ReplaceOutsideTags(G("<i>中文</i>中文"), "\xD0\xCE", "!"), G("<i>中文</i>中文"));
}

class RenderResultsTest : public FixtureProgram {
 protected:
  // Opens the rows of a question-text search, the way the search does.
  int Render(const std::string& keyword, const char* column = "subject") {
    // The keyword is typed into the edit box before rendering, because the page's highlights
    // follow what was typed.
    ui_.Type(Control::编辑框1, keyword);
    // The column name is pasted into the SQL and only the keyword is bound, converted to GBK the
    // way the search does it.
    OpenQuery(program_.bank.记录集1,
              std::string("SELECT * FROM study WHERE ") + column + " like '%' || ? || '%'",
              {G(keyword)});
    // Returns the number of rows RenderResults put on the page.
    return RenderResults(program_.ui, program_.bank);
  }
  Text PageFile() { return ReadFile(dir_ / "index.html"); }
};

TEST_F(RenderResultsTest, SingleChoiceRowHighlightsItsAnswer) {
  EXPECT_EQ(Render("首都"), 1);
  EXPECT_EQ(PageFile(),
            Page(Block("B", "我国的" + Hl(Hl("首都")) + "是____。",
                       Li("A、上海") + LiText("B、北京") + Li("C、广州") + Li("D、深圳"))));
  EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"共查到1条试题"});
  EXPECT_EQ(ui_[Control::超文本浏览框1].address, dir_ / "index.html");
  // RenderResults reads the record set through to its end.
  EXPECT_TRUE(AtEnd(program_.bank.记录集1)) << "the record set is closed";
}

TEST_F(RenderResultsTest, MultipleChoiceRowListsOnlyTheCorrectOptions) {
  EXPECT_EQ(Render("古代四大"), 1);
  EXPECT_EQ(PageFile(), Page(Block("ABD", "下列属于中国" + Hl(Hl("古代四大")) + "发明的有？",
                                   LiText("A、造纸术") + LiText("B、印刷术") + LiText("D、火药"))));
}

TEST_F(RenderResultsTest, FillInRowHasNoOptions) {
  EXPECT_EQ(Render("床前明月光"), 1);
  EXPECT_EQ(
      PageFile(),
      Page(Block("李白", "“" + Hl(Hl("床前明月光")) + "，疑是地上霜”的作者是唐代诗人____。", "")));
}

TEST_F(RenderResultsTest, KeywordAsTypedReplacesTheMatchedLetters) {
  EXPECT_EQ(Render("cpu"), 1);
  // The page shows the keyword in the case it was typed.
  EXPECT_EQ(PageFile(), Page(Block("A", "计算机中的" + Hl(Hl("cpu")) + "指的是？",
                                   LiText("A、中央处理器") + Li("B、内存储器") + Li("C、硬盘"))));
}

TEST_F(RenderResultsTest, QuoteIsSearchedLiterallyAndHighlightedEverywhere) {
  EXPECT_EQ(Render("'"), 1);
  EXPECT_EQ(PageFile(), Page(Block("A", "Tom" + Hl(Hl("'")) + "s favourite colour is ____.",
                                   LiText("A、a red one") + Li("B、a blue one"))));
}

TEST_F(RenderResultsTest, MarkupWordsAsKeywordsLeaveTheTagsIntact) {
  EXPECT_EQ(Render("font"), 1);
  EXPECT_EQ(PageFile(), Page(Block("字体", Hl(Hl("font")) + "标签的作用是设置____。", "")));
  EXPECT_EQ(Render("class"), 1);
  EXPECT_EQ(PageFile(),
            Page(Block("类", "面向对象语言里的" + Hl(Hl("class")) + "一词意为____。", "")));

  // "a" occurs in the answer and the options too, and everywhere in the tags.
  const int found = Render("a");
  // Only a lower bound is checked, since "a" matches several rows of the fixture bank.
  EXPECT_GE(found, 3);
  const std::string page = U(PageFile());
  // The answer letter and the option letters are highlighted once, while the question text gets
  // the doubly nested highlight.
  EXPECT_NE(page.find(Block(
                Hl("a"), "Tom's f" + Hl(Hl("a")) + "vourite colour is ____.",
                LiText(Hl("a") + "、" + Hl("a") + " red one") + Li("B、" + Hl("a") + " blue one"))),
            std::string::npos);
  // Every tag on the page is one the templates or the highlights make.
  const std::set<std::string> known = {
      "<style>",
      "</style>",
      "<body>",
      "</body>",
      "<div class=\"vertical-container\">",
      "</div>",
      "<div class=\"taoceng\" style=\"background:#F8F8FF; color:#4F4F4F\">",
      "<div class=\"biaoqian\">",
      "<font class=\"text\">",
      "</font>",
      "<ul>",
      "</ul>",
      "<li>",
      "</li>",
      "<font color=\"#FF6633\">"};
  // [^>]* stops each match at the first '>', so every tag is taken separately.
  const std::regex tag("<[^>]*>");
  int blocks = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it) {
    EXPECT_TRUE(known.count(it->str())) << it->str();
    // The comparison adds 1 for each block opener. Since one block is expected per row, the total
    // must equal the row count.
    blocks += it->str() == "<div class=\"biaoqian\">";
  }
  EXPECT_EQ(blocks, found);
}

TEST_F(RenderResultsTest, AnswersOfEveryLength) {
  // Six letters: handled like two to five, all six listed.
  EXPECT_EQ(Render("三原色"), 1);
  EXPECT_EQ(PageFile(), Page(Block("ABCDEF", "下列都是" + Hl(Hl("三原色")) + "光的组成吗？",
                                   LiText("A、红") + LiText("B、绿") + LiText("C、蓝") +
                                       LiText("D、红绿") + LiText("E、绿蓝") + LiText("F、红蓝"))));
  // No answer: every option is still listed, none marked.
  EXPECT_EQ(Render("暂缺"), 1);
  EXPECT_EQ(PageFile(), Page(Block("", "本题的答案" + Hl(Hl("暂缺")) + "，选项照常列出。",
                                   Li("A、甲") + Li("B、乙"))));
  // No separator: the whole text is the one option.
  EXPECT_EQ(Render("只有一项"), 1);
  EXPECT_EQ(PageFile(),
            Page(Block("A", Hl(Hl("只有一项")) + "且没有分隔标记的选项。", LiText("A、仅此一项"))));
  // An empty piece between two separators is an option of its own.
  EXPECT_EQ(Render("空选项"), 1);
  EXPECT_EQ(PageFile(), Page(Block("C", Hl(Hl("空选项")) + "之间的题。",
                                   Li("A、一") + Li("") + LiText("C、三"))));
}

TEST_F(RenderResultsTest, ChallengeSwitchLeavesOutMultipleChoice) {
  // With the switch off three rows match; with it on, one multiple-choice row is dropped.
  EXPECT_EQ(Render("化学"), 3);
  ui_.SetChecked(Control::图形按钮4, true);
  EXPECT_EQ(Render("化学"), 2);
  const std::string page = U(PageFile());
  EXPECT_NE(page.find("Au"), std::string::npos);
  // The dropped row's highlighted text must not appear on the page.
  EXPECT_EQ(page.find("化学</font></font>元素"), std::string::npos);
  EXPECT_EQ(Render("直辖市"), 0) << "all matches multiple-choice";
  // No rows still writes a page, with an empty body.
  EXPECT_EQ(PageFile(), Page(""));
  EXPECT_EQ(ui_.StatusTexts().back(), "共查到0条试题");
}

TEST_F(RenderResultsTest, RowsComeInRecordSetOrder) {
  const int found = Render("____");
  EXPECT_GE(found, 10);
  const std::string page = U(PageFile());
  // find returns the first occurrence. A missing text gives npos, which is larger than any
  // position, so a missing 首都 or 床前明月光 fails a comparison.
  std::size_t capital = page.find("首都"), moon = page.find("床前明月光"),
              year = page.find("一年有");
  EXPECT_LT(capital, moon);
  EXPECT_LT(moon, year);
  EXPECT_EQ(ui_.StatusTexts().back(), "共查到" + std::to_string(found) + "条试题");
}

// The slots are filled one after the other, each wherever the page holds it by
// then, so a slot's name inside a question's own texts is filled too.
TEST_F(RenderResultsTest, SlotNamesInTheTextsAreFilledLikeTheSlots) {
  // Row 9001 puts the answer slot's name into its question and has no options. Row 9002 puts the
  // colour slot's name into an option.
  ASSERT_TRUE(Execute(program_.bank.数据库连接1,
                      G("insert into study values (9001, '括号[答案]里的____。', '', '甲', "
                        "'填空题')")));
  ASSERT_TRUE(
      Execute(program_.bank.数据库连接1, G("insert into study values (9002, '颜色槽在选项里的题', "
                                      "'A、[答案颜色]/pelox/B、乙/pelox/', 'B', '单选题')")));
  EXPECT_EQ(Render("括号"), 1);
  // The [答案] inside the question is filled with the answer 甲, because slots are filled one after
  // another over the page built so far.
  EXPECT_EQ(PageFile(), Page(Block("甲", Hl(Hl("括号")) + "甲里的____。", "")));
  EXPECT_EQ(Render("颜色槽"), 1);
  // The slot name in option A is filled with the highlight colour, the same as the slot itself.
  EXPECT_EQ(PageFile(), Page(Block("B", Hl(Hl("颜色槽")) + "在选项里的题",
                                   Li("A、#FF3030") + LiText("B、乙"))));
  // Both on one page.
  ASSERT_TRUE(
      Execute(program_.bank.数据库连接1,
              G("update study set subject = subject || '（槽）' where ID in (9001, 9002)")));
  // Both rows get （槽） added, so a single search puts the two blocks on one page, in ID order.
  EXPECT_EQ(Render("槽"), 2);
  EXPECT_EQ(PageFile(),
            Page(Block("甲", "括号甲里的____。（" + Hl(Hl("槽")) + "）", "") +
                 Block("B", "颜色" + Hl(Hl("槽")) + "在选项里的题（" + Hl(Hl("槽")) + "）",
                       Li("A、#FF3030") + LiText("B、乙"))));
}

TEST_F(RenderResultsTest, UnwritablePageStillCountsAndKeepsTheOldPage) {
  // The page's directory does not exist, so writing the file fails.
  program_.bank.ResultPagePath = dir_ / "missing" / "index.html";
  EXPECT_EQ(Render("首都"), 1);
  EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"共查到1条试题"});
  // No address load means the browser keeps showing the page it had before.
  EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 0);
}

}  // namespace
