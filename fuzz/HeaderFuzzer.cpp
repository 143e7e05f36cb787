// The header and cookie routines on arbitrary header blocks, delimiters,
// start positions and cookie strings, as a server may send them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "http/HeaderText.h"
#include "text/TextCut.h"
#include "text/TextRules.h"

namespace {

// Cuts at the first NUL byte; when there is none, find gives npos and substr keeps the whole
// string.
Text NoNul(std::string s) { return s.substr(0, s.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool ignoreCase = input.ConsumeBool();
  const bool splitAtDelimiter = input.ConsumeBool();
  // The start is either any int, extremes included, or one in -40..40, close to the edges of a
  // short block.
  const int start = input.ConsumeBool() ? input.ConsumeIntegral<int>()
                                        : input.ConsumeIntegralInRange<int>(-40, 40);
  const Text name = NoNul(input.ConsumeRandomLengthString(24));
  const Text left = NoNul(input.ConsumeRandomLengthString(12));
  const Text right = NoNul(input.ConsumeRandomLengthString(12));
  Text cookies = NoNul(input.ConsumeRandomLengthString(200));
  const Text block = NoNul(input.ConsumeRemainingBytesAsString());

  // Normalising may only shorten the block, and every CRLF-separated line it keeps must contain a
  // colon.
  const Text normal = NormalizeHeaderNames(block);
  FUZZ_CHECK(normal.size() <= block.size());
  for (const Text& line : text::Split(normal, "\r\n")) FUZZ_CHECK(line.find(':') != Text::npos);

  const Text value = GetHeaderValue(block, name);
  FUZZ_CHECK(block.find(value) != Text::npos);

  // Whatever the start, case mode or delimiter, each cut must be a suffix, a prefix or a substring
  // of the block; a position out of range may not reach past it.
  const Text after = TextRightOf(block, left, start, ignoreCase);
  FUZZ_CHECK(block.ends_with(after));
  const Text before = TextLeftOf(block, left, start, ignoreCase);
  FUZZ_CHECK(block.starts_with(before));
  const Text between = TextBetween(block, left, right, start, ignoreCase);
  FUZZ_CHECK(block.find(between) != Text::npos);

  // Set-Cookie lines of the block merged into the cookies so far.
  Text incoming = GetHeaderValue(normal, "Set-Cookie");
  // The block's Set-Cookie value, taken from the normalised block, is merged into the fuzzed
  // cookies, and the property requires the merged text to equal those cookies.
  Text merged = MergeCookies(cookies, incoming);
  FUZZ_CHECK(merged == cookies);
  Text blockCookies = block;
  MergeCookies(merged, blockCookies);
  CookieName(block);

  const Text distinct = JoinDistinct(block, left, splitAtDelimiter);
  // The size bound is checked only when splitting at the delimiter; without splitting, the result
  // is just run for crashes.
  if (splitAtDelimiter) FUZZ_CHECK(distinct.size() <= block.size());
  std::vector<Text> items = text::Split(block, "; ");
  CookieListHasName(items, name);
  // The property reads IndexOfText as one-based: a name found at position n must be items[n - 1],
  // and -1 means not found.
  FUZZ_CHECK(IndexOfText(items, name) == -1 || items[IndexOfText(items, name) - 1] == name);
  return 0;
}
