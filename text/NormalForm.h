#pragma once
// The form in which the forgiving search compares a keyword with the
// questions: only what carries the words. A question copied from a quiz, read
// off a screen or typed differs from the bank in blanks, punctuation, widths,
// spaces, case and a number in front, never in these units. Both sides go
// through this one routine.
//
// - Full-width letters, digits and punctuation are read as their ASCII forms
//   (FoldFullWidth), ASCII letters in lower case.
// - Whitespace of both widths, control characters, punctuation and symbols
//   (as Unicode classes the character GBK stands for) are dropped.
// - A blank, a run of underscores or brackets of either width holding only
//   spaces, becomes one gap; gaps next to each other are one.
// - A leading question number ("1.", "12、", "第3题", "(4)") and a leading
//   bracketed label ("【单选题】", "[多选]") are dropped.
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace text {

// One character of the normal form: a one-byte character as its byte, a
// two-byte one as lead * 256 + trail; or kGap.
using NormalUnit = std::uint16_t;
inline constexpr NormalUnit kGap = 1;

struct NormalText {
  // Where a unit stands in the text it came from: bytes [begin, end).
  struct Span {
    std::uint32_t begin, end;
  };
  std::vector<NormalUnit> units;
  std::vector<Span> spans;  // one per unit, when asked for
};

// Appends the normal form of `gbk` to `out` (spans only `withSpans`). The
// spans count from the start of `gbk`.
void AppendNormalForm(std::string_view gbk, NormalText& out, bool withSpans);

inline NormalText NormalForm(std::string_view gbk) {
  NormalText out;
  AppendNormalForm(gbk, out, true);
  return out;
}

// The characters of a normal form, gaps not counted.
std::size_t NormalCharacters(const std::vector<NormalUnit>& units);

}  // namespace text
