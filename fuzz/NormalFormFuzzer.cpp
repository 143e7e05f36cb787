// The normal form and the likeness on arbitrary bytes: nothing may crash or
// read outside a text, every unit points back into the text it came from, and
// the tiles of a comparison never use a character twice.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "bank/Likeness.h"
#include "text/NormalForm.h"
#include "text/TextRules.h"

namespace {

// Every unit must have a span, and the spans must be non-empty, lie inside s and follow one
// another without overlap.
void CheckForm(const Text& s) {
  const text::NormalText form = text::NormalForm(s);
  FUZZ_CHECK(form.units.size() == form.spans.size());
  std::uint32_t before = 0;
  for (std::size_t i = 0; i < form.units.size(); ++i) {
    const auto unit = form.units[i];
    const auto span = form.spans[i];
    FUZZ_CHECK(unit != 0 && unit != likeness::kBreak);
    FUZZ_CHECK(span.begin < span.end && span.end <= s.size() && span.begin >= before);
    before = span.end;
    // Gaps never come two in a row, and an ASCII unit other than a gap is never a plain space.
    if (i > 0) FUZZ_CHECK(!(unit == text::kGap && form.units[i - 1] == text::kGap));
    if (unit != text::kGap && unit < 0x80) FUZZ_CHECK(unit != static_cast<std::uint8_t>(' '));
  }
  // The same text without spans gives the same units.
  text::NormalText bare;
  // With spans turned off, the same units come out and no spans are recorded.
  text::AppendNormalForm(s, bare, false);
  FUZZ_CHECK(bare.units == form.units && bare.spans.empty());
  FUZZ_CHECK(text::NormalCharacters(form.units) <= form.units.size());
}

void CheckLikeness(const Text& keyword, const Text& subject, const std::vector<Text>& options,
                   const std::vector<double>& weightsIn) {
  const auto k = text::NormalForm(keyword).units;
  std::vector<double> weights(k.size(), 0.0);
  // Only a unit that starts a pair gets a weight; the rest stay 0. The fuzzed weights are used in
  // turn by index: with weights {0.5, 0.2}, a pair starting at unit 3 gets weightsIn[1], which is
  // 0.2.
  for (std::size_t i = 0; i + 1 < k.size(); ++i)
    if (likeness::IsPair(k[i], k[i + 1]))
      weights[i] = weightsIn.empty() ? 1.0 : weightsIn[i % weightsIn.size()];
  likeness::QuestionForm form;
  likeness::MakeQuestionForm(subject, options, form, true);
  FUZZ_CHECK(form.units.size() == form.parts.size() && form.units.size() == form.spans.size());
  FUZZ_CHECK(form.units.size() <= likeness::kMostUnits);
  const likeness::Result result = likeness::Compare(k, weights, form.units);
  FUZZ_CHECK(result.score >= 0 && result.score <= 1);
  FUZZ_CHECK(result.questionShare >= 0 && result.questionShare <= 1);
  // One flag per unit on each side; the post-increment in the check below fails on the second
  // visit, so two tiles can never share a unit.
  std::vector<char> keywordUsed(k.size(), 0), questionUsed(form.units.size(), 0);
  for (const likeness::Tile& t : result.tiles) {
    FUZZ_CHECK(t.length >= 2);
    FUZZ_CHECK(t.keywordAt >= 0 && t.keywordAt + t.length <= static_cast<int>(k.size()));
    FUZZ_CHECK(t.questionAt >= 0 && t.questionAt + t.length <= static_cast<int>(form.units.size()));
    for (int i = 0; i < t.length; ++i) {
      FUZZ_CHECK(k[t.keywordAt + i] == form.units[t.questionAt + i]);
      // Every unit of a tile must come from the same part of the question as its first unit.
      FUZZ_CHECK(form.parts[t.questionAt + i] == form.parts[t.questionAt]);
      FUZZ_CHECK(!keywordUsed[t.keywordAt + i]++ && !questionUsed[t.questionAt + i]++);
    }
  }
  // A question compared with itself holds all of it.
  {
    const auto self = text::NormalForm(subject).units;
    std::vector<double> even(self.size(), 0.0);
    bool pairs = false;
    for (std::size_t i = 0; i + 1 < self.size(); ++i)
      if (likeness::IsPair(self[i], self[i + 1])) even[i] = 1.0, pairs = true;
    // The self-comparison is checked only when the subject has at least one pair and stays within
    // kMostUnits, since with no weighted pair there is nothing to score.
    if (pairs && self.size() <= likeness::kMostUnits)
      FUZZ_CHECK(likeness::Compare(self, even, self).score == 1.0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<double> weights;
  for (int n = input.ConsumeIntegralInRange<int>(0, 4); n > 0; --n)
    weights.push_back(input.ConsumeFloatingPointInRange<double>(0.0, 1.0));
  // Each text is cut at its first NUL, as NoNul does in the header fuzzer.
  auto text = [&](std::size_t most) {
    const std::string raw = input.ConsumeRandomLengthString(most);
    return Text(raw.substr(0, raw.find('\0')));
  };
  const Text keyword = text(300);
  const Text subject = text(600);
  // The third text is split on the "/pelox/" separator to give the option list.
  const std::vector<Text> options = text::Split(text(600), "/pelox/");
  CheckForm(keyword);
  CheckForm(subject);
  CheckLikeness(keyword, subject, options, weights);
  return 0;
}
