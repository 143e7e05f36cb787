// Which copied texts are looked up, and as what keyword.
#include <gtest/gtest.h>

#include "app/ClipboardKeyword.h"

namespace {

// Each case pairs a copied text with the keyword it should give, or nullopt when it should not be
// looked up. Together the cases pin down the rule: blanks are trimmed from both ends, including
// the ideographic space and the no-break space, while line breaks inside are kept. The trimmed
// text must be 2 to 500 characters, counted by code point. Text made only of digits and blanks,
// including full-width digits, is refused, and so is any control character.
TEST(ClipboardKeyword, OnlyWhatReadsLikePartOfAQuestionIsLookedUp) {
  // Exactly at the upper bound, so appending one more character gives the 501 case, which must be
  // refused.
  const QString fiveHundred(500, QChar(u'题'));
  struct Case {
    // Printed on failure to tell which case went wrong.
    const char* name;
    QString copied;
    // nullopt means the copied text is not looked up at all.
    std::optional<QString> keyword;
  };
  const Case cases[] = {
      {"a question's words", QStringLiteral("我国的首都"), QStringLiteral("我国的首都")},
      {"blanks and line breaks around it go", QStringLiteral("\r\n\t\u3000 我国的首都\u00a0\n"),
       QStringLiteral("我国的首都")},
      {"line breaks inside stay", QStringLiteral("首都\n北京"), QStringLiteral("首都\n北京")},
      {"two characters", QStringLiteral("首都"), QStringLiteral("首都")},
      {"one character", QStringLiteral(" 都 "), std::nullopt},
      {"nothing", QString(), std::nullopt},
      {"only blanks", QStringLiteral(" \n\u3000\t "), std::nullopt},
      {"500 characters", fiveHundred, fiveHundred},
      {"500 characters with blanks around",
       QStringLiteral("\n") + fiveHundred + QStringLiteral("  "), fiveHundred},
      {"501 characters", fiveHundred + QStringLiteral("题"), std::nullopt},
      // A character outside the basic plane is one character, not two.
      {"500 characters, one of them beyond 16 bits",
       QString(499, QChar(u'题')) + QStringLiteral("😀"),
       QString(499, QChar(u'题')) + QStringLiteral("😀")},
      {"500 characters all beyond 16 bits", QStringLiteral("😀").repeated(500),
       QStringLiteral("😀").repeated(500)},
      {"501 characters all beyond 16 bits", QStringLiteral("😀").repeated(501), std::nullopt},
      {"a whole document", QString(4 * 1024 * 1024, QChar(u'字')), std::nullopt},
      {"a number", QStringLiteral("13800138000"), std::nullopt},
      {"digits and blanks", QStringLiteral("12 34\n56"), std::nullopt},
      {"full-width digits", QStringLiteral("１２３ ４"), std::nullopt},
      {"a time is more than digits", QStringLiteral("12:30"), QStringLiteral("12:30")},
      {"a year in a question", QStringLiteral("1949年"), QStringLiteral("1949年")},
      {"binary offered as text", QStringLiteral("PK\u0003\u0004首都"), std::nullopt},
      {"a NUL inside", QString::fromUtf16(u"首都\0北京", 5), std::nullopt},
  };
  // EXPECT rather than ASSERT, so every case runs and each failing one is named.
  for (const Case& c : cases) EXPECT_EQ(ClipboardKeyword(c.copied), c.keyword) << c.name;
}

}  // namespace
