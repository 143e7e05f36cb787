/*
 * Table-driven checks of the header and cookie text helpers: each row pairs input text with the
 * exact expected output, and its name is streamed into the failure message so a broken row can be
 * found. MergeCookies is also checked for what it leaves in both arguments, because it rewrites
 * them in place.
 */
#include <gtest/gtest.h>

#include "http/HeaderText.h"
#include "support/Gbk.h"

namespace {

// Names are capitalised at the start of each line and after each dash, up to the colon only. Lines
// with no colon, the status line among them, disappear, and the remaining lines are rejoined with
// CR LF and no final break.
TEST(HeaderText, NormalizeHeaderNames) {
  const struct {
    const char* name;
    Text block, expected;
  } cases[] = {
      {"status and empty lines dropped, names capitalised",
       "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\n\r\nset-cookie: a=1",
       "Content-Type: text/html\r\nSet-Cookie: a=1"},
      {"empty block", "", ""},
      {"no colon anywhere", "HTTP/1.1 200 OK\r\nnothing here\r\n", ""},
      {"nothing is lower-cased", "x-REQUESTED-with: XMLHttpRequest",
       "X-REQUESTED-With: XMLHttpRequest"},
      {"a trailing dash stays", "x-: 1", "X-: 1"},
      {"rest of the line untouched, colons and all", "host:a-b:8080\r\nk:v",
       "Host:a-b:8080\r\nK:v"},
      {"final line break not kept", "accept: */*\r\n", "Accept: */*"},
      // 乤 is 81 61: its second byte looks like "a" after a "-" but is part of
      // the character.
      {"second byte of a character untouched", G("x-乤-b: 1"), G("X-乤-B: 1")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeHeaderNames(c.block), c.expected) << c.name;
  }
}

// The lookup needs the exact name followed by a colon and a space. That is why "Connection:close"
// yields nothing. In "Via: Via: a" the result is "a", not "Via: a".
TEST(HeaderText, GetHeaderValue) {
  const struct {
    const char* name;
    Text block, header, expected;
  } cases[] = {
      {"found", "Host: x\r\nConnection: keep-alive", "Connection", "keep-alive"},
      {"name is case-sensitive", "connection: keep-alive", "Connection", ""},
      {"first prefix match decides", "Connection-Extra: x\r\nConnection: close", "Connection", ""},
      {"no such header", "Host: x", "Connection", ""},
      {"no space after the colon", "Connection:close", "Connection", ""},
      {"value holding the delimiter again", "Via: Via: a", "Via", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetHeaderValue(c.block, c.header), c.expected) << c.name;
  }
}

// Each row works on copies, since MergeCookies trims both arguments and overwrites the first with
// the merged list. newAfter is the second argument after the call: trimmed, but still holding its
// repeats, as in "c=1; c=1; d=2".
TEST(HeaderText, MergeCookies) {
  const struct {
    const char* name;
    Text cookies, newCookies, expected, newAfter;
  } cases[] = {
      {"new first, then old names the new lack", "a=1; b=2", "b=3; c=4", "b=3; c=4; a=1",
       "b=3; c=4"},
      {"deleted cookie drops the old and itself", "a=1; b=2", "b=deleted", "a=1", "b=deleted"},
      {"final semicolon makes no item", "a=1;", "", "a=1", ""},
      {"both empty", "", "", "", ""},
      {"exact repeats removed", "x=1; x=1", "", "x=1", ""},
      {"first old item of a name wins", "x=1; x=2", "", "x=1", ""},
      {"both trimmed in place", "  a=1 ", " b=2  ", "b=2; a=1", "b=2"},
      {"old deleted item left out too", "a=deleted; b=1", "", "b=1", ""},
      {"names compared exactly", "A=1", "a=2", "a=2; A=1", "a=2"},
      {"item without equals is its own name", "flag; a=1", "flag", "flag; a=1", "flag"},
      {"new repeats removed", "", "c=1; c=1; d=2", "c=1; d=2", "c=1; c=1; d=2"},
      {"Chinese values kept", G("名=值"), G("新=甲"), G("新=甲; 名=值"), G("新=甲")},
  };
  for (const auto& c : cases) {
    Text cookies = c.cookies;
    Text newCookies = c.newCookies;
    EXPECT_EQ(MergeCookies(cookies, newCookies), c.expected) << c.name;
    EXPECT_EQ(cookies, c.expected) << c.name;
    EXPECT_EQ(newCookies, c.newAfter) << c.name;
  }
}

// CookieName trims the part before the first '=', so " sid = 1" gives "sid". IndexOfText is
// 1-based, compares whole items exactly, returns the first match, and gives -1 when nothing
// matches: "c" is the third item, so 3.
TEST(HeaderText, CookieItems) {
  EXPECT_EQ(CookieName(" sid = 1"), "sid");
  EXPECT_EQ(CookieName("flag"), "flag");
  EXPECT_EQ(CookieName("a=b=c"), "a");
  const std::vector<Text> list = {"a=1", " b =2", "c"};
  EXPECT_TRUE(CookieListHasName(list, "b"));
  EXPECT_TRUE(CookieListHasName(list, "c"));
  EXPECT_FALSE(CookieListHasName(list, "B"));
  EXPECT_FALSE(CookieListHasName({}, ""));
  EXPECT_EQ(IndexOfText(list, "c"), 3);
  EXPECT_EQ(IndexOfText(list, "b =2"), -1);
  EXPECT_EQ(IndexOfText({"x", "x"}, "x"), 1);
}

// With split true the text is cut at the delimiter. With split false each character is an item, a
// multi-byte character or CR LF counting as one. In "a;;b;" split at ";" the items are a, empty,
// b, empty; the second empty one is a repeat, so "a;;b" remains.
TEST(HeaderText, JoinDistinct) {
  const struct {
    const char* name;
    Text text, delimiter;
    bool split;
    Text expected;
  } cases[] = {
      {"repeats removed, order kept", "b; a; b; c; a", "; ", true, "b; a; c"},
      {"empty text", "", "; ", true, ""},
      {"empty items count as items", "a;;b;", ";", true, "a;;b"},
      {"characters", G("中a中b a"), ",", false, G("中,a,b, ")},
      {"CR LF is one character", "x\r\nx\r\n", "|", false, "x|\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinDistinct(c.text, c.delimiter, c.split), c.expected) << c.name;
  }
}

}  // namespace
