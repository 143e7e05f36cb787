// The result page from a question the fuzzer fills: question, type, options,
// answer and the keyword typed, with the challenge switch either way; and
// ReplacePairs / ReplaceOutsideTags with arbitrary pairs. A bank may come from
// a server, so none of its texts may break the page or the program. The page
// is made from the plain texts, without a window or a database.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "bank/ResultPage.h"
#include "text/GbkCodec.h"

namespace {

Text NoNul(std::string s) { return s.substr(0, s.find('\0')); }

void Pairs(FuzzedDataProvider& input) {
  const Text text = NoNul(input.ConsumeRandomLengthString(300));
  const Text find1 = NoNul(input.ConsumeRandomLengthString(8));
  const Text with1 = NoNul(input.ConsumeRandomLengthString(16));
  const Text find2 = NoNul(input.ConsumeRandomLengthString(8));
  const Text with2 = NoNul(input.ConsumeRandomLengthString(16));
  const Text replaced = ReplacePairs(text, {{find1, with1}, {find2, with2}});
  if (find1.empty() && find2.empty()) FUZZ_CHECK(replaced == text);

  const Text outside = ReplaceOutsideTags(text, find1, with1);
  if (find1.empty()) FUZZ_CHECK(outside == text);
  // Without a tag in the text the whole of it is text.
  if (text.find('<') == Text::npos) FUZZ_CHECK(outside == ReplacePairs(text, {{find1, with1}}));
}

// Length of the longest common start and end of two texts.
std::size_t CommonStart(const Text& a, const Text& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                                                b.begin())
                                      .first -
                                  a.begin());
}
std::size_t CommonEnd(const Text& a, const Text& b) {
  return static_cast<std::size_t>(
      std::mismatch(a.rbegin(), a.rbegin() + std::min(a.size(), b.size()), b.rbegin()).first -
      a.rbegin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Pairs(input);

  const bool challenge = input.ConsumeBool();
  const Text keyword = NoNul(input.ConsumeRandomLengthString(16));
  QuestionRow row;
  row.type = input.ConsumeBool() ? Utf8ToGbk("多选题") : NoNul(input.ConsumeRandomLengthString(20));
  row.answer = NoNul(input.ConsumeRandomLengthString(40));
  row.problemOption = NoNul(input.ConsumeRandomLengthString(400));
  row.subject = NoNul(input.ConsumeRemainingBytesAsString());

  Text once;
  ResultPage page(keyword, challenge, [&once](std::string_view piece) { once += piece; });
  const bool added = page.Add(row);
  page.Finish();
  const bool skipped = challenge && row.type == Utf8ToGbk("多选题");
  FUZZ_CHECK(added == !skipped);
  FUZZ_CHECK(page.Count() == (skipped ? 0 : 1));

  // The question's block goes into the page template in one place, leaving the
  // template around it as it is; a second copy of the question adds the same
  // block again, whatever the first one left behind.
  const Text empty = ResultPageText(keyword, {}, challenge);
  FUZZ_CHECK(ResultPageText(keyword, {row}, challenge) == once);
  FUZZ_CHECK(CommonStart(once, empty) + CommonEnd(once, empty) >= empty.size());
  const Text twice = ResultPageText(keyword, {row, row}, challenge);
  FUZZ_CHECK(twice.size() - once.size() == once.size() - empty.size());
  if (skipped) FUZZ_CHECK(once == empty);
  return 0;
}
