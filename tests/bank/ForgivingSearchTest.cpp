// The forgiving search: the third step of a search whose keyword stands in no
// question as typed.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/Program.h"
#include "bank/ForgivingSearch.h"
#include "bank/Search.h"
#include "support/Banks.h"
#include "support/ForgivingSentences.h"
#include "support/Gbk.h"
#include "support/MemoryControls.h"
#include "support/QuestionChanges.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

namespace {

// The program over a copy of a bank, as after a good start.
class ForgivingTest : public ::testing::Test {
 protected:
  void Open(const std::filesystem::path& bank) {
    std::filesystem::copy_file(bank, dir_ / "study.mdb",
                               std::filesystem::copy_options::overwrite_existing);
    program_.bank.ResultPagePath = dir_ / "index.html";
    program_.bank.DatabasePath = dir_ / "study.mdb";
    ASSERT_TRUE(Connect(program_.bank.数据库连接1, program_.bank.DatabasePath));
    BindRecordSet(program_.bank.记录集1, program_.bank.数据库连接1);
  }
  void SetUp() override { Open(ZHILAN_FORGIVING_BANK); }
  // Another bank in place of the one open.
  void Reopen(const std::filesystem::path& bank) {
    Close(program_.bank.记录集1);
    program_.bank.记录集1 = RecordSet();
    program_.bank.数据库连接1 = Connection();
    Open(bank);
  }
  void Search(const std::string& keyword) {
    ui_.ClearLog();
    ui_[Control::超文本浏览框1].addressLoads = 0;
    ui_.Type(Control::编辑框1, keyword);
    StartSearch(program_.ui, program_.bank);
  }
  std::string PageText() { return U(ReadFile(dir_ / "index.html")); }

  TempDir dir_;
  MemoryControls ui_;
  Program program_{ui_};
};

// The question texts of a page, in order, the highlights taken out.
std::vector<std::string> QuestionsOnPage(const std::string& page) {
  std::vector<std::string> questions;
  const std::string open = "</font>】";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    std::string question = page.substr(at, page.find("\r\n", at) - at);
    for (const std::string markup : {"<font color=\"#FF6633\">", "</font>"}) {
      for (std::size_t m; (m = question.find(markup)) != std::string::npos;)
        question.erase(m, markup.size());
    }
    questions.push_back(question);
  }
  return questions;
}

// The answers of a page, in order.
std::vector<std::string> AnswersOnPage(const std::string& page) {
  std::vector<std::string> answers;
  const std::string open = "【<font class=\"text\"> ";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    answers.push_back(page.substr(at, page.find(" </font>】", at) - at));
  }
  return answers;
}

const std::vector<std::string> kNothingFound = {"共查到0条试题", "共查到0条试题",
                                                "非常抱歉，没有收录该试题！"};

struct ChangedQuestion {
  int id;
  const char* way;
  std::string keyword;  // as a quiz shows it, copied or typed
};

// Every question of the bank, changed as a quiz, a screen or typing changes
// it; none of them stands in the bank as typed.
const std::vector<ChangedQuestion>& ChangedQuestions() {
  static const std::vector<ChangedQuestion> table = {
      {1, "number", "1. 我国的陆地国土面积大约是多少万平方千米？"},
      {2, "options", "尼罗河最终注入哪一片海？ A.地中海 B.红海 C.黑海 D.阿拉伯海"},
      {3, "blank", "珠穆朗玛峰位于中国与（  ）两国的边境上。"},
      {4, "mixed", "【多选题】下列城市中,位于长江沿岸的有哪些?"},
      {5, "one wrong", "光在真空中传播一年所经过的距离称为什幺？"},
      {6, "blank", "植物的根从土壤中吸收水分和( )"},
      {7, "two wrong", "人体血夜中负责运输氧气的细饱是哪一种？"},
      {8, "partial", "可再生能源的有哪些?"},
      {9, "punctuation", "温度计上的符号 ℃ 读作什么"},
      {10, "full width", "元素周期表中，原子序数为１的元素是（　）。"},
      {11, "options",
       "秦始皇统一六国是在公元前哪一年？\nA. 公元前256年\nB. 公元前221年\nC. 公元前206年\nD. "
       "公元前202年"},
      {12, "number", "12、北宋时期发明活字印刷术的人是（ ）"},
      {13, "one wrong", "郑和第一次下西洋是在哪个朝伐？"},
      {14, "spaces", "下列人物中 属于三国时期 蜀汉的有哪些"},
      {15, "number", "[挑战题] 丝绸之路的起点城市是古代的哪一座都城?"},
      {16, "punctuation", "小说西游记中唐僧的大徒弟是谁"},
      {17, "punctuation", "成语\"画龙点睛\"讲的是南北朝画家____的故事"},
      {18, "partial", "形容学习刻苦的是哪一个 B.凿壁偷光"},
      {19, "two wrong", "下列乐气中，属于弦乐器的有那些？"},
      {20, "blank", "我国第一部纪传体通史是西汉司马迁所著的（  ）"},
      {21, "spaces", "计算机中存储数据的\n最小单位是什么？"},
      {22, "full width", "ｈｔｔｐ协议默认使用的端口号是多少？"},
      {23, "blank", "一个字节由（）个二进制位组成"},
      {24, "options", "下列属于计算机输入设备的有哪些？ 键盘 显示器 鼠标 扫描仪 打印机"},
      {25, "full width", "在Ｅｘｃｅｌ中，用于求和的函数是哪一个？"},
      {26, "one wrong", "奥林皮克运动会每隔几年举办一次？"},
      {27, "mixed", "第27题 围棋棋盘由纵横各 ____ 条线组成"},
      {28, "partial", "足球比赛中每队上场的球员"},
      {29, "number", "29. 下列运动项目中，属于田径比赛的有哪些？"},
      {30, "options", "中国首位进入太空的航天员是谁？A、杨利伟 B、费俊龙 C、翟志刚 D、景海鹏"},
      {31, "spaces", "人体中　含量最多的　物质是什么？"},
      {32, "blank", "成年人的正常体温大约是(    )摄氏度"},
      {33, "full width", "维生素Ｃ缺乏容易引起下列哪种疾病?"},
      {34, "two wrong", "下列食物中，富含蛋自质的有娜些？"},
      {35, "one wrong", "地球上最大的动吻是哪一种"},
      {36, "number", "【填空题】熊猫的主要食物是（ ）。"},
      {37, "spaces", "候鸟在秋天 大多向哪个方向迁徙"},
      {38, "options", "下列动物中，属于两栖动物的有哪些？\nA.青蛙\nB.蜥蜴\nC.大鲵\nD.蝾螈\nE.乌龟"},
      {39, "one wrong", "一年中白天最常的节气是哪一个？"},
      {40, "mixed", "40．农历八月十五是我国传统的＿＿节。"},
      {41, "partial", "端午节吃粽子,是为了纪念哪位历史人物"},
      {42, "two wrong", "下列节日中，属与我国法定节价日的有哪些？"},
      {43, "options", "国际标准化组织的英文缩写是什么？ A. iso B. wto C. who D. imf"},
      {44, "blank", "联合国总部设在美国的（　　）市"},
      {45, "full width",
       "欧元首次作为现金流通是在哪一年？Ａ．１９９９年 Ｂ．２０００年 Ｃ．２００２年 "
       "Ｄ．２００５年"},
      {46, "spaces", "下列国家中，\n位于南美洲的\n有哪些？"},
      {47, "partial", "牛顿发现万有引力的故事中砸到他的"},
      {48, "full width", "电流的国际单位是____，用字母Ａ表示。"},
      {49, "one wrong", "声音在下列哪种介质中传播得最块？"},
      {50, "number", "(50) 下列现象中，属于光的折射的有哪些？"},
      {51, "punctuation", "我国古代用来观测地震方位的仪器'地动仪'是谁发明的？"},
      {52, "two wrong", "圆周律精确到小数点后第七位的古代数学家是淮？"},
      {53, "mixed", "53. 三角形的内角和等于（ ）度"},
      {54, "options", "一个正方体有多少条棱？ A 六条 B 八条 C 十条 D 十二条"},
      {55, "options", "下列数中，属于质数的有哪些？Ａ２ Ｂ９ Ｃ１３ Ｄ２１ Ｅ２９"},
      {56, "partial", "五线谱中用来表示音的高低的是"},
      {57, "blank", "\"蒙娜丽莎\"是意大利画家( )的作品"},
      {58, "partial", "扮演性格刚烈的男性角色,脸上画有脸谱的行当"},
      {59, "one wrong", "二十四节气于哪一年被列入联合国教科文组织人类非物质文化遗产代表作名彔？"},
      {60, "full width", "在ｗｏｒｄ中，按下ｃｔｒｌ＋ｃ组合键执行的操作是（ ）"},
  };
  return table;
}

TEST_F(ForgivingTest, EveryChangedQuestionComesFirst) {
  std::map<int, std::string> subjects;
  for (const BankRow& row : ReadQuestions(program_.bank.DatabasePath))
    subjects[std::stoi(row.id)] = row.subject;
  std::set<std::string> ways;
  for (const ChangedQuestion& c : ChangedQuestions()) {
    SCOPED_TRACE(std::to_string(c.id) + " (" + c.way + "): " + c.keyword);
    ways.insert(c.way);
    Search(c.keyword);
    const auto status = ui_.StatusTexts();
    ASSERT_EQ(status.size(), 3u);
    // Neither exact search finds it: the forgiving one does.
    EXPECT_EQ(status[0], "共查到0条试题");
    EXPECT_EQ(status[1], "共查到0条试题");
    EXPECT_EQ(status[2].rfind("未找到原题，共有", 0), 0u) << status[2];
    const auto questions = QuestionsOnPage(PageText());
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions[0], subjects[c.id]);
    EXPECT_EQ(status[2], "未找到原题，共有" + std::to_string(questions.size()) + "条相近试题");
    EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 3);
    EXPECT_EQ(ui_[Control::编辑框1].text, "");
  }
  EXPECT_EQ(ChangedQuestions().size(), subjects.size());
  EXPECT_EQ(ways.size(), AllChanges().size()) << "every way a question is changed";
}

TEST_F(ForgivingTest, SentencesInNoQuestionFindNothing) {
  for (const std::string& sentence : SentencesInNoQuestion()) {
    Search(sentence);
    EXPECT_EQ(ui_.StatusTexts(), kNothingFound) << sentence;
    EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 2) << sentence;
    EXPECT_EQ(ReadFile(dir_ / "index.html"), Page("")) << sentence;
    EXPECT_EQ(ui_[Control::编辑框1].text, "") << sentence;
  }
}

TEST_F(ForgivingTest, ThePageOfSimilarQuestions) {
  // The question's text as the keyword matched it, highlighted as a keyword
  // is; the options as the result page lists them.
  Search("1. 我国的陆地国土面积大约是多少万平方千米?");
  EXPECT_EQ(ui_.StatusTexts(), (std::vector<std::string>{"共查到0条试题", "共查到0条试题",
                                                         "未找到原题，共有1条相近试题"}));
  EXPECT_EQ(ReadFile(dir_ / "index.html"),
            Page(Block("C", Hl("我国的陆地国土面积大约是多少万平方千米") + "？",
                       Li("A、760万") + Li("B、860万") + LiText("C、960万") + Li("D、1060万"))));
  EXPECT_EQ(ui_[Control::超文本浏览框1].address, dir_ / "index.html");
  EXPECT_EQ(ui_[Control::编辑框1].text, "");

  // Pasted with its options: each option's matched run is highlighted, its
  // letter never, so the answer's option is still marked.
  Search("尼罗河最终注入哪一片海 A.地中海 B.红海 C.黑 D.阿拉伯海");
  EXPECT_EQ(ReadFile(dir_ / "index.html"),
            Page(Block("A", Hl("尼罗河最终注入哪一片海") + "？",
                       LiText("A、" + Hl("地中海")) + Li("B、" + Hl("红海")) + Li("C、黑海") +
                           Li("D、" + Hl("阿拉伯海")))));

  // The runs on either side of a blank; the blank itself is no run, and a
  // character the keyword lacks stays as it is.
  Search("珠穆朗玛峰位于中国与（  ）两国边境上");
  EXPECT_EQ(ReadFile(dir_ / "index.html"), Page(Block("尼泊尔",
                                                      Hl("珠穆朗玛峰位于中国与") + "____" +
                                                          Hl("两国") + "的" + Hl("边境上") + "。",
                                                      "")));
}

TEST_F(ForgivingTest, TheChallengeSwitchLeavesOutMultipleChoice) {
  const std::string keyword = "下列城市中,位于长江沿岸的有哪些?";  // question 4, 多选题
  ui_.SetChecked(Control::图形按钮4, true);
  Search(keyword);
  EXPECT_EQ(ui_.StatusTexts(), kNothingFound);
  ui_.SetChecked(Control::图形按钮4, false);
  Search(keyword);
  EXPECT_EQ(ui_.StatusTexts().back(), "未找到原题，共有1条相近试题");
}

TEST_F(ForgivingTest, AtMostTwentyTheBestFirst) {
  // Thirty questions hold all of the keyword; one more, with the lowest ID,
  // holds less of it.
  std::vector<BankRow> rows;
  const std::string subject = "关于长城修建年代的一道测试题，答案写在括号里：____。";
  rows.push_back(
      {"99", "关于长城修建年代的一道练习题，答案写在括号里：____。", "", "少", "填空题"});
  for (int k = 0; k < 30; ++k)
    rows.push_back({std::to_string(100 + k), subject, "", "答案" + std::to_string(k), "填空题"});
  TempDir made;
  ASSERT_TRUE(MakeBank(made / "alike.mdb", rows));
  Reopen(made / "alike.mdb");

  Search("关于长城修建年代的一道测试题 答案写在括号里");
  EXPECT_EQ(ui_.StatusTexts().back(), "未找到原题，共有20条相近试题");
  std::vector<std::string> expected;
  for (int k = 0; k < 20; ++k) expected.push_back("答案" + std::to_string(k));
  EXPECT_EQ(AnswersOnPage(PageText()), expected)
      << "equally good ones by ID, the weaker one left out";
}

TEST_F(ForgivingTest, KeywordsWithTooLittleInThemSkipIt) {
  // Fewer than four characters once normal, or nothing at all.
  for (const std::string keyword : {"！？。，", "（ ）", "尼罗湖", "1. 尼罗河？", "ＡＢＣ"}) {
    Search(keyword);
    EXPECT_EQ(ui_.StatusTexts(), kNothingFound) << keyword;
    EXPECT_EQ(ui_[Control::超文本浏览框1].addressLoads, 2) << keyword;
  }
}

TEST_F(ForgivingTest, HostileKeywordsEndLikeAnyOther) {
  // A whole book pasted, broken GBK, control characters, markup: each ends
  // as a search ends, with a page or the words for none, and the box emptied.
  // (A lead byte cut off at the end is dropped on its way into SQLite, so the
  // second one is found as typed.)
  std::string book;
  while (book.size() < 300000) book += "北宋时期发明活字印刷术的人是谁呢？";
  for (const Text& keyword :
       {G(book), G("尼罗河最终注入") + "\x81", std::string("\x81\x30\xFE\xFF\x80\x80\x80\x80"),
        G("尼罗河\x01\x02最终\x1F注入哪一片海"), G("<script>尼罗河最终注入</script>")}) {
    ui_.ClearLog();
    ui_.SetText(Control::编辑框1, keyword);
    StartSearch(program_.ui, program_.bank);
    const auto status = ui_.StatusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_TRUE(status.back() == kNothingFound.back() ||
                status.back().rfind("未找到原题，共有", 0) == 0 ||
                status.back().rfind("共查到", 0) == 0)
        << status.back();
    EXPECT_EQ(ui_[Control::编辑框1].text, "");
  }
}

TEST(ForgivingShippedBank, MeasuredChangesAndSentences) {
  // The measurements the threshold was chosen by, on a copy of the shipped
  // bank: every fifth question changed in each way comes first as often as
  // it did then, and no sentence in the table is taken for a question.
  TempDir dir;
  std::filesystem::copy_file(ZHILAN_SHIPPED_BANK, dir / "study.mdb");
  const std::vector<BankRow> questions = ReadQuestions(dir / "study.mdb");
  ASSERT_EQ(questions.size(), 4413u);
  auto bank = forgiving::IndexedBank::Open(dir / "study.mdb", forgiving::kWaitOnWorker);
  ASSERT_TRUE(bank);

  for (const std::string& sentence : SentencesInNoQuestion()) {
    const auto found = forgiving::FindLike(*bank, G(sentence));
    EXPECT_TRUE(found.empty()) << sentence << " ~ " << U(found.at(0).row.subject) << " "
                               << found.at(0).score;
  }

  // The share of each way's changed questions that must come first: all but
  // for misread characters, which can hit the only telling ones of a short
  // question (measured: 98.9% and 86.0%).
  const std::map<Change, double> least = {{Change::OneWrong, 0.985}, {Change::TwoWrong, 0.84}};
  for (Change change : AllChanges()) {
    int changed = 0, first = 0;
    for (std::size_t q = 0; q < questions.size(); q += 5) {
      const auto keyword = Changed(questions[q], change, q);
      if (!keyword) continue;
      ++changed;
      const auto found = forgiving::FindLike(*bank, G(*keyword));
      const std::int64_t id = std::stoll(questions[q].id);
      // Another question holding as much of it (the same line in another
      // frame) is as right an answer.
      if (!found.empty() &&
          (found[0].row.id == id || found[0].score <= forgiving::ScoreOf(*bank, G(*keyword), id)))
        ++first;
    }
    const double share = changed == 0 ? 1.0 : static_cast<double>(first) / changed;
    const auto floor = least.find(change);
    EXPECT_GE(share, floor == least.end() ? 1.0 : floor->second)
        << ChangeName(change) << ": " << first << " of " << changed;
  }
}

}  // namespace
