#include "script/RegexObject.h"

#include <QString>
#include <vector>

#include "script/ScriptRegexDialect.h"
#include "text/GbkCodec.h"
#include "text/TextRules.h"

namespace {
// "#引号" in GBK: callers write it where a pattern needs a double quote.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";
}  // namespace

// The compiled expression with the options it was made with. It stays in
// place after an invalid pattern, holding that pattern, as an engine would.
struct RegexObject::Engine {
  Text pattern;
  bool ignoreCase = true;
  bool global = true;
  bool valid = false;
  std::unique_ptr<ScriptRegex> regex;
};

// The matches of the last run, over the subject in the form they were found
// in.
struct RegexObject::Matches {
  QString subject;
  std::vector<ScriptMatch> list;
};

RegexObject::RegexObject() = default;
RegexObject::RegexObject(std::chrono::milliseconds runLimit) : runLimit_(runLimit) {}
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;

bool RegexObject::Create(const Text& pattern, const Text& subject, bool caseSensitive,
                         bool multiline, bool global, bool expandQuoteMarker) {
  engine_.reset();
  matches_.reset();
  auto engine = std::make_shared<Engine>();
  engine->ignoreCase = !caseSensitive;
  engine->global = global;
  engine->pattern =
      expandQuoteMarker ? text::ReplaceAll(pattern, kQuoteMarker, "\"", false) : pattern;
  engine_ = engine;
  subject_ = subject;

  const auto deadline = std::chrono::steady_clock::now() + runLimit_;
  const auto translated =
      TranslateScriptPattern(GbkToQString(engine->pattern), engine->ignoreCase, multiline);
  if (!translated) return false;
  engine->regex = ScriptRegex::Compile(*translated, engine->ignoreCase);
  if (!engine->regex) return false;
  engine->valid = true;

  auto matches = std::make_shared<Matches>();
  matches->subject = GbkToQString(subject_);
  auto found = FindScriptMatches(*engine->regex, matches->subject, engine->global, deadline);
  // Cut short: a failed run, with no matches, never one that found nothing.
  if (!found) return false;
  matches->list = std::move(*found);
  matches_ = std::move(matches);
  return true;
}

Text RegexObject::GetPattern() const { return engine_ ? engine_->pattern : Text(); }

Text RegexObject::Replace(const Text& replacement) const {
  if (!engine_ || !engine_->valid || !matches_) return {};
  const QString& subject = matches_->subject;
  const QString with = GbkToQString(replacement);
  QString out;
  qsizetype copied = 0;
  // The matches are those of the last run over this same subject, the first
  // only when the run was not global.
  for (const ScriptMatch& match : matches_->list) {
    out += QStringView(subject).mid(copied, match[0].start - copied);
    out += ExpandScriptReplacement(with, subject, match);
    copied = match[0].start + match[0].length;
  }
  out += QStringView(subject).mid(copied);
  return QStringToGbk(out);
}

int RegexObject::GetMatchCount() const {
  return matches_ ? static_cast<int>(matches_->list.size()) : 0;
}

namespace {

// The text of span `group` of match `matchIndex` (1-based), with its byte
// offset in `subject` when `position` is given.
template <class MatchList>
Text ReadSpan(const MatchList& matches, const Text& subject, bool ignoreCase, int matchIndex,
              int group, int* position) {
  if (position) *position = -2;
  if (matchIndex < 1 || static_cast<std::size_t>(matchIndex) > matches.list.size()) return {};
  const ScriptMatch& match = matches.list[static_cast<std::size_t>(matchIndex - 1)];
  if (group < 0 || static_cast<std::size_t>(group) >= match.size()) return {};
  const ScriptSpan span = match[static_cast<std::size_t>(group)];
  if (!span.Took()) {
    // The group did not take part: no text, found (as the empty text is)
    // where the search for it starts, at the match's own place.
    if (position) ReadSpan(matches, subject, ignoreCase, matchIndex, 0, position);
    return {};
  }
  const Text found = QStringToGbk(matches.subject.mid(span.start, span.length));
  if (position) {
    // The byte offset of the text's own start comes from the GBK form of
    // what precedes it; the search then settles on the text itself, or on
    // the next copy should the subject hold bytes that do not convert back
    // alike.
    const int offset = static_cast<int>(QStringToGbk(matches.subject.left(span.start)).size());
    if (found.empty()) {
      *position = offset <= static_cast<int>(subject.size()) ? offset : -2;
    } else {
      const int at = text::Find(subject, found, offset + 1, ignoreCase);
      *position = at < 1 ? -2 : at - 1;
    }
  }
  return found;
}

}  // namespace

Text RegexObject::GetMatchText(int matchIndex, int* position) const {
  if (!matches_) {
    if (position) *position = -2;
    return {};
  }
  return ReadSpan(*matches_, subject_, engine_->ignoreCase, matchIndex, 0, position);
}

Text RegexObject::GetSubMatchText(int matchIndex, int subIndex, int* position) const {
  if (!matches_ || subIndex < 1) {
    if (position) *position = -2;
    return {};
  }
  return ReadSpan(*matches_, subject_, engine_->ignoreCase, matchIndex, subIndex, position);
}

int RegexObject::GetSubMatchCount() const {
  if (!matches_ || matches_->list.empty()) return 0;
  return static_cast<int>(matches_->list.front().size()) - 1;
}
