#include <gtest/gtest.h>

#include <set>

#include "bank/Likeness.h"
#include "support/Gbk.h"

namespace {

using likeness::Compare;

std::vector<text::NormalUnit> Units(const std::string& utf8) {
  return text::NormalForm(G(utf8)).units;
}

// Every pair of the keyword weighing `weight`.
std::vector<double> Even(const std::vector<text::NormalUnit>& keyword, double weight = 1.0) {
  std::vector<double> weights(keyword.size(), 0.0);
  for (std::size_t k = 0; k + 1 < keyword.size(); ++k)
    if (likeness::IsPair(keyword[k], keyword[k + 1])) weights[k] = weight;
  return weights;
}

double Score(const std::string& keyword, const std::string& question) {
  const auto k = Units(keyword);
  return Compare(k, Even(k), Units(question)).score;
}

TEST(Likeness, HowMuchOfTheKeywordTheQuestionHolds) {
  const std::string question = "床前明月光，疑是地上霜。举头望明月，低头思故乡。";
  EXPECT_DOUBLE_EQ(Score("床前明月光疑是地上霜", question), 1.0) << "all of it";
  EXPECT_DOUBLE_EQ(Score("床前明月光，疑是____。", question), 1.0) << "a blank counts for nothing";
  // One character misread breaks two of nine pairs.
  EXPECT_NEAR(Score("床前明月光疑似地上霜", question), 7.0 / 9.0, 1e-9);
  // Two-character words met by chance count half: 明月 and 故乡 are in it,
  // the rest of the sentence is not.
  EXPECT_NEAR(Score("今夜明月照故乡", question), (0.5 + 0.5) / 6.0, 1e-9);
  EXPECT_EQ(Score("互联网时代", question), 0.0);
}

TEST(Likeness, NoCharacterOfTheQuestionCountsTwice) {
  // The keyword says 明月 twice; the question holds it once.
  EXPECT_NEAR(Score("明月明月明月", "明月几时有"), 0.5 / 5.0, 1e-9);
  // Whereas a run that fills a stretch between blanks counts in full.
  EXPECT_DOUBLE_EQ(Score("明月（ ）几时", "明月____几时"), 1.0);
}

TEST(Likeness, RunsNeverCrossFromTheQuestionIntoItsOptions) {
  likeness::QuestionForm form;
  likeness::MakeQuestionForm(G("首都是"), {G("A、北京"), G("B、上海")}, form, true);
  const auto keyword = Units("首都是a北京");
  const likeness::Result result = Compare(keyword, Even(keyword), form.units);
  // 首都是 within the text, a北京 within the first option.
  std::set<std::pair<int, int>> tiles;  // (part, length)
  for (const auto& tile : result.tiles) tiles.insert({form.parts[tile.questionAt], tile.length});
  EXPECT_EQ(tiles, (std::set<std::pair<int, int>>{{0, 3}, {1, 3}}));
  EXPECT_NEAR(result.score, 4.0 / 5.0, 1e-9) << "the pair 是a stands nowhere";
}

TEST(Likeness, CommonPairsWeighLess) {
  EXPECT_EQ(likeness::PairWeight(0, 4413), 1.0) << "a pair no question holds";
  EXPECT_EQ(likeness::PairWeight(1, 4413), 1.0);
  EXPECT_GT(likeness::PairWeight(10, 4413), likeness::PairWeight(100, 4413));
  EXPECT_GT(likeness::PairWeight(100, 4413), likeness::PairWeight(1000, 4413));
  EXPECT_EQ(likeness::PairWeight(4413, 4413), likeness::kLeastWeight);
  EXPECT_EQ(likeness::PairWeight(1, 1), 1.0) << "a bank of one question";

  // A keyword whose frame is common: the question sharing only the frame
  // holds little of it.
  const auto keyword = Units("落霞与孤鹜齐飞的作者是");
  std::vector<double> weights = Even(keyword);
  for (std::size_t k = 6; k + 1 < keyword.size(); ++k) weights[k] = 0.05;  // 飞的 … 者是
  EXPECT_LT(Compare(keyword, weights, Units("“秋水共长天一色”的作者是？")).score, 0.05);
}

TEST(Likeness, NothingToCompare) {
  EXPECT_EQ(Score("", "首都"), 0.0);
  EXPECT_EQ(Score("首", "首都"), 0.0) << "no pair";
  EXPECT_EQ(Score("首都", ""), 0.0);
}

}  // namespace
