// The regular-expression object on arbitrary patterns, subjects, options and
// replacement texts: a pattern may come from a script a server sends.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>

#include "FuzzCheck.h"
#include "script/RegexObject.h"
#include "text/TextRules.h"

namespace {
Text NoNul(std::string s) { return s.substr(0, s.find('\0')); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool caseSensitive = input.ConsumeBool();
  const bool multiline = input.ConsumeBool();
  const bool global = input.ConsumeBool();
  const bool expandQuoteMarker = input.ConsumeBool();
  const int index = input.ConsumeIntegralInRange<int>(-2, 8);
  const int subIndex = input.ConsumeIntegralInRange<int>(-2, 12);
  const Text pattern = NoNul(input.ConsumeRandomLengthString(64));
  const Text replacement = NoNul(input.ConsumeRandomLengthString(32));
  const Text subject = NoNul(input.ConsumeRemainingBytesAsString());

  // A pattern that backtracks for long gets a second, not the five seconds of
  // the program: the run is cut short all the same, sooner.
  RegexObject regex(std::chrono::seconds(1));
  const bool valid =
      regex.Create(pattern, subject, caseSensitive, multiline, global, expandQuoteMarker);
  const int count = regex.GetMatchCount();
  FUZZ_CHECK(count >= 0);
  if (!valid) FUZZ_CHECK(count == 0);
  if (!global) FUZZ_CHECK(count <= 1);
  regex.GetPattern();
  regex.Replace(replacement);
  const int groups = regex.GetSubMatchCount();
  FUZZ_CHECK(groups >= 0);
  if (count == 0) FUZZ_CHECK(groups == 0);

  int position = -1;
  const Text match = regex.GetMatchText(index, &position);
  FUZZ_CHECK(position == -2 ||
             (position >= 0 && static_cast<std::size_t>(position) <= subject.size()));
  // The place found is a copy of the text (letters in either case).
  if (!match.empty() && position >= 0) FUZZ_CHECK(text::MatchesAt(subject, position, match, true));
  const Text sub = regex.GetSubMatchText(index, subIndex, &position);
  FUZZ_CHECK(position == -2 ||
             (position >= 0 && static_cast<std::size_t>(position) <= subject.size()));
  if (!sub.empty() && position >= 0) FUZZ_CHECK(text::MatchesAt(subject, position, sub, true));

  // A copy reads the same matches.
  const RegexObject copy = regex;
  FUZZ_CHECK(copy.GetMatchCount() == count);
  return 0;
}
