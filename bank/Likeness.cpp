#include "bank/Likeness.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <utility>

namespace likeness {

namespace {

// A run of two shared characters counts half; three and more in full. Two
// characters are often a common word met by chance, three rarely. A run that
// fills the whole stretch of the keyword between two blanks is in full
// whatever its length: it is all the keyword has there.
constexpr int kFullRun = 3;

double RunCredit(int length, int stretch) {
  const int full = std::min(kFullRun, stretch);
  return full <= 1 ? 1.0 : std::min(1.0, static_cast<double>(length - 1) / (full - 1));
}

bool Matches(text::NormalUnit a, text::NormalUnit b) { return a == b && a > kBreak; }

// Longer tiles first; among equal ones the earlier in the keyword, then in
// the question, so the outcome never depends on the queue.
struct Longer {
  bool operator()(const Tile& a, const Tile& b) const {
    if (a.length != b.length) return a.length < b.length;
    if (a.keywordAt != b.keywordAt) return a.keywordAt > b.keywordAt;
    return a.questionAt > b.questionAt;
  }
};

}  // namespace

void MakeQuestionForm(std::string_view subject, const std::vector<Text>& options,
                      QuestionForm& form, bool withSpans) {
  form.units.clear();
  form.parts.clear();
  form.spans.clear();
  text::NormalText part;
  auto add = [&](std::string_view piece, std::size_t index) {
    if (form.units.size() >= kMostUnits) return;
    part.units.clear();
    part.spans.clear();
    text::AppendNormalForm(piece, part, withSpans);
    if (part.units.empty()) return;
    const auto partIndex = static_cast<std::uint16_t>(std::min<std::size_t>(index, 0xFFFF));
    if (!form.units.empty()) {
      form.units.push_back(kBreak);
      form.parts.push_back(partIndex);
      if (withSpans) form.spans.push_back({0, 0});
    }
    form.units.insert(form.units.end(), part.units.begin(), part.units.end());
    form.parts.insert(form.parts.end(), part.units.size(), partIndex);
    if (withSpans) form.spans.insert(form.spans.end(), part.spans.begin(), part.spans.end());
  };
  add(subject, 0);
  for (std::size_t k = 0; k < options.size(); ++k) add(options[k], k + 1);
  if (form.units.size() > kMostUnits) {
    form.units.resize(kMostUnits);
    form.parts.resize(kMostUnits);
    if (withSpans) form.spans.resize(kMostUnits);
  }
}

double PairWeight(std::int64_t holders, std::int64_t questions) {
  if (holders <= 1 || questions <= 1) return 1.0;
  // How well the pair tells one question from the others: 1 for a pair of a
  // single question, 0 for a pair of every question; cubed, so that phrases
  // many questions share fall away quickly.
  const double telling = std::log(static_cast<double>(questions) / static_cast<double>(holders)) /
                         std::log(static_cast<double>(questions));
  const double clamped = std::clamp(telling, 0.0, 1.0);
  return std::max(kLeastWeight, clamped * clamped * clamped);
}

Result Compare(const std::vector<text::NormalUnit>& keyword, const std::vector<double>& pairWeights,
               const std::vector<text::NormalUnit>& question) {
  Result result;
  const int n = static_cast<int>(keyword.size());
  const int m = static_cast<int>(question.size());
  auto weightAt = [&](int k) {
    return static_cast<std::size_t>(k) < pairWeights.size() ? pairWeights[k] : 0.0;
  };
  double total = 0;
  for (int k = 0; k + 1 < n; ++k) total += weightAt(k);
  if (total <= 0 || m == 0) return result;

  // The length of the stretch between blanks each keyword character is in.
  std::vector<int> stretch(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n;) {
    int end = i;
    while (end < n && keyword[end] > kBreak) ++end;
    for (int k = i; k < end; ++k) stretch[k] = end - i;
    i = end == i ? i + 1 : end;
  }

  // Where each character stands in the question, sorted by character.
  std::vector<std::pair<text::NormalUnit, int>> places;
  places.reserve(question.size());
  int questionChars = 0;
  for (int j = 0; j < m; ++j) {
    if (question[j] <= kBreak) continue;
    places.emplace_back(question[j], j);
    ++questionChars;
  }
  std::sort(places.begin(), places.end());

  // Every maximal common run of two characters or more, from where it begins.
  std::priority_queue<Tile, std::vector<Tile>, Longer> runs;
  for (int i = 0; i < n; ++i) {
    if (keyword[i] <= kBreak) continue;
    auto at = std::lower_bound(places.begin(), places.end(), std::make_pair(keyword[i], 0));
    for (; at != places.end() && at->first == keyword[i]; ++at) {
      const int j = at->second;
      if (i > 0 && j > 0 && Matches(keyword[i - 1], question[j - 1])) continue;
      int length = 1;
      while (i + length < n && j + length < m && Matches(keyword[i + length], question[j + length]))
        ++length;
      if (length >= 2) runs.push({i, j, length});
    }
  }

  // Greedy string tiling: the longest run whose characters are all still
  // free becomes a tile; a run some of whose characters went to a tile comes
  // back as its free pieces, to wait for its turn at their lengths.
  std::vector<char> keywordUsed(static_cast<std::size_t>(n), 0);
  std::vector<char> questionUsed(static_cast<std::size_t>(m), 0);
  auto free = [&](const Tile& t, int k) {
    return !keywordUsed[t.keywordAt + k] && !questionUsed[t.questionAt + k];
  };
  double held = 0;
  int tiledQuestionChars = 0;
  while (!runs.empty()) {
    const Tile run = runs.top();
    runs.pop();
    bool whole = true;
    for (int k = 0; k < run.length && whole; ++k) whole = free(run, k);
    if (!whole) {
      for (int k = 0; k < run.length;) {
        if (!free(run, k)) {
          ++k;
          continue;
        }
        int end = k;
        while (end < run.length && free(run, end)) ++end;
        if (end - k >= 2) runs.push({run.keywordAt + k, run.questionAt + k, end - k});
        k = end;
      }
      continue;
    }
    double pairs = 0;
    for (int k = 0; k < run.length; ++k) {
      keywordUsed[run.keywordAt + k] = 1;
      questionUsed[run.questionAt + k] = 1;
      if (k + 1 < run.length) pairs += weightAt(run.keywordAt + k);
    }
    held += RunCredit(run.length, stretch[run.keywordAt]) * pairs;
    tiledQuestionChars += run.length;
    result.tiles.push_back(run);
  }
  result.score = std::min(1.0, held / total);
  result.questionShare =
      questionChars == 0 ? 0 : static_cast<double>(tiledQuestionChars) / questionChars;
  return result;
}

}  // namespace likeness
