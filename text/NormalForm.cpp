#include "text/NormalForm.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "text/GbkCodec.h"
#include "text/TextRules.h"

namespace text {

namespace {

// A character of the text as the rules read it: its bytes and its code, a
// full-width form already its ASCII code. A lone byte of 0x80 or more at the
// very end (a cut text) has a code below 0x100 that is no ASCII.
struct Char {
  int len;
  std::uint16_t code;
};

Char CharAt(std::string_view s, std::size_t i) {
  const int len = CharLength(s, i);
  if (const char ascii = FullWidthAsAscii(s, i, len))
    return {len, static_cast<std::uint8_t>(ascii)};
  if (len == 1) return {1, static_cast<std::uint8_t>(s[i])};
  return {2, static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[i]) << 8 |
                                        static_cast<std::uint8_t>(s[i + 1]))};
}

bool IsSpace(std::uint16_t code) { return code == ' ' || (code >= '\t' && code <= '\r'); }
bool IsAsciiDigit(std::uint16_t code) { return code >= '0' && code <= '9'; }

constexpr std::uint16_t kFirst = 0xB5DA;                                             // 第
constexpr std::uint16_t kQuestion = 0xCCE2;                                          // 题
constexpr std::uint16_t kEnumComma = 0xA1A2;                                         // 、
constexpr std::array<std::uint16_t, 5> kOpens = {'(', '[', 0xA1BE, 0xA1B2, 0xA1BC};  // ( [ 【 〔 〖
constexpr std::array<std::uint16_t, 5> kCloses = {')', ']', 0xA1BF, 0xA1B3, 0xA1BD};

bool IsOpen(std::uint16_t code) {
  for (std::uint16_t open : kOpens)
    if (code == open) return true;
  return false;
}
bool IsClose(std::uint16_t code) {
  for (std::uint16_t close : kCloses)
    if (code == close) return true;
  return false;
}

// What becomes of each character: kept as a unit, or dropped as whitespace,
// punctuation, a symbol or something that stands for no character at all.
// ASCII keeps its letters and digits; every two-byte code is asked of the
// Unicode character GBK maps it to, through the codec once for all of them.
class Classes {
 public:
  Classes() {
    for (int c = '0'; c <= '9'; ++c) keep_[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) keep_[c] = keep_[c - 32] = true;
    // Every two-byte code, each followed by a line break, decoded in one call;
    // the pieces between the breaks are the characters, and a code that does
    // not decode to one character alone is dropped.
    std::string all;
    qsizetype codes = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        all.push_back(static_cast<char>(lead));
        all.push_back(static_cast<char>(trail));
        all.push_back('\n');
        ++codes;
      }
    }
    const QString decoded = GbkToQString(all);
    const QStringList pieces = decoded.split(u'\n');
    if (pieces.size() != codes + 1) return;  // then only ASCII is kept
    int at = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const QString& piece = pieces[at++];
        if (piece.size() == 1) keep_[lead << 8 | trail] = Carries(piece[0]);
      }
    }
  }
  bool Keep(std::uint16_t code) const { return keep_[code]; }

 private:
  // Letters, digits and marks carry the words; so do private-use characters,
  // which stand for rare characters in some fonts.
  static bool Carries(QChar c) {
    if (c == QChar::ReplacementCharacter) return false;
    switch (c.category()) {
      case QChar::Letter_Uppercase:
      case QChar::Letter_Lowercase:
      case QChar::Letter_Titlecase:
      case QChar::Letter_Modifier:
      case QChar::Letter_Other:
      case QChar::Number_DecimalDigit:
      case QChar::Number_Letter:
      case QChar::Number_Other:
      case QChar::Mark_NonSpacing:
      case QChar::Mark_SpacingCombining:
      case QChar::Mark_Enclosing:
      case QChar::Other_PrivateUse: return true;
      default: return false;
    }
  }

  std::array<bool, 0x10000> keep_{};
};

const Classes& CharClasses() {
  static const std::unique_ptr<Classes> classes = std::make_unique<Classes>();
  return *classes;
}

// The byte after the blank marker that begins at i ("___", "( )", "【 】"),
// or i when none begins there.
std::size_t BlankEnd(std::string_view s, std::size_t i) {
  const Char first = CharAt(s, i);
  std::size_t at = i + static_cast<std::size_t>(first.len);
  if (first.code == '_') {
    while (at < s.size()) {
      const Char next = CharAt(s, at);
      if (next.code != '_') break;
      at += static_cast<std::size_t>(next.len);
    }
    return at;
  }
  if (!IsOpen(first.code)) return i;
  while (at < s.size()) {
    const Char next = CharAt(s, at);
    at += static_cast<std::size_t>(next.len);
    if (IsClose(next.code)) return at;
    if (!IsSpace(next.code)) return i;
  }
  return i;
}

std::size_t SkipSpaces(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const Char c = CharAt(s, i);
    if (!IsSpace(c.code)) break;
    i += static_cast<std::size_t>(c.len);
  }
  return i;
}

// After a question number at i ("1.", "12、", "3 ", "第4题"): where the text
// goes on, or i when none stands there.
std::size_t NumberEnd(std::string_view s, std::size_t i) {
  std::size_t at = i;
  Char c{0, 0};
  auto next = [&] {
    c = at < s.size() ? CharAt(s, at) : Char{0, 0};
    return c.code;
  };
  const bool ordinal = next() == kFirst;
  if (ordinal) at += static_cast<std::size_t>(c.len);
  int digits = 0;
  while (IsAsciiDigit(next())) {
    at += static_cast<std::size_t>(c.len);
    ++digits;
  }
  if (digits == 0 || digits > 4) return i;
  if (next() == kQuestion) {
    at += static_cast<std::size_t>(c.len);
    if (ordinal) return at;
    next();
  }
  // "3 ." as well as "3." and "3 ".
  const std::size_t afterDigits = at;
  at = SkipSpaces(s, at);
  next();
  if (c.code == '.' || c.code == ',' || c.code == ':' || c.code == ')' || c.code == kEnumComma)
    return at + static_cast<std::size_t>(c.len);
  if (at > afterDigits) return at;
  return i;
}

// After a bracketed label at i ("【单选题】", "(2)"): at most eight
// characters, none of them a bracket, and not only spaces (that is a blank).
std::size_t LabelEnd(std::string_view s, std::size_t i) {
  if (i >= s.size() || !IsOpen(CharAt(s, i).code)) return i;
  std::size_t at = i + static_cast<std::size_t>(CharAt(s, i).len);
  bool holdsSomething = false;
  for (int count = 0; at < s.size() && count <= 8; ++count) {
    const Char c = CharAt(s, at);
    at += static_cast<std::size_t>(c.len);
    if (IsClose(c.code)) return holdsSomething && count > 0 ? at : i;
    if (IsOpen(c.code)) return i;
    holdsSomething |= !IsSpace(c.code);
  }
  return i;
}

// Where the question itself begins: past the numbers and labels in front,
// in any order, a few of them at most.
std::size_t QuestionStart(std::string_view s) {
  std::size_t at = SkipSpaces(s, 0);
  for (int round = 0; round < 3; ++round) {
    std::size_t after = NumberEnd(s, at);
    if (after == at) after = LabelEnd(s, at);
    if (after == at) break;
    at = SkipSpaces(s, after);
  }
  return at;
}

}  // namespace

void AppendNormalForm(std::string_view s, NormalText& out, bool withSpans) {
  const Classes& classes = CharClasses();
  auto push = [&](NormalUnit unit, std::size_t begin, std::size_t end) {
    if (unit == kGap && !out.units.empty() && out.units.back() == kGap) {
      if (withSpans) out.spans.back().end = static_cast<std::uint32_t>(end);
      return;
    }
    out.units.push_back(unit);
    if (withSpans)
      out.spans.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
  };
  for (std::size_t i = QuestionStart(s); i < s.size();) {
    const Char c = CharAt(s, i);
    const std::size_t next = i + static_cast<std::size_t>(c.len);
    if (c.code == '_' || IsOpen(c.code)) {
      if (const std::size_t end = BlankEnd(s, i); end != i) {
        push(kGap, i, end);
        i = end;
        continue;
      }
    }
    if (c.code < 0x80) {
      if (classes.Keep(c.code))
        push(static_cast<NormalUnit>(FoldAscii(static_cast<char>(c.code))), i, next);
    } else if (c.len == 2 && classes.Keep(c.code)) {
      push(c.code, i, next);
    }
    i = next;
  }
}

std::size_t NormalCharacters(const std::vector<NormalUnit>& units) {
  std::size_t count = 0;
  for (NormalUnit unit : units) count += unit != kGap;
  return count;
}

}  // namespace text
