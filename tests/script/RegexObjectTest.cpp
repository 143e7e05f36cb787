#include <gtest/gtest.h>

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "script/RegexObject.h"
#include "support/Gbk.h"

namespace {

// What the script engine's own RegExp makes of a case: the reference the
// object's dialect is held to.
struct ScriptResult {
  bool valid = false;
  struct Match {
    std::string text;                 // UTF-8
    int index = 0;                    // UTF-16 units
    std::vector<std::string> groups;  // "" for a group that did not take part
    std::vector<bool> took;
  };
  std::vector<Match> matches;
  std::vector<std::string> matchTexts;  // from String.prototype.match
  std::string replaced;
};

class ScriptReference {
 public:
  ScriptReference() {
    run_ = engine_.evaluate(R"((function (p, f, s, r) {
      var re;
      try { re = new RegExp(p, f); } catch (e) { return null; }
      var out = { matches: [], texts: [], replaced: s.replace(new RegExp(p, f), r) };
      var m;
      if (f.indexOf('g') >= 0) {
        while ((m = re.exec(s)) !== null) {
          out.matches.push(m);
          if (m[0].length === 0) re.lastIndex++;
        }
        out.texts = s.match(new RegExp(p, f)) || [];
      } else if ((m = re.exec(s)) !== null) {
        out.matches.push(m);
        out.texts = [m[0]];
      }
      return out;
    }))");
  }

  ScriptResult Run(const std::string& pattern, const std::string& flags, const std::string& subject,
                   const std::string& replacement) {
    const QJSValue out =
        run_.call({QString::fromStdString(pattern), QString::fromStdString(flags),
                   QString::fromStdString(subject), QString::fromStdString(replacement)});
    ScriptResult result;
    if (out.isError() || out.isNull()) return result;
    result.valid = true;
    result.replaced = out.property("replaced").toString().toStdString();
    const QJSValue matches = out.property("matches");
    for (int i = 0; i < matches.property("length").toInt(); ++i) {
      const QJSValue m = matches.property(i);
      ScriptResult::Match match;
      match.text = m.property(0).toString().toStdString();
      match.index = m.property("index").toInt();
      for (int g = 1; g < m.property("length").toInt(); ++g) {
        const QJSValue group = m.property(g);
        match.took.push_back(!group.isUndefined());
        match.groups.push_back(group.isUndefined() ? "" : group.toString().toStdString());
      }
      result.matches.push_back(match);
    }
    const QJSValue texts = out.property("texts");
    for (int i = 0; i < texts.property("length").toInt(); ++i) {
      result.matchTexts.push_back(texts.property(i).toString().toStdString());
    }
    return result;
  }

 private:
  QJSEngine engine_;
  QJSValue run_;
};

// Byte offset in the GBK form of `subject` of UTF-16 index `index`.
int GbkOffset(const std::string& subject, int index) {
  return static_cast<int>(QStringToGbk(QString::fromStdString(subject).left(index)).size());
}

struct DialectCase {
  const char* pattern;
  const char* flags;  // script flags: i, m and g stand for the three options
  const char* subject;
  const char* replacement;
  // The standard's result where the reference engine's replace loop meets an
  // empty match twice (its own exec loop, which the matches are compared
  // with, does not).
  const char* replaced = nullptr;
};

// Every text here is GBK-representable, as the object's texts always are.
const DialectCase kDialectCases[] = {
    // Quantifiers, greedy and lazy.
    {"a+?", "g", "aaa", "<$&>"},
    {"<.+?>", "g", "<b>x</b>", "[$&]"},
    {"<.+>", "g", "<b>x</b>", "[$&]"},
    {"x{2}", "g", "xxxxx", "-"},
    {"x{1,2}?", "g", "xxx", "-"},
    {"x{2,}", "g", "x xx xxx", "-"},
    {"(?:ab)+", "g", "ababa ab", "-"},
    // Class escapes: \w and \d are ASCII only, \s holds the Unicode spaces.
    {"\\w+", "g", "hello, 世界 foo_bar9 café", "($&)"},
    {"\\W+", "g", "hello, 世界 foo_bar9", "($&)"},
    {"\\d+", "g", "1２3 ４56", "#"},
    {"\\s+", "g", "a \t　b\fc", "_"},
    {"\\S+", "g", "a 　bb\tc", "<$&>"},
    {"[\\s]", "g", "a　b c", "_"},
    {"[^\\s]+", "g", "a　bc d", "<$&>"},
    {"[\\S]+", "g", "ab　cd e", "<$&>"},
    {"[^\\S]", "g", "a　b c", "_"},
    {"[\\w.]+@[\\w.]+", "g", "mail: a.b@c.org, x@y", "<$&>"},
    {"\\bis\\b", "g", "this is his island", "IS"},
    {"\\Bis", "g", "this is his island", "IS"},
    // The dot and the line ends.
    {"a.c", "g", "a\nc a\rc abc a中c", "-"},
    {".+", "g", "one\r\ntwo\nthree", "<$&>"},
    {"^\\w+", "gm", "one\r\ntwo\nthree\rfour", "<$&>"},
    {"\\w+$", "gm", "one\r\ntwo\nthree\rfour", "<$&>"},
    {"^\\w+", "g", "one\r\ntwo", "<$&>"},
    {"\\w+$", "g", "one\ntwo\n", "<$&>"},
    {"$", "g", "a\n", "X", "a\nX"},
    {"^", "gm", "a\r\nb\n", ">", ">a\r>\n>b\n>"},
    {"^$", "gm", "a\n\nb\r\n", "E", "a\nE\nb\rE\nE"},
    {"^b", "g", "ab", "-"},
    // Letter case.
    {"ABC", "gi", "abc ABC aBc", "x"},
    {"ABC", "g", "abc ABC", "x"},
    {"[a-c]+", "gi", "ABCabcD", "x"},
    {"αβ", "gi", "ΑΒ αβ", "x"},
    {"д", "gi", "Д д", "x"},
    {"\\u212a", "gi", "kK", "x"},
    {"[\\u017f]", "gi", "sS", "x"},
    {"[^\\u017f]", "gi", "s", "x"},
    {"[\\u0100-\\u2200]", "gi", "sk", "x"},
    {"\\W", "gi", "kK!", "x"},
    {"[\\W]", "gi", "kK!", "x"},
    {"(a)\\1", "gi", "aA", "x"},
    // Character escapes.
    {"\\u0041\\x42", "g", "AB", "x"},
    {"\\x4", "g", "x4", "-"},
    {"\\u12", "g", "u12", "-"},
    {"\\u{2}", "g", "uu", "-"},
    {"\\cJ", "g", "a\nb", "-"},
    {"a\\c", "g", "a\\c", "-"},
    {"[\\cJ]", "g", "a\nb", "-"},
    {"\\101\\60", "g", "A0", "-"},
    {"\\400", "g", " 0", "-"},
    {"\\8", "g", "8", "-"},
    {"[\\8\\1]", "g", "8\x01", "-"},
    {"[\\b]", "g", "a\bb", "-"},
    {"[\\B]", "g", "aB", "-"},
    {"\\/", "g", "a/b", "-"},
    {"\\e\\a\\z", "g", "eaz", "-"},
    {"\\k", "g", "k", "-"},
    {"\\v", "g", "\v\n", "-"},
    {"\\ud800", "g", "a", "-"},
    // Back references, including to groups that did not take part.
    {"(a)\\1", "g", "aa a", "-"},
    {"(a)\\10", "g", "a\b a0", "-"},
    {"\\1(a)", "g", "a", "-"},
    {"(a)|\\1b", "g", "b ab", "-"},
    {"(a)?b\\1", "g", "b aba", "[$1]"},
    {"(?<y>\\d)\\k<y>", "g", "11 12", "-"},
    {"(?<y>\\d)(\\d)", "g", "12", "$2$1"},
    // Classes.
    {"[\\d-z]", "g", "-5z a", "."},
    {"[a-\\s]", "g", "a- b", "."},
    {"[\\x41-\\x43]+", "g", "ABCD", "."},
    {"[-a]", "g", "a-b", "."},
    {"[a-]", "g", "a-b", "."},
    {"[--/]", "g", "+-./", "."},
    {"[]", "g", "a", "."},
    {"[^]", "g", "a\nb", "."},
    {"[^a-c中]", "g", "ab中d文", "."},
    {"[[:alpha:]]", "g", "a:[]", "."},
    {"[^]]", "g", "a]", "."},
    // Braces and brackets that are no quantifier or class.
    {"a]", "g", "a]", "-"},
    {"}", "g", "}", "-"},
    {"a{", "g", "a{", "-"},
    {"a{1", "g", "a{1", "-"},
    {"a{,2}", "g", "a{,2}", "-"},
    {"a{1,x}", "g", "a{1,x}", "-"},
    // Groups and lookahead.
    {"(?=a)\\w", "g", "ab", "-"},
    {"(?!a)\\w", "g", "ab", "-"},
    {"a(?=b)", "g", "ab ac", "-"},
    {"(?=a)*", "g", "a", "-"},
    {"(x)?y", "g", "y xy", "[$1]"},
    {"(a)|(b)", "g", "ab", "[$1|$2]"},
    // Empty matches move on by one unit.
    {"x*", "g", "axb", "-"},
    {"(?:)|a", "g", "a", "-"},
    {"", "g", "ab", "-"},
    {"a*?", "g", "aa", "-"},
    {"\\b", "g", "ab cd", "|", "|ab| |cd|"},
    // Only the first match without the global option.
    {"a", "", "aaa", "b"},
    {"(\\w)(\\w)", "", "ab cd", "$2$1"},
    {"z", "", "aaa", "b"},
    // Replacement expansion.
    {"(a)(b)?", "g", "xaby a", "[$1|$2|$&|$`|$'|$$|$0|$00|$01|$10|$3|$x|$]"},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "", "abcdefghijk", "[$10|$11|$12|$011|$1a|$99]"},
    {"(?<n>a)", "g", "aa", "[$<n>]"},
    {"中(文)", "g", "中文 中文", "$1"},
    {"b", "g", "abc", "$`$'"},
    // Chinese text.
    {"[\\u4e00-\\u9fa5]+", "g", "abc中文def测试", "<$&>"},
    {"文.", "g", "中文字文\n", "<$&>"},
    // Invalid in the dialect.
    {"(", "g", "a", ""},
    {")", "g", "a", ""},
    {"[a", "g", "a", ""},
    {"a**", "g", "a", ""},
    {"a++", "g", "a", ""},
    {"a???", "g", "a", ""},
    {"*a", "g", "a", ""},
    {"a|*", "g", "a", ""},
    {"{1}", "g", "a", ""},
    {"x{1}{2}", "g", "x", ""},
    {"a{2,1}", "g", "a", ""},
    {"^*", "g", "a", ""},
    {"$+", "g", "a", ""},
    {"\\b*", "g", "a", ""},
    {"\\", "g", "a", ""},
    {"[z-a]", "g", "a", ""},
    {"(?<=a)b", "g", "ab", ""},
    {"(?<!a)b", "g", "ab", ""},
    {"(?i)a", "g", "a", ""},
    {"(?P<a>x)", "g", "x", ""},
    {"(?>a)", "g", "a", ""},
    {"a(?#c)", "g", "a", ""},
    {"(?<1a>x)", "g", "x", ""},
    {"(?<a>x)(?<a>y)", "g", "xy", ""},
};

TEST(RegexObject, DialectFollowsScriptRegExp) {
  ScriptReference reference;
  for (const DialectCase& c : kDialectCases) {
    const std::string flags = c.flags;
    const bool ignoreCase = flags.find('i') != std::string::npos;
    const bool multiline = flags.find('m') != std::string::npos;
    const bool global = flags.find('g') != std::string::npos;
    SCOPED_TRACE(std::string("/") + c.pattern + "/" + flags + " over \"" + c.subject + "\"");

    const ScriptResult expected = reference.Run(c.pattern, flags, c.subject, c.replacement);
    RegexObject regex;
    const bool created = regex.Create(G(c.pattern), G(c.subject), !ignoreCase, multiline, global);
    ASSERT_EQ(created, expected.valid);
    if (!created) {
      EXPECT_EQ(regex.GetMatchCount(), 0);
      EXPECT_EQ(regex.Replace(G(c.replacement)), "");
      continue;
    }

    EXPECT_EQ(U(regex.Replace(G(c.replacement))), c.replaced ? c.replaced : expected.replaced);
    ASSERT_EQ(regex.GetMatchCount(), static_cast<int>(expected.matches.size()));
    ASSERT_EQ(expected.matchTexts.size(), expected.matches.size());
    EXPECT_EQ(regex.GetSubMatchCount(),
              expected.matches.empty() ? 0 : static_cast<int>(expected.matches[0].groups.size()));
    for (std::size_t m = 0; m < expected.matches.size(); ++m) {
      const auto& match = expected.matches[m];
      const int index = static_cast<int>(m + 1);
      int position = -99;
      EXPECT_EQ(U(regex.GetMatchText(index, &position)), match.text) << "match " << index;
      EXPECT_EQ(match.text, expected.matchTexts[m]);
      EXPECT_EQ(position, GbkOffset(c.subject, match.index)) << "match " << index;
      for (std::size_t g = 0; g < match.groups.size(); ++g) {
        const int sub = static_cast<int>(g + 1);
        int groupPosition = -99;
        EXPECT_EQ(U(regex.GetSubMatchText(index, sub, &groupPosition)), match.groups[g])
            << "match " << index << " group " << sub;
        // A group that took no part lies where the search for the empty text
        // from the match's start finds it: at the match's own place.
        if (!match.took[g]) {
          EXPECT_EQ(groupPosition, position) << "match " << index << " group " << sub;
        }
      }
    }
  }
}

TEST(RegexObject, DefaultOptionsIgnoreCaseMatchEveryLineAndFindAll) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("^b\\w$", "x\nbc\nBD\nbee"));
  ASSERT_EQ(regex.GetMatchCount(), 2);
  EXPECT_EQ(regex.GetMatchText(1), "bc");
  EXPECT_EQ(regex.GetMatchText(2), "BD");
  EXPECT_EQ(regex.Replace("-"), "x\n-\n-\nbee");

  ASSERT_TRUE(regex.Create("^b\\w$", "x\nbc\nBD\nbee", true, false, false));
  EXPECT_EQ(regex.GetMatchCount(), 0);
}

TEST(RegexObject, EmptyAnswersWithoutAMatch) {
  RegexObject regex;
  EXPECT_EQ(regex.GetPattern(), "");
  EXPECT_EQ(regex.GetMatchCount(), 0);
  EXPECT_EQ(regex.GetSubMatchCount(), 0);
  EXPECT_EQ(regex.Replace("x"), "");
  int position = 0;
  EXPECT_EQ(regex.GetMatchText(1, &position), "");
  EXPECT_EQ(position, -2);

  ASSERT_TRUE(regex.Create("(z)(y)", "abc"));
  EXPECT_EQ(regex.GetMatchCount(), 0);
  EXPECT_EQ(regex.GetSubMatchCount(), 0);
  EXPECT_EQ(regex.GetSubMatchText(1, 1), "");
  EXPECT_EQ(regex.Replace("x"), "abc");

  // Indices are 1-based: 0 and past the end read as nothing.
  ASSERT_TRUE(regex.Create("(a)", "a a"));
  EXPECT_EQ(regex.GetMatchText(0, &position), "");
  EXPECT_EQ(position, -2);
  EXPECT_EQ(regex.GetMatchText(3), "");
  EXPECT_EQ(regex.GetSubMatchText(1, 0), "");
  EXPECT_EQ(regex.GetSubMatchText(1, 2), "");
  EXPECT_EQ(regex.GetSubMatchText(2, 1), "a");
}

TEST(RegexObject, InvalidPatternLeavesNothingToRead) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(a)", "a"));
  EXPECT_FALSE(regex.Create("(a", "a"));
  EXPECT_EQ(regex.GetMatchCount(), 0);
  EXPECT_EQ(regex.GetSubMatchCount(), 0);
  EXPECT_EQ(regex.GetMatchText(1), "");
  EXPECT_EQ(regex.Replace("x"), "");
  // The engine keeps the pattern it was given.
  EXPECT_EQ(regex.GetPattern(), "(a");
  // A reference to a name no group has is an error, as the standard says.
  EXPECT_FALSE(regex.Create("(?<a>x)\\k<b>", "xx"));
}

TEST(RegexObject, QuoteMarkerExpansion) {
  const Text subject = "<a id=\"x1\">";
  RegexObject regex;
  ASSERT_TRUE(regex.Create(G("id=#引号(\\w+)#引号"), subject, false, true, true, true));
  EXPECT_EQ(regex.GetPattern(), "id=\"(\\w+)\"");
  EXPECT_EQ(regex.GetSubMatchText(1, 1), "x1");

  ASSERT_TRUE(regex.Create(G("id=#引号(\\w+)#引号"), subject));
  EXPECT_EQ(regex.GetPattern(), G("id=#引号(\\w+)#引号"));
  EXPECT_EQ(regex.GetMatchCount(), 0);
}

TEST(RegexObject, ReplaceWithoutGlobalReplacesTheFirstOnly) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(\\d+)", "1 22 333", false, true, false));
  EXPECT_EQ(regex.GetMatchCount(), 1);
  EXPECT_EQ(regex.Replace("<$1>"), "<1> 22 333");
  EXPECT_EQ(regex.Replace(), " 22 333");
  ASSERT_TRUE(regex.Create("(\\d+)", "1 22 333"));
  EXPECT_EQ(regex.Replace("<$1>"), "<1> <22> <333>");
}

TEST(RegexObject, PositionsAreByteOffsetsInTheSubject) {
  RegexObject regex;
  int position = -99;

  // Two Chinese characters take four bytes before the letters.
  ASSERT_TRUE(regex.Create("[a-z]+", G("中文abc")));
  EXPECT_EQ(regex.GetMatchText(1, &position), "abc");
  EXPECT_EQ(position, 4);

  // The second of two equal texts lies at its own place, not at the first.
  ASSERT_TRUE(regex.Create("a", G("aa中a")));
  ASSERT_EQ(regex.GetMatchCount(), 3);
  const int expected[] = {0, 1, 4};
  for (int m = 1; m <= 3; ++m) {
    EXPECT_EQ(regex.GetMatchText(m, &position), "a");
    EXPECT_EQ(position, expected[m - 1]) << m;
  }

  // Groups: their own place; the match's for a group that did not take part.
  ASSERT_TRUE(regex.Create("(x)?(b)(b)", G("字bb")));
  EXPECT_EQ(regex.GetSubMatchText(1, 1, &position), "");
  EXPECT_EQ(position, 2);
  EXPECT_EQ(regex.GetSubMatchText(1, 2, &position), "b");
  EXPECT_EQ(position, 2);
  EXPECT_EQ(regex.GetSubMatchText(1, 3, &position), "b");
  EXPECT_EQ(position, 3);

  // An empty match lies where it was found.
  ASSERT_TRUE(regex.Create("$", G("中文")));
  EXPECT_EQ(regex.GetMatchText(1, &position), "");
  EXPECT_EQ(position, 4);

  // Found regardless of case when case is ignored.
  ASSERT_TRUE(regex.Create("B", G("aB中b")));
  EXPECT_EQ(regex.GetMatchText(2, &position), "b");
  EXPECT_EQ(position, 4);
}

TEST(RegexObject, CharsetOfAnHtmlHead) {
  const Text pattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
  const struct {
    const char* name;
    const char* head;
    const char* charset;  // "" when nothing matches
  } cases[] = {
      {"http-equiv, no quote before the name",
       "<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n",
       "utf-8"},
      {"quote before the name", "<head><meta charset=\"utf-8\"><title>x</title>", "utf-8"},
      {"single quote, capitals", "<HEAD><META CHARSET='UTF-8'>", "UTF-8"},
      {"no quote at all", "<meta charset=utf-8>", "utf-8"},
      {"GBK page", "<meta http-equiv=Content-Type content=\"text/html; charset=gbk\" />", "gbk"},
      {"declaration on a later line",
       "<meta http-equiv=\"Content-Type\"\r\n content=\"text/html; charset=utf-8\">", ""},
      {"declaration after a line feed", "<meta\ncharset=\"utf-8\">", ""},
      {"no meta element", "<head><title>charset=utf-8</title>", ""},
  };
  for (const auto& c : cases) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create(pattern, c.head)) << c.name;
    EXPECT_EQ(regex.GetSubMatchText(1, 1), c.charset) << c.name;
    EXPECT_EQ(regex.GetMatchCount(), *c.charset ? 1 : 0) << c.name;
  }
}

TEST(RegexObject, GbkTextsPassThroughUnchanged) {
  RegexObject regex;
  const Text subject = G("题目：“中文”，答案：Ａ　选项；");
  ASSERT_TRUE(regex.Create(G("答案：(.)"), subject));
  EXPECT_EQ(regex.GetSubMatchText(1, 1), G("Ａ"));
  EXPECT_EQ(regex.Replace(G("【$1】")), G("题目：“中文”，【Ａ】　选项；"));
  ASSERT_TRUE(regex.Create(G("“(.+?)”"), subject));
  EXPECT_EQ(regex.GetMatchText(1), G("“中文”"));
}

TEST(RegexObject, CopiesShareTheMatches) {
  RegexObject original;
  ASSERT_TRUE(original.Create("(\\w)\\w", "ab cd"));
  RegexObject copy(original);
  EXPECT_EQ(copy.GetMatchCount(), 2);
  EXPECT_EQ(copy.GetSubMatchText(2, 1), "c");
  EXPECT_EQ(copy.GetPattern(), "(\\w)\\w");
  EXPECT_EQ(copy.Replace("$1"), "a c");

  // A new run on the original leaves the copy with the old one.
  ASSERT_TRUE(original.Create("x", "xyz"));
  EXPECT_EQ(original.GetMatchCount(), 1);
  EXPECT_EQ(copy.GetMatchCount(), 2);
  EXPECT_EQ(copy.Replace("$1"), "a c");

  RegexObject assigned;
  assigned = original;
  EXPECT_EQ(assigned.Replace("-"), "-yz");
  int position = 0;
  EXPECT_EQ(assigned.GetMatchText(1, &position), "x");
  EXPECT_EQ(position, 0);
  original.Nothing();
  EXPECT_EQ(original.GetMatchCount(), 1);
}

// ------------------------------------------------------------ another engine

// The answers of another JavaScript engine (node's RegExp) on the same
// pattern, subject and flags, kept beside the tests (reference/regex.json,
// written by reference/generate.js).
std::vector<QJsonObject> ReferenceCases(const QString& about) {
  QFile file(QStringLiteral(ZHILAN_SCRIPT_REFERENCE "/regex.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no reference answers";
  std::vector<QJsonObject> cases;
  for (const QJsonValue& c : QJsonDocument::fromJson(file.readAll()).array()) {
    if (c["about"].toString() == about) cases.push_back(c.toObject());
  }
  EXPECT_FALSE(cases.empty());
  return cases;
}

std::string Shown(const QString& s) {
  const std::string utf8 = s.toStdString();
  return utf8.size() > 36 ? utf8.substr(0, 16) + "..." + utf8.substr(utf8.size() - 16) : utf8;
}

// What the other engine found: each match's text and place (GBK bytes).
std::string EngineMatches(const QJsonObject& c) {
  const std::string subject = c["subject"].toString().toStdString();
  std::string out;
  for (const QJsonValue& m : c["matches"].toArray()) {
    out += "\"" + m["text"].toString().toStdString() + "\"@" +
           std::to_string(GbkOffset(subject, m["index"].toInt())) + " ";
  }
  return out.empty() ? "no match" : out;
}

std::string ObjectMatches(const RegexObject& regex, bool created) {
  if (!created) return "failed run (Create false)";
  std::string out;
  for (int m = 1; m <= regex.GetMatchCount(); ++m) {
    int position = -99;
    const std::string text = U(regex.GetMatchText(m, &position));
    out += "\"" + text + "\"@" + std::to_string(position) + " ";
  }
  return out.empty() ? "no match" : out;
}

// A pattern that backtracks heavily over a short subject
// stops at PCRE2's match limit; that must not read as "no match". The object
// gives the run the time the script engine would take (up to its run limit):
// the answer is the other engine's. A run beyond the limit is a failed run.
TEST(RegexObject, HeavyBacktrackingAnswersAsAnotherEngine) {
  for (const QJsonObject& c : ReferenceCases("backtracking")) {
    const std::string pattern = c["pattern"].toString().toStdString();
    const std::string flags = c["flags"].toString().toStdString();
    const std::string subject = c["subject"].toString().toStdString();
    const bool limited = c.contains("limitMs");
    SCOPED_TRACE("/" + pattern + "/" + flags + " over " + Shown(c["subject"].toString()));
    RegexObject regex =
        limited ? RegexObject(std::chrono::milliseconds(c["limitMs"].toInt())) : RegexObject();
    const bool created = regex.Create(G(pattern), G(subject), flags.find('i') == std::string::npos,
                                      flags.find('m') != std::string::npos,
                                      flags.find('g') != std::string::npos);
    std::cout << "  /" << pattern << "/" << flags << " over " << Shown(c["subject"].toString())
              << (limited ? " (run limit " + std::to_string(c["limitMs"].toInt()) + " ms)" : "")
              << "\n    other engine: " << EngineMatches(c)
              << "\n    object:       " << ObjectMatches(regex, created) << "\n";
    if (limited) {
      // Cut short: a failed run, never a run that found nothing.
      EXPECT_FALSE(created);
      EXPECT_EQ(regex.GetMatchCount(), 0);
      continue;
    }
    ASSERT_TRUE(created);
    const QJsonArray matches = c["matches"].toArray();
    ASSERT_EQ(regex.GetMatchCount(), matches.size());
    for (int m = 0; m < matches.size(); ++m) {
      int position = -99;
      EXPECT_EQ(U(regex.GetMatchText(m + 1, &position)),
                matches[m]["text"].toString().toStdString());
      EXPECT_EQ(position, GbkOffset(subject, matches[m]["index"].toInt()));
      const QJsonArray groups = matches[m]["groups"].toArray();
      for (int g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(U(regex.GetSubMatchText(m + 1, g + 1)), groups[g].toString().toStdString());
      }
    }
  }
}

// A group that took no part in the match (the other engine's undefined) has
// the empty text, and the place a search for the empty text from the match's
// start gives: the match's own place. It was -2, as for a text not found.
TEST(RegexObject, AGroupThatTookNoPartLiesAtTheMatch) {
  for (const QJsonObject& c : ReferenceCases("group")) {
    const std::string pattern = c["pattern"].toString().toStdString();
    const std::string flags = c["flags"].toString().toStdString();
    const std::string subject = c["subject"].toString().toStdString();
    SCOPED_TRACE("/" + pattern + "/" + flags + " over \"" + subject + "\"");
    RegexObject regex;
    ASSERT_TRUE(regex.Create(G(pattern), G(subject), flags.find('i') == std::string::npos,
                             flags.find('m') != std::string::npos,
                             flags.find('g') != std::string::npos));
    const QJsonArray matches = c["matches"].toArray();
    ASSERT_EQ(regex.GetMatchCount(), matches.size());
    for (int m = 0; m < matches.size(); ++m) {
      const int matchAt = GbkOffset(subject, matches[m]["index"].toInt());
      const QJsonArray groups = matches[m]["groups"].toArray();
      for (int g = 0; g < groups.size(); ++g) {
        int position = -99;
        const Text text = regex.GetSubMatchText(m + 1, g + 1, &position);
        std::cout << "  /" << pattern << "/" << flags << " over \"" << subject << "\" match "
                  << m + 1 << " group " << g + 1 << "\n    other engine: "
                  << (groups[g].isNull() ? "undefined"
                                         : "\"" + groups[g].toString().toStdString() + "\"")
                  << ", match at byte " << matchAt << "\n    object:       \"" << U(text)
                  << "\" at " << position << (groups[g].isNull() ? " (was -2)" : "") << "\n";
        if (groups[g].isNull()) {
          EXPECT_EQ(text, "");
          EXPECT_EQ(position, matchAt);
        } else {
          EXPECT_EQ(U(text), groups[g].toString().toStdString());
        }
      }
    }
  }
}

TEST(RegexObject, RunawayPatternIsAFailedRun) {
  // Backtracking that would never end is cut off by the run limit, and that
  // reads as a failed run, not as one that found nothing.
  using namespace std::chrono_literals;
  RegexObject regex(300ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(regex.Create("(?:(x+x+)+)(?!x)[^x]", Text(5000, 'x')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(regex.GetMatchCount(), 0);
  EXPECT_EQ(regex.GetMatchText(1), "");
  EXPECT_EQ(regex.Replace("-"), "");
  EXPECT_EQ(regex.GetPattern(), "(?:(x+x+)+)(?!x)[^x]");
  // The object runs on: the next Create is a run of its own.
  EXPECT_TRUE(regex.Create("x+", "axxb"));
  EXPECT_EQ(regex.GetMatchText(1), "xx");
}

}  // namespace
