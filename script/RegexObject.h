#pragma once
// A regular expression run over a text, with the matches kept for reading: the
// dialect of script regular expressions (lazy quantifiers, \w classes, a dot
// that stops at line feeds, ^ and $ at every line in multiline mode) over
// PCRE2 (see ScriptRegexDialect.h). Texts in and out are GBK; indices at this
// interface are 1-based; a failure of any kind gives the empty answer (false,
// "", 0).
//
// A run that backtracks heavily gets the time a script engine would give it,
// up to the run limit (5 seconds, as the JSON object's watchdog gives a
// script). A run the limit cuts short is a failed run: Create answers false
// and there are no matches, as for an invalid pattern; it never reads as a
// run that found nothing.
#include <chrono>
#include <memory>

#include "text/Text.h"

class RegexObject {
 public:
  static constexpr std::chrono::milliseconds kRunLimit{5000};

  RegexObject();
  // With another limit for each Create's run.
  explicit RegexObject(std::chrono::milliseconds runLimit);
  ~RegexObject();
  // A copy shares the compiled expression and the matches, and keeps its own
  // copy of the subject.
  RegexObject(const RegexObject& other);
  RegexObject& operator=(const RegexObject& other);

  // Compiles `pattern` ("#引号" becomes a double quote when
  // `expandQuoteMarker`) and runs it over `subject`. True when the pattern was
  // valid and the run over the subject finished, whether or not anything
  // matched.
  bool Create(const Text& pattern, const Text& subject, bool caseSensitive = false,
              bool multiline = true, bool global = true, bool expandQuoteMarker = false);
  // Takes nothing and does nothing; kept so the operations stay complete.
  void Nothing() {}
  Text GetPattern() const;
  // The subject with the first match (or every match, when global) replaced;
  // $&, $1 to $99, $`, $' and $$ are expanded.
  Text Replace(const Text& replacement = {}) const;
  int GetMatchCount() const;
  // `position`, when given, receives the zero-based byte offset of the text in
  // the subject, or -2 when it cannot be found.
  Text GetMatchText(int matchIndex, int* position = nullptr) const;
  // A group that took no part in the match gives the empty text, and as its
  // place the match's own (where a search for the empty text from the match's
  // start finds it).
  Text GetSubMatchText(int matchIndex, int subIndex, int* position = nullptr) const;
  // The number of capture groups of the first match; 0 without a match.
  int GetSubMatchCount() const;

 private:
  struct Engine;
  struct Matches;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Matches> matches_;
  Text subject_;
  std::chrono::milliseconds runLimit_ = kRunLimit;
};
