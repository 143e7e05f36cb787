/*
 * Cuts a GBK text at delimiters by turning each start argument into the 1-based position or bound
 * that Find and FindBack take, then slicing with Left, Right or Mid; a delimiter not found gives
 * an empty text.
 */
#include "text/TextCut.h"

#include <limits>

#include "text/TextRules.h"

namespace {

// "#引号" in GBK: callers write it where a delimiter needs a double quote.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

int Length(std::string_view s) { return static_cast<int>(s.size()); }

// -start without overflowing at the most negative int.
int Negate(int start) {
  return start == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -start;
}

}  // namespace

Text TextRightOf(std::string_view text, std::string_view delimiter, int start, bool ignoreCase) {
  const int length = Length(text);
  int found;
  if (start < 0) {
    // -1 and -n both search forward from n; position 1 for -1.
    found = text::Find(text, delimiter, Negate(start), ignoreCase);
  } else {
    // FindBack keeps only matches ending before the bound, so start 0 excludes one ending on the
    // last byte.
    found = text::FindBack(text, delimiter, length - start, ignoreCase);
  }
  if (found < 1) return {};
  // For "a=b" and "=" found at 2: 3 - 1 - 2 + 1 = 1 byte, "b".
  return text::Right(text, length - Length(delimiter) - found + 1);
}

Text TextLeftOf(std::string_view text, std::string_view delimiter, int start, bool ignoreCase) {
  const int length = Length(text);
  int found;
  if (start < 0) {
    const int n = start == -1 ? 0 : Negate(start);
    found = text::FindBack(text, delimiter, length - n, ignoreCase);
  } else {
    found = text::Find(text, delimiter, start == 0 ? 1 : start, ignoreCase);
  }
  if (found < 1) return {};
  return text::Left(text, found - 1);
}

Text TextBetween(std::string_view text, std::string_view left, std::string_view right, int start,
                 bool ignoreCase) {
  const Text leftDelimiter = text::ReplaceAll(left, kQuoteMarker, "\"", false);
  const Text rightDelimiter = text::ReplaceAll(right, kQuoteMarker, "\"", false);
  const int leftAt = text::Find(text, leftDelimiter, start, ignoreCase);
  if (leftAt < 1) return {};
  // The right delimiter is searched from just past the left one, so the two never overlap.
  const int inner = leftAt + Length(leftDelimiter);
  const int rightAt = text::Find(text, rightDelimiter, inner, ignoreCase);
  if (rightAt < 1) return {};
  // For "[ab]" with "[" and "]": leftAt 1, inner 2, rightAt 4, giving "ab".
  return text::Mid(text, inner, rightAt - inner);
}
