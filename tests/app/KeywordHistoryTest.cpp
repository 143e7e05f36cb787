// Up and Down in the keyword box, as the history answers them.
#include <gtest/gtest.h>

#include "app/KeywordHistory.h"

namespace {

// Steps through the history as keys in the box would, and what the box shows.
QString Press(KeywordHistory& history, QString& box, char key) {
  const std::optional<QString> shown = key == 'U' ? history.Older(box) : history.Newer();
  if (shown) box = *shown;
  return box;
}

TEST(KeywordHistory, UpAndDownStepThroughTheKeywordsAndBackToWhatWasTyped) {
  KeywordHistory history;
  for (const char* keyword : {"甲", "乙", "丙"}) history.Add(QString::fromUtf8(keyword));
  QString box = QStringLiteral("半截");
  const std::pair<char, const char*> steps[] = {
      {'U', "丙"},   {'U', "乙"}, {'U', "甲"},   {'U', "甲"},  // no older than the oldest
      {'D', "乙"},   {'D', "丙"}, {'D', "半截"},               // back to what was typed
      {'D', "半截"},                                           // and no further
      {'U', "丙"},
  };
  for (const auto& [key, expected] : steps)
    EXPECT_EQ(Press(history, box, key), QString::fromUtf8(expected)) << key << " to " << expected;

  // A search starts the stepping anew from the newest.
  history.Add(QStringLiteral("丁"));
  box.clear();
  EXPECT_EQ(Press(history, box, 'U'), QStringLiteral("丁"));
  // So does an edit: what the box then holds is what Down comes back to.
  history.Edited();
  box = QStringLiteral("丁改");
  EXPECT_EQ(Press(history, box, 'U'), QStringLiteral("丁"));
  EXPECT_EQ(Press(history, box, 'D'), QStringLiteral("丁改"));
}

TEST(KeywordHistory, KeepsAHundredKeywordsAndARepeatAtOnceOnlyOnce) {
  KeywordHistory history;
  history.Add(QString());
  EXPECT_TRUE(history.Keywords().empty()) << "an empty box is no keyword";
  history.Add(QStringLiteral("甲"));
  history.Add(QStringLiteral("甲"));
  history.Add(QStringLiteral("乙"));
  history.Add(QStringLiteral("甲"));
  EXPECT_EQ(history.Keywords(),
            (std::deque<QString>{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("甲")}))
      << "only a repeat of the newest is dropped";

  for (int i = 0; i < 150; ++i) history.Add(QString::number(i));
  ASSERT_EQ(history.Keywords().size(), KeywordHistory::kLimit);
  EXPECT_EQ(history.Keywords().front(), QStringLiteral("149"));
  EXPECT_EQ(history.Keywords().back(), QStringLiteral("50"));
  QString box;
  for (std::size_t i = 0; i < KeywordHistory::kLimit + 5; ++i) Press(history, box, 'U');
  EXPECT_EQ(box, QStringLiteral("50"));
}

}  // namespace
