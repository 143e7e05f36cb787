#pragma once
// The dialect of script regular expressions (the JavaScript family)
// carried over PCRE2: a pattern is translated into an equivalent PCRE2
// pattern, matches are found the way the script engines walk a subject, and
// replacements are expanded by the script rules. Only subjects made from GBK
// text are matched, so they never hold surrogates.
//
// A script engine gives a run that backtracks heavily all the time it needs;
// PCRE2 stops at its match limit. So a run here starts at PCRE2's usual limit
// and, when it reaches it, is given as much more as the time left allows: a
// pattern that takes the script engine a second takes about as long here. A
// run that the time does not cover is cut short and reported so, never as a
// run that found nothing.
#include <QString>
#include <QStringView>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct pcre2_real_code_16;

// Where a match or one of its groups lies in the subject, in UTF-16 units.
struct ScriptSpan {
  qsizetype start = -1;  // -1: the group did not take part in the match
  qsizetype length = 0;
  bool Took() const { return start >= 0; }
};
// Index 0 is the whole match, then one span per capture group.
using ScriptMatch = std::vector<ScriptSpan>;

// The PCRE2 form of a script pattern, or nothing when the script engine would
// reject the pattern. Compile it with ScriptRegex::Compile; its groups are
// those of the script pattern.
std::optional<QString> TranslateScriptPattern(const QString& pattern, bool ignoreCase,
                                              bool multiline);

// A translated pattern compiled by PCRE2 (JIT-compiled where PCRE2 can),
// letter case ignored or not. Read-only once made: copies of the regular
// expression object share one.
class ScriptRegex {
 public:
  // Nothing when PCRE2 refuses the pattern.
  static std::unique_ptr<ScriptRegex> Compile(const QString& translated, bool ignoreCase);
  ~ScriptRegex();
  ScriptRegex(const ScriptRegex&) = delete;
  ScriptRegex& operator=(const ScriptRegex&) = delete;

 private:
  friend std::optional<std::vector<ScriptMatch>> FindScriptMatches(
      const ScriptRegex&, const QString&, bool, std::chrono::steady_clock::time_point);
  ScriptRegex() = default;
  pcre2_real_code_16* code_ = nullptr;
  int captureCount_ = 0;
  bool jit_ = false;
};

// The matches of `regex` over `subject`: the first one only, or every one when
// `global`, an empty match moving the search on by one unit as scripts do.
// Nothing when the run could not be finished by `deadline` (or ran out of the
// memory a run may take): the run was cut short, and what it would have found
// is unknown.
std::optional<std::vector<ScriptMatch>> FindScriptMatches(
    const ScriptRegex& regex, const QString& subject, bool global,
    std::chrono::steady_clock::time_point deadline);

// `replacement` with $&, $1 to $99, $`, $' and $$ expanded for one match; a
// reference to a group the pattern lacks stays as it is written.
QString ExpandScriptReplacement(QStringView replacement, QStringView subject,
                                const ScriptMatch& match);
