// Cutting texts at delimiters, as header lines and JSON paths are cut.
#include <gtest/gtest.h>

#include "support/Gbk.h"
#include "text/TextCut.h"

namespace {

// The start and ignoreCase fields are passed straight to the function under test. An empty
// expected text means that no cut was found.
struct CutCase {
  const char* name;
  Text text, delimiter;
  int start;
  bool ignoreCase;
  Text expected;
};

// Start 0 cuts after the last delimiter that does not end on the last byte. Start -n cuts after
// the first delimiter at or after byte n. Start n cuts after the last delimiter lying wholly
// within the first length-n-1 bytes. For "a;b;c;d" with start 2 that is 7-2-1 = 4 bytes, whose
// last ";" is byte 4, leaving "c;d".
TEST(TextCut, TextRightOf) {
  const CutCase cases[] = {
      {"after the last occurrence", "a;b;c", ";", 0, false, "c"},
      {"one ending on the last byte is skipped", "a;b;", ";", 0, false, "b;"},
      {"only one, on the last byte", "abc;", ";", 0, false, ""},
      {"start -1: after the first", "a;b;c", ";", -1, false, "b;c"},
      {"start -n: first at or after n", "a;b;c;d", ";", -3, false, "c;d"},
      {"start n: last within the first length-n-1 bytes", "a;b;c;d", ";", 2, false, "c;d"},
      {"not found", "abc", ";", 0, false, ""},
      {"case-insensitive", "xSEPy", "sep", -1, true, "y"},
      {"case-sensitive by default", "xSEPy", "sep", -1, false, ""},
      {"never inside a character", G("中文x"), "\xD0\xCE", -1, false, ""},
      {"Chinese delimiter", G("甲：乙：丙"), G("："), 0, false, G("丙")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextRightOf(c.text, c.delimiter, c.start, c.ignoreCase), c.expected) << c.name;
  }
}

// LeftOf reads start the other way round. Start -n looks in the first length-n-1 bytes, so for
// "a;b;c;d" with -2 that is 4 bytes, cutting before byte 4 and giving "a;b". Start n cuts before
// the first delimiter at or after byte n.
TEST(TextCut, TextLeftOf) {
  const CutCase cases[] = {
      {"before the first", "a: b: c", ": ", 0, false, "a"},
      {"start -1: before the last", "a: b: c", ": ", -1, false, "a: b"},
      {"start -1 skips one ending on the last byte", "a;b;", ";", -1, false, "a"},
      {"start -n: last within the first length-n-1 bytes", "a;b;c;d", ";", -2, false, "a;b"},
      {"start n: first at or after n", "a;b;c", ";", 3, false, "a;b"},
      {"not found", "abc", ";", 0, false, ""},
      {"at the very start", ";abc", ";", 0, false, ""},
      {"case-insensitive", "abcXd", "x", 0, true, "abc"},
      {"Chinese text", G("问题：答案"), G("："), 0, false, G("问题")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextLeftOf(c.text, c.delimiter, c.start, c.ignoreCase), c.expected) << c.name;
  }
}

TEST(TextCut, TextBetween) {
  // The cases take two delimiters, so they need their own struct rather than CutCase.
  const struct {
    const char* name;
    Text text, left, right;
    int start;
    bool ignoreCase;
    Text expected;
  } cases[] = {
      {"leading space stays", "Set-Cookie: sid=1; path=/", "Set-Cookie:", ";", 0, false, " sid=1"},
      {"right missing after the left", "a;b Set-Cookie: x", "Set-Cookie:", ";", 0, false, ""},
      {"left missing", "abc", "<", ">", 0, false, ""},
      {"right follows at once", "<>", "<", ">", 0, false, ""},
      {"quote marker in the left delimiter", "{\"id\":42,\"n\":1}", G("#引号id#引号:"), ",", 0,
       false, "42"},
      {"quote marker in both", "x=\"v\"", G("#引号"), G("#引号"), 0, false, "v"},
      {"from a later start", "<a><b>", "<", ">", 2, false, "b"},
      {"case-insensitive", "<TITLE>t</TITLE>", "<title>", "</title>", 0, true, "t"},
      {"Chinese text", G("【答案】甲【完】"), G("【答案】"), G("【"), 0, false, G("甲")},
      {"marker without expansion needed", G("#引号x"), "#", "x", 0, false, G("引号")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected) << c.name;
  }
}

}  // namespace
