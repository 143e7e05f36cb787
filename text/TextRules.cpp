#include "text/TextRules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace text {

namespace {

// Whether a match of a text starting with `first` can begin at a byte `c`: the
// cheap test that rules out nearly every position before MatchesAt looks.
inline bool MayStartMatch(char c, char first, bool ignoreCase) {
  return c == first || (ignoreCase && FoldAscii(c) == FoldAscii(first));
}

bool HasAsciiLetter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const char folded = FoldAscii(c);
    return folded >= 'a' && folded <= 'z';
  });
}

// The matches of `sub` in `s` that a walk character by character from a
// boundary finds. Searching every position of a long page that way is slow,
// so where the match is a plain byte comparison the library's search finds
// the candidates and only those are checked for lying on a boundary.
class Matcher {
 public:
  Matcher(std::string_view s, std::string_view sub, bool ignoreCase)
      : s_(s), sub_(sub), ignoreCase_(ignoreCase), bytewise_(!ignoreCase || !HasAsciiLetter(sub)) {}

  // The first match at or after `from`, walking from the boundary `b` (b is at
  // most `from`); npos when there is none.
  std::size_t Next(std::size_t b, std::size_t from) const {
    if (bytewise_) {
      for (std::size_t j = Candidate(from); j != std::string_view::npos; j = Candidate(j + 1)) {
        if (OnBoundary(b, j)) return j;
        b = j + 1;  // j is the second byte of a character, so one begins at j+1
      }
      return std::string_view::npos;
    }
    for (std::size_t i = b; i < s_.size(); i += CharLength(s_, i)) {
      if (i >= from && MayStartMatch(s_[i], sub_[0], ignoreCase_) &&
          MatchesAt(s_, i, sub_, ignoreCase_))
        return i;
    }
    return std::string_view::npos;
  }

 private:
  // The next place the bytes of `sub` stand; one byte is looked for as such,
  // which the library does far faster than a search for a text.
  std::size_t Candidate(std::size_t from) const {
    return sub_.size() == 1 ? s_.find(sub_[0], from) : s_.find(sub_, from);
  }

  // Whether the walk from the boundary b lands on j. A byte below 0x80 ends a
  // character whether it stands alone or is a second byte, so the walk lands
  // right after it; from there on, bytes of 0x80 and more go in pairs.
  bool OnBoundary(std::size_t b, std::size_t j) const {
    // Mostly a one-byte character stands before j: no walk back is needed.
    if (j == b || static_cast<unsigned char>(s_[j - 1]) < 0x80) return true;
    std::size_t r = j;
    // Eight bytes at a time while all are 0x80 or more: runs of Chinese text
    // before a match are long.
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    while (r - b >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s_.data() + r - 8, 8);
      if ((word & kHigh) != kHigh) break;
      r -= 8;
    }
    while (r > b && static_cast<unsigned char>(s_[r - 1]) >= 0x80) --r;
    return (j - r) % 2 == 0;
  }

  std::string_view s_, sub_;
  bool ignoreCase_;
  bool bytewise_;
};

}  // namespace

bool MatchesAt(std::string_view s, std::size_t i, std::string_view sub, bool ignoreCase) {
  if (sub.size() > s.size() - i) return false;
  if (!ignoreCase) return s.compare(i, sub.size(), sub) == 0;
  // Only one-byte characters fold: the second byte of a GBK character may look
  // like an ASCII letter but is part of that character and must match exactly.
  for (std::size_t k = 0; k < sub.size();) {
    if (CharLength(sub, k) == 2) {
      if (s[i + k] != sub[k] || s[i + k + 1] != sub[k + 1]) return false;
      k += 2;
    } else {
      if (FoldAscii(s[i + k]) != FoldAscii(sub[k])) return false;
      ++k;
    }
  }
  return true;
}

int Find(std::string_view s, std::string_view sub, int start, bool ignoreCase) {
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (from >= s.size()) return -1;
  if (sub.empty()) return 1;
  const std::size_t at = Matcher(s, sub, ignoreCase).Next(0, from);
  return at == std::string_view::npos ? -1 : static_cast<int>(at + 1);
}

int FindBack(std::string_view s, std::string_view sub, std::optional<int> bound, bool ignoreCase) {
  // The searchable bytes are 1 to bound-1.
  const long long limit =
      bound ? static_cast<long long>(*bound) - 1 : static_cast<long long>(s.size());
  if (limit < 1) return -1;
  const std::size_t end = std::min(static_cast<std::size_t>(limit), s.size());
  if (sub.empty()) return end > 0 ? 1 : -1;
  int found = -1;
  for (std::size_t i = 0; i + sub.size() <= end; i += CharLength(s, i)) {
    if (MayStartMatch(s[i], sub[0], ignoreCase) && MatchesAt(s, i, sub, ignoreCase))
      found = static_cast<int>(i + 1);
  }
  return found;
}

Text Left(std::string_view s, int n) {
  if (n <= 0) return {};
  return Text(s.substr(0, static_cast<std::size_t>(n)));
}

Text Right(std::string_view s, int n) {
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) >= s.size()) return Text(s);
  return Text(s.substr(s.size() - static_cast<std::size_t>(n)));
}

Text Mid(std::string_view s, int position, int n) {
  if (position < 1 || static_cast<std::size_t>(position) > s.size() || n <= 0) return {};
  return Text(s.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(n)));
}

std::vector<Text> Split(std::string_view s, std::string_view delimiter) {
  std::vector<Text> pieces;
  if (s.empty()) return pieces;
  if (delimiter.empty()) {
    pieces.emplace_back(s);
    return pieces;
  }
  const Matcher matcher(s, delimiter, false);
  std::size_t pieceStart = 0;
  for (std::size_t at; (at = matcher.Next(pieceStart, pieceStart)) != std::string_view::npos;) {
    pieces.emplace_back(s.substr(pieceStart, at - pieceStart));
    pieceStart = at + delimiter.size();
  }
  if (pieceStart < s.size()) pieces.emplace_back(s.substr(pieceStart));
  return pieces;
}

namespace {
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";
}

Text Trim(std::string_view s) {
  // Only whole characters are trimmed: an A1 A1 pair counts only where it is
  // a character of its own, never as the tail of another character.
  std::size_t begin = 0;
  while (begin < s.size()) {
    if (s[begin] == ' ') {
      ++begin;
    } else if (s.substr(begin, 2) == kFullWidthSpace) {
      begin += 2;
    } else {
      break;
    }
  }
  // Walk forward to find where the trailing run of spaces begins.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const int len = CharLength(s, i);
    const bool blank = s[i] == ' ' || s.substr(i, 2) == kFullWidthSpace;
    i += len;
    if (!blank) end = i;
  }
  return Text(s.substr(begin, end - begin));
}

Text FoldFullWidth(std::string_view s) {
  Text out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const int len = CharLength(s, i);
    if (const char ascii = FullWidthAsAscii(s, i, len)) {
      out.push_back(ascii);
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

long long ToInteger(std::string_view raw) {
  const Text s = FoldFullWidth(raw);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const int digit = s[i] - '0';
    if (value > (kMax - digit) / 10) {
      overflow = true;
    } else if (!overflow) {
      value = value * 10 + digit;
    }
  }
  if (overflow) return negative ? std::numeric_limits<long long>::min() : kMax;
  return negative ? -value : value;
}

namespace {

// ReplaceAll's work, added to the end of `out`; `find` is not empty.
void AppendReplaced(Text& out, std::string_view s, std::string_view find,
                    std::string_view replacement, bool ignoreCase) {
  const Matcher matcher(s, find, ignoreCase);
  std::size_t copied = 0;  // bytes of s already in out; the scan goes on from there
  for (std::size_t at; (at = matcher.Next(copied, copied)) != std::string_view::npos;) {
    out.append(s.substr(copied, at - copied));
    out.append(replacement);
    copied = at + find.size();
  }
  out.append(s.substr(copied));
}

}  // namespace

Text ReplaceAll(std::string_view s, std::string_view find, std::string_view replacement,
                bool ignoreCase) {
  if (find.empty()) return Text(s);
  Text out;
  out.reserve(s.size());
  AppendReplaced(out, s, find, replacement, ignoreCase);
  return out;
}

Text ReplaceAllOutside(std::string_view s, char open, char close, std::string_view find,
                       std::string_view replacement, bool ignoreCase) {
  if (find.empty()) return Text(s);
  constexpr std::size_t npos = std::string_view::npos;
  const std::string_view opener(&open, 1);
  const std::string_view closer(&close, 1);
  const Matcher opens(s, opener, false);
  const Matcher closes(s, closer, false);
  // Where the bytes of `find` next stand, looked up once for the whole text
  // rather than once per stretch: most stretches hold none, and when the
  // match compares bytes as they are, such a stretch is copied as it is.
  const bool bytewise = !ignoreCase || !HasAsciiLetter(find);
  std::size_t nextBytes = bytewise ? s.find(find) : 0;
  Text out;
  out.reserve(s.size() + s.size() / 4);
  // One walk over the text: every stretch ends at the next `open` that
  // begins a character, every span at the next `close` after it. Each search
  // starts where the last one ended, on a character boundary, so none starts
  // over from the beginning of the text. What needs no replacing is copied
  // in one piece when a replacement comes or the walk ends, and the walk ends
  // once the bytes of `find` stand nowhere further on.
  std::size_t copied = 0;  // bytes of s already in out
  std::size_t i = 0;
  while (i < s.size()) {
    if (bytewise && nextBytes != npos && nextBytes < i) nextBytes = s.find(find, i);
    if (bytewise && nextBytes == npos) break;
    const std::size_t spanAt = opens.Next(i, i);
    const std::size_t stretchEnd = spanAt == npos ? s.size() : spanAt;
    if (!bytewise || nextBytes + find.size() <= stretchEnd) {
      out.append(s.substr(copied, i - copied));
      AppendReplaced(out, s.substr(i, stretchEnd - i), find, replacement, ignoreCase);
      copied = stretchEnd;
    }
    if (spanAt == npos) break;
    const std::size_t closeAt = closes.Next(spanAt, spanAt);
    i = closeAt == npos ? s.size() : closeAt + 1;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace text
