#include "script/ScriptRegexDialect.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <map>

namespace {

struct Range {
  char32_t low, high;
};

// What \s means in scripts: ASCII and Unicode spaces, line terminators and the
// byte-order mark. PCRE2 without Unicode properties knows only the ASCII ones.
constexpr Range kScriptSpaces[] = {
    {0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF},
};
constexpr char32_t kLastCodePoint = 0x10FFFF;
// Scripts end a line at LF, CR, LS and PS; the dot and the multiline anchors
// follow that, where PCRE2 would know LF only.
const QString kNotLineEnd = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
// Under ignored case PCRE2 pairs U+017F with s and U+212A with k, which
// scripts do not. GBK has neither character, so a subject never holds them.
constexpr char32_t kLongS = 0x17F;
constexpr char32_t kKelvin = 0x212A;

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsOctal(QChar c) { return c >= u'0' && c <= u'7'; }
bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

int HexValue(QChar c) {
  if (IsDigit(c)) return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

QString Hex(char32_t c) { return QStringLiteral("\\x{%1}").arg(static_cast<uint>(c), 0, 16); }

// One element of a character class: a single character or a class escape.
struct ClassAtom {
  bool isSet = false;
  char32_t code = 0;  // when !isSet
  QChar set;          // d, D, w, W, s or S when isSet
};

class Translator {
 public:
  Translator(const QString& pattern, bool ignoreCase, bool multiline)
      : p_(pattern), ignoreCase_(ignoreCase), multiline_(multiline) {}

  std::optional<QString> Run() {
    if (!CountGroups()) return std::nullopt;
    int openGroups = 0;
    bool quantifiable = false;
    while (i_ < p_.size()) {
      const QChar c = p_[i_];
      if (c == u'|') {
        out_ += u'|';
        ++i_;
        quantifiable = false;
      } else if (c == u'(') {
        if (!OpenGroup()) return std::nullopt;
        ++openGroups;
        quantifiable = false;
      } else if (c == u')') {
        if (openGroups == 0) return std::nullopt;
        --openGroups;
        out_ += u')';
        ++i_;
        quantifiable = true;  // groups and lookaheads alike
      } else if (c == u'[') {
        if (!Class()) return std::nullopt;
        quantifiable = true;
      } else if (c == u'.') {
        out_ += kNotLineEnd;
        ++i_;
        quantifiable = true;
      } else if (c == u'^') {
        // \A never matches past the start offset, as ^ without multiline.
        out_ += multiline_ ? QStringLiteral("(?<!") + kNotLineEnd + u')' : QStringLiteral("\\A");
        ++i_;
        quantifiable = false;
      } else if (c == u'$') {
        // \z, not $: scripts do not match before a final line feed.
        out_ += multiline_ ? QStringLiteral("(?!") + kNotLineEnd + u')' : QStringLiteral("\\z");
        ++i_;
        quantifiable = false;
      } else if (c == u'*' || c == u'+' || c == u'?' || (c == u'{' && BracedQuantifierAt(i_))) {
        if (!quantifiable || !Quantifier()) return std::nullopt;
        quantifiable = false;  // a second quantifier in a row is an error
      } else if (c == u'\\') {
        if (!Escape(quantifiable)) return std::nullopt;
      } else {
        Literal(c.unicode());
        ++i_;
        quantifiable = true;
      }
    }
    if (openGroups != 0) return std::nullopt;
    return out_;
  }

 private:
  // Numbers and names every capture group up front: whether \10 is a
  // reference or an octal escape depends on the groups of the whole pattern.
  bool CountGroups() {
    bool inClass = false;
    for (qsizetype k = 0; k < p_.size(); ++k) {
      const QChar c = p_[k];
      if (c == u'\\') {
        ++k;
      } else if (inClass) {
        inClass = c != u']';
      } else if (c == u'[') {
        inClass = true;
      } else if (c == u'(') {
        if (At(k + 1) != u'?') {
          ++groupCount_;
        } else if (At(k + 2) == u'<' && At(k + 3) != u'=' && At(k + 3) != u'!') {
          ++groupCount_;
          const qsizetype close = p_.indexOf(u'>', k + 3);
          if (close < 0) return false;
          const QString name = p_.mid(k + 3, close - k - 3);
          if (!ValidGroupName(name) || names_.count(name) != 0) return false;
          names_[name] = groupCount_;
        }
      }
    }
    return true;
  }

  static bool ValidGroupName(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype k = 0; k < name.size(); ++k) {
      const QChar c = name[k];
      const bool ok = c == u'$' || c == u'_' || (k == 0 ? c.isLetter() : c.isLetterOrNumber());
      if (!ok) return false;
    }
    return true;
  }

  QChar At(qsizetype k) const { return k < p_.size() ? p_[k] : QChar(); }

  bool OpenGroup() {
    if (At(i_ + 1) != u'?') {
      out_ += u'(';
      ++i_;
      return true;
    }
    const QChar kind = At(i_ + 2);
    if (kind == u':' || kind == u'=' || kind == u'!') {
      out_ += p_.mid(i_, 3);
      i_ += 3;
      return true;
    }
    // Named groups become plain ones: PCRE2 names are narrower than script
    // names, and references go by number anyway. Lookbehind is not part of
    // the dialect; other (? forms are PCRE2's own.
    if (kind == u'<' && At(i_ + 3) != u'=' && At(i_ + 3) != u'!') {
      i_ = p_.indexOf(u'>', i_) + 1;  // the name was checked by CountGroups
      out_ += u'(';
      return true;
    }
    return false;
  }

  // Whether a {n}, {n,} or {n,m} quantifier starts at k; any other brace is a
  // literal in scripts.
  bool BracedQuantifierAt(qsizetype k) const {
    ++k;
    const qsizetype digits = k;
    while (IsDigit(At(k))) ++k;
    if (k == digits) return false;
    if (At(k) == u'}') return true;
    if (At(k) != u',') return false;
    ++k;
    while (IsDigit(At(k))) ++k;
    return At(k) == u'}';
  }

  int Number() {
    long long value = 0;
    while (IsDigit(At(i_))) {
      value = std::min<long long>(value * 10 + (p_[i_].unicode() - u'0'),
                                  std::numeric_limits<int>::max());
      ++i_;
    }
    return static_cast<int>(value);
  }

  bool Quantifier() {
    const QChar c = p_[i_];
    if (c != u'{') {
      out_ += c;
      ++i_;
    } else {
      ++i_;
      const int low = Number();
      out_ += QStringLiteral("{%1").arg(low);
      if (At(i_) == u',') {
        ++i_;
        out_ += u',';
        if (At(i_) != u'}') {
          const int high = Number();
          if (high < low) return false;
          out_ += QString::number(high);
        }
      }
      out_ += u'}';
      ++i_;
    }
    if (At(i_) == u'?') {
      out_ += u'?';
      ++i_;
    }
    return true;
  }

  void Literal(char32_t c) {
    if (IsSurrogate(c)) {
      out_ += QStringLiteral("(?!)");  // never in a subject, and PCRE2 rejects it
    } else if (ignoreCase_ && (c == kLongS || c == kKelvin)) {
      out_ += QStringLiteral("(?-i:") + Hex(c) + u')';
    } else if (c < 0x80 && IsAsciiLetter(QChar(c))) {
      out_ += QChar(c);
    } else if (c >= u'0' && c <= u'9') {
      out_ += QChar(c);
    } else {
      out_ += Hex(c);
    }
  }

  // The value of a legacy octal escape whose digits start at i_: up to three
  // digits from 0 to 3, up to two from 4 to 7.
  char32_t Octal() {
    const int limit = p_[i_] <= u'3' ? 3 : 2;
    char32_t value = 0;
    for (int n = 0; n < limit && IsOctal(At(i_)); ++n, ++i_)
      value = value * 8 + (p_[i_].unicode() - u'0');
    return value;
  }

  // A \x or \u escape with exactly `digits` hex digits after i_ (which is on
  // the letter); without them the letter stands for itself.
  char32_t HexEscape(int digits) {
    char32_t value = 0;
    for (int n = 1; n <= digits; ++n) {
      const int v = HexValue(At(i_ + n));
      if (v < 0) {
        const char32_t letter = p_[i_].unicode();
        ++i_;
        return letter;
      }
      value = value * 16 + static_cast<char32_t>(v);
    }
    i_ += digits + 1;
    return value;
  }

  void BackReference(int group) {
    // Scripts let a reference to a group that has not taken part match the
    // empty text; PCRE2 would fail there.
    out_ += QStringLiteral("(?:(?(%1)\\g{%1}|))").arg(group);
  }

  // Outside a class; i_ is on the backslash.
  bool Escape(bool& quantifiable) {
    if (i_ + 1 >= p_.size()) return false;
    const QChar e = p_[i_ + 1];
    quantifiable = true;
    switch (e.unicode()) {
      case u'b':
      case u'B': quantifiable = false; [[fallthrough]];
      case u'd':
      case u'D':
      case u'w':
      case u'W':
        out_ += u'\\';
        out_ += e;
        i_ += 2;
        return true;
      case u's':
      case u'S':
        out_ += ClassText({}, {ClassAtom{true, 0, e}}, false);
        i_ += 2;
        return true;
      case u'c':
        if (IsAsciiLetter(At(i_ + 2))) {
          Literal(p_[i_ + 2].unicode() % 32);
          i_ += 3;
        } else {
          Literal(u'\\');  // the backslash stands for itself; "c" comes next
          ++i_;
        }
        return true;
      case u'x':
      case u'u':
        ++i_;
        Literal(HexEscape(e == u'x' ? 2 : 4));
        return true;
      case u'k':
        if (!names_.empty()) return NamedReference();
        break;
      default:
        if (IsDigit(e)) {
          NumberedEscape();
          return true;
        }
        break;
    }
    Literal(Control(e));
    i_ += 2;
    return true;
  }

  // \k<name>, when the pattern names groups.
  bool NamedReference() {
    const qsizetype close = p_.indexOf(u'>', i_);
    if (At(i_ + 2) != u'<' || close < 0) return false;
    const auto found = names_.find(p_.mid(i_ + 3, close - i_ - 3));
    if (found == names_.end()) return false;
    BackReference(found->second);
    i_ = close + 1;
    return true;
  }

  // \ followed by digits: a reference when the number names a group of the
  // pattern, else an octal escape, or 8 and 9 as themselves.
  void NumberedEscape() {
    const QChar first = p_[i_ + 1];
    ++i_;
    const qsizetype digitsAt = i_;
    const int group = Number();
    if (first != u'0' && group <= groupCount_) {
      BackReference(group);
      return;
    }
    i_ = digitsAt;
    if (first >= u'8') {
      Literal(first.unicode());
      ++i_;
    } else {
      Literal(Octal());
    }
  }

  // The character a one-letter escape stands for: a control for f, n, r, t
  // and v, else the letter itself.
  static char32_t Control(QChar e) {
    switch (e.unicode()) {
      case u'b': return 0x08;
      case u'f': return 0x0C;
      case u'n': return 0x0A;
      case u'r': return 0x0D;
      case u't': return 0x09;
      case u'v': return 0x0B;
      default: return e.unicode();
    }
  }

  // One member of a class; i_ is on it and not on the closing bracket.
  bool ClassAtomAt(ClassAtom& atom) {
    if (i_ >= p_.size()) return false;
    const QChar c = p_[i_];
    if (c != u'\\') {
      atom = {false, c.unicode(), {}};
      ++i_;
      return true;
    }
    if (i_ + 1 >= p_.size()) return false;
    const QChar e = p_[i_ + 1];
    atom = {};
    switch (e.unicode()) {
      case u'd':
      case u'D':
      case u'w':
      case u'W':
      case u's':
      case u'S':
        atom = {true, 0, e};
        i_ += 2;
        return true;
      case u'c': {
        const QChar x = At(i_ + 2);
        if (IsAsciiLetter(x) || IsDigit(x) || x == u'_') {
          atom.code = x.unicode() % 32;
          i_ += 3;
        } else {
          atom.code = u'\\';
          ++i_;
        }
        return true;
      }
      case u'x':
      case u'u':
        ++i_;
        atom.code = HexEscape(e == u'x' ? 2 : 4);
        return true;
      default:
        if (IsOctal(e)) {
          ++i_;
          atom.code = Octal();
          return true;
        }
        // \b is a backspace here; other letters as outside.
        atom.code = Control(e);
        i_ += 2;
        return true;
    }
  }

  bool Class() {
    ++i_;
    const bool negated = At(i_) == u'^';
    if (negated) ++i_;
    std::vector<Range> ranges;
    std::vector<ClassAtom> sets;
    auto add = [&](const ClassAtom& a) {
      if (a.isSet) {
        sets.push_back(a);
      } else {
        ranges.push_back({a.code, a.code});
      }
    };
    for (;;) {
      if (i_ >= p_.size()) return false;
      if (p_[i_] == u']') {
        ++i_;
        break;
      }
      ClassAtom first;
      if (!ClassAtomAt(first)) return false;
      if (At(i_) == u'-' && i_ + 1 < p_.size() && p_[i_ + 1] != u']') {
        ++i_;
        ClassAtom last;
        if (!ClassAtomAt(last)) return false;
        if (!first.isSet && !last.isSet) {
          if (first.code > last.code) return false;
          ranges.push_back({first.code, last.code});
        } else {
          // A class escape cannot bound a range; scripts take the dash as
          // itself then.
          add(first);
          add({false, u'-', {}});
          add(last);
        }
      } else {
        add(first);
      }
    }
    out_ += ClassText(ranges, sets, negated);
    return true;
  }

  // The PCRE2 class for the given members. \s and \S become their script
  // ranges; surrogates (and, under ignored case, the two characters PCRE2
  // would pair with s and k) are left out, since no subject holds them.
  QString ClassText(std::vector<Range> ranges, const std::vector<ClassAtom>& sets,
                    bool negated) const {
    QString escapes;
    for (const ClassAtom& s : sets) {
      if (s.set == u's') {
        ranges.insert(ranges.end(), std::begin(kScriptSpaces), std::end(kScriptSpaces));
      } else if (s.set == u'S') {
        char32_t next = 0;
        for (const Range& r : kScriptSpaces) {
          if (r.low > next) ranges.push_back({next, r.low - 1});
          next = r.high + 1;
        }
        ranges.push_back({next, kLastCodePoint});
      } else {
        escapes += u'\\';
        escapes += s.set;
      }
    }
    std::vector<Range> kept;
    auto cut = [](std::vector<Range>& list, char32_t low, char32_t high) {
      std::vector<Range> out;
      for (const Range& r : list) {
        if (r.high < low || r.low > high) {
          out.push_back(r);
          continue;
        }
        if (r.low < low) out.push_back({r.low, low - 1});
        if (r.high > high) out.push_back({high + 1, r.high});
      }
      list = std::move(out);
    };
    kept = std::move(ranges);
    cut(kept, 0xD800, 0xDFFF);
    if (ignoreCase_) {
      cut(kept, kLongS, kLongS);
      cut(kept, kKelvin, kKelvin);
    }
    if (kept.empty() && escapes.isEmpty()) {
      return negated ? QStringLiteral("[\\s\\S]") : QStringLiteral("(?!)");
    }
    QString out = negated ? QStringLiteral("[^") : QStringLiteral("[");
    out += escapes;
    for (const Range& r : kept) {
      out += Hex(r.low);
      if (r.high != r.low) out += u'-' + Hex(r.high);
    }
    out += u']';
    return out;
  }

  const QString& p_;
  const bool ignoreCase_;
  const bool multiline_;
  qsizetype i_ = 0;
  QString out_;
  int groupCount_ = 0;
  std::map<QString, int> names_;
};

}  // namespace

std::optional<QString> TranslateScriptPattern(const QString& pattern, bool ignoreCase,
                                              bool multiline) {
  return Translator(pattern, ignoreCase, multiline).Run();
}

std::unique_ptr<ScriptRegex> ScriptRegex::Compile(const QString& translated, bool ignoreCase) {
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  // The options QRegularExpression would use: UTF, and caseless when asked.
  pcre2_code_16* code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(translated.utf16()),
                                         static_cast<PCRE2_SIZE>(translated.size()),
                                         PCRE2_UTF | (ignoreCase ? PCRE2_CASELESS : 0u), &error,
                                         &errorOffset, nullptr);
  if (!code) return nullptr;
  std::unique_ptr<ScriptRegex> regex(new ScriptRegex);
  regex->code_ = code;
  std::uint32_t captures = 0;
  pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  regex->captureCount_ = static_cast<int>(captures);
  regex->jit_ = pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE) == 0;
  return regex;
}

ScriptRegex::~ScriptRegex() { pcre2_code_free_16(code_); }

namespace {

// PCRE2's own default: what a run gets before it is looked at again.
constexpr std::uint32_t kFirstMatchLimit = 10'000'000;
constexpr double kGrowth = 8;
constexpr double kMargin = 0.75;
// The memory a run may take for its backtracking: the JIT's stack, and the
// interpreter's heap when that stack is not enough (in KiB for PCRE2).
constexpr std::size_t kJitStackBytes = std::size_t{16} << 20;
constexpr std::uint32_t kHeapLimitKiB = 256u << 10;

template <class T, void (*Free)(T*)>
struct Freed {
  void operator()(T* p) const noexcept { Free(p); }
};
using MatchContext =
    std::unique_ptr<pcre2_match_context_16, Freed<pcre2_match_context_16, pcre2_match_context_free_16>>;
using MatchData =
    std::unique_ptr<pcre2_match_data_16, Freed<pcre2_match_data_16, pcre2_match_data_free_16>>;
using JitStack =
    std::unique_ptr<pcre2_jit_stack_16, Freed<pcre2_jit_stack_16, pcre2_jit_stack_free_16>>;

// One search from `offset`, given the room a script engine would give it: when
// PCRE2's match limit stops it, it runs again with a limit as high as the time
// left until `deadline` affords, judged by how fast the run before went. The
// JIT's stack grows when it runs short, and the interpreter takes over when
// even that is not enough. PCRE2's answer: a match (above 0) or
// PCRE2_ERROR_NOMATCH; anything else means the search was cut short.
class Searcher {
 public:
  Searcher(const pcre2_code_16* code, bool jit, std::chrono::steady_clock::time_point deadline)
      : code_(code),
        jit_(jit),
        deadline_(deadline),
        context_(pcre2_match_context_create_16(nullptr)),
        data_(pcre2_match_data_create_from_pattern_16(code, nullptr)) {}

  bool Ready() const { return context_ && data_; }
  const PCRE2_SIZE* Offsets() const { return pcre2_get_ovector_pointer_16(data_.get()); }

  int Search(const QString& subject, qsizetype offset) {
    std::uint32_t limit = kFirstMatchLimit;
    for (;;) {
      pcre2_set_match_limit_16(context_.get(), limit);
      pcre2_set_depth_limit_16(context_.get(), limit);
      pcre2_set_heap_limit_16(context_.get(), kHeapLimitKiB);
      const auto start = std::chrono::steady_clock::now();
      // The subject came from GBK text and is valid UTF-16; checking it again
      // on every step would make a long subject quadratic.
      const int result = pcre2_match_16(
          code_, reinterpret_cast<PCRE2_SPTR16>(subject.utf16()),
          static_cast<PCRE2_SIZE>(subject.size()), static_cast<PCRE2_SIZE>(offset),
          PCRE2_NO_UTF_CHECK | (jit_ ? 0u : PCRE2_NO_JIT), data_.get(), context_.get());
      if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
        if (!stack_) {
          stack_.reset(pcre2_jit_stack_create_16(32 * 1024, kJitStackBytes, nullptr));
          if (stack_) {
            pcre2_jit_stack_assign_16(context_.get(), nullptr, stack_.get());
            continue;
          }
        }
        jit_ = false;
        continue;
      }
      if (result != PCRE2_ERROR_MATCHLIMIT && result != PCRE2_ERROR_DEPTHLIMIT) return result;
      // The next run gets a limit up to eight times as high, as far as the
      // pace of this one says the time left affords (with a margin, as the
      // pace varies): the runs before the last add at most a seventh, and
      // the last one ends close to the deadline at worst.
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline_) return result;
      const double spent = std::max(std::chrono::duration<double>(now - start).count(), 1e-4);
      const double left = std::chrono::duration<double>(deadline_ - now).count();
      const double next = std::min({static_cast<double>(limit) * kGrowth,
                                    static_cast<double>(limit) * kMargin * left / spent,
                                    static_cast<double>(std::numeric_limits<std::uint32_t>::max())});
      if (next < static_cast<double>(limit) * 1.5) return result;
      limit = static_cast<std::uint32_t>(next);
    }
  }

 private:
  const pcre2_code_16* code_;
  bool jit_;
  const std::chrono::steady_clock::time_point deadline_;
  MatchContext context_;
  MatchData data_;
  JitStack stack_;
};

}  // namespace

std::optional<std::vector<ScriptMatch>> FindScriptMatches(
    const ScriptRegex& regex, const QString& subject, bool global,
    std::chrono::steady_clock::time_point deadline) {
  Searcher searcher(regex.code_, regex.jit_, deadline);
  if (!searcher.Ready()) return std::nullopt;
  std::vector<ScriptMatch> matches;
  const int groups = regex.captureCount_;
  qsizetype offset = 0;
  while (offset <= subject.size()) {
    const int result = searcher.Search(subject, offset);
    if (result == PCRE2_ERROR_NOMATCH) break;
    if (result < 0) return std::nullopt;
    const PCRE2_SIZE* offsets = searcher.Offsets();
    ScriptMatch match;
    for (int g = 0; g <= groups; ++g) {
      // Groups past the ones that were set, and groups that took no part,
      // are unset.
      const PCRE2_SIZE begin = g < result ? offsets[2 * g] : PCRE2_UNSET;
      const PCRE2_SIZE end = g < result ? offsets[2 * g + 1] : PCRE2_UNSET;
      match.push_back(begin == PCRE2_UNSET
                          ? ScriptSpan{}
                          : ScriptSpan{static_cast<qsizetype>(begin),
                                       static_cast<qsizetype>(end - begin)});
    }
    const ScriptSpan whole = match[0];
    matches.push_back(std::move(match));
    if (!global) break;
    // Scripts step past an empty match by one unit and never retry a longer
    // match at the same place.
    offset = whole.start + whole.length + (whole.length == 0 ? 1 : 0);
  }
  return matches;
}

QString ExpandScriptReplacement(QStringView replacement, QStringView subject,
                                const ScriptMatch& match) {
  const int groups = static_cast<int>(match.size()) - 1;
  const ScriptSpan whole = match[0];
  auto group = [&](int n) {
    const ScriptSpan s = match[static_cast<std::size_t>(n)];
    return s.Took() ? subject.mid(s.start, s.length) : QStringView();
  };
  QString out;
  qsizetype k = 0;
  while (k < replacement.size()) {
    const QChar c = replacement[k];
    const QChar next = k + 1 < replacement.size() ? replacement[k + 1] : QChar();
    if (c != u'$' || next.isNull()) {
      out += c;
      ++k;
      continue;
    }
    if (next == u'$') {
      out += u'$';
    } else if (next == u'&') {
      out += subject.mid(whole.start, whole.length);
    } else if (next == u'`') {
      out += subject.left(whole.start);
    } else if (next == u'\'') {
      out += subject.mid(whole.start + whole.length);
    } else if (IsDigit(next)) {
      // Two digits when they name a group, else one digit when it does,
      // else the text stays as written.
      const int one = next.unicode() - u'0';
      const QChar second = k + 2 < replacement.size() ? replacement[k + 2] : QChar();
      if (IsDigit(second)) {
        const int two = one * 10 + (second.unicode() - u'0');
        if (two >= 1 && two <= groups) {
          out += group(two);
          k += 3;
          continue;
        }
      }
      if (one >= 1 && one <= groups) {
        out += group(one);
      } else {
        out += u'$';
        ++k;
        continue;
      }
    } else {
      out += u'$';
      ++k;
      continue;
    }
    k += 2;
  }
  return out;
}
