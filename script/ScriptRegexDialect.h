#pragma once
// The dialect of script regular expressions (the JavaScript family)
// carried over PCRE2 through QRegularExpression: a pattern is translated into
// an equivalent PCRE2 pattern, matches are found the way the script engines
// walk a subject, and replacements are expanded by the script rules. Only
// subjects made from GBK text are matched, so they never hold surrogates.
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// Where a match or one of its groups lies in the subject, in UTF-16 units.
struct ScriptSpan {
  qsizetype start = -1;  // -1: the group did not take part in the match
  qsizetype length = 0;
  bool Took() const { return start >= 0; }
};
// Index 0 is the whole match, then one span per capture group.
using ScriptMatch = std::vector<ScriptSpan>;

// The PCRE2 form of a script pattern, or nothing when the script engine would
// reject the pattern. Compile it with CaseInsensitiveOption when ignoring case
// and no other option; its groups are those of the script pattern.
std::optional<QString> TranslateScriptPattern(const QString& pattern, bool ignoreCase,
                                              bool multiline);

// The matches of `regex` over `subject`: the first one only, or every one when
// `global`, an empty match moving the search on by one unit as scripts do.
std::vector<ScriptMatch> FindScriptMatches(const QRegularExpression& regex, const QString& subject,
                                           bool global);

// `replacement` with $&, $1 to $99, $`, $' and $$ expanded for one match; a
// reference to a group the pattern lacks stays as it is written.
QString ExpandScriptReplacement(QStringView replacement, QStringView subject,
                                const ScriptMatch& match);
