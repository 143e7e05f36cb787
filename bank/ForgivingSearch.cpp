#include "bank/ForgivingSearch.h"

#include <algorithm>
#include <queue>
#include <unordered_map>
#include <utility>

#include "bank/FileWrite.h"
#include "bank/Likeness.h"
#include "bank/QuestionBank.h"
#include "bank/ResultPage.h"
#include "controls/Controls.h"
#include "text/GbkCodec.h"
#include "text/NormalForm.h"
#include "text/TextRules.h"

namespace forgiving {

namespace {

// The most questions checked one by one, those most likely first: a keyword
// of common words alone may bring thousands near the threshold.
constexpr std::size_t kMostChecked = 2000;

// The keyword's pairs: each one's weight, by where it stands.
struct KeywordPairs {
  std::vector<text::NormalUnit> units;
  std::vector<double> weights;  // weights[k]: the pair (k, k+1)
  double total = 0;
  // Every distinct pair, the questions holding it and how often the keyword has it.
  struct Distinct {
    std::uint32_t key;
    int times;
    Holders holders;
    double weight;  // of each place it stands at
  };
  std::vector<Distinct> distinct;
};

KeywordPairs ReadPairs(PairSource& pairs, std::vector<text::NormalUnit> units) {
  KeywordPairs kp;
  kp.units = std::move(units);
  kp.weights.assign(kp.units.size(), 0.0);
  std::unordered_map<std::uint32_t, std::size_t> seen;
  std::vector<std::pair<std::size_t, std::size_t>> at;  // (position, distinct index)
  for (std::size_t k = 0; k + 1 < kp.units.size(); ++k) {
    if (!likeness::IsPair(kp.units[k], kp.units[k + 1])) continue;
    const std::uint32_t key = likeness::PairKey(kp.units[k], kp.units[k + 1]);
    auto [entry, added] = seen.emplace(key, kp.distinct.size());
    if (added) kp.distinct.push_back({key, 0, pairs.Find(key), 0.0});
    ++kp.distinct[entry->second].times;
    at.emplace_back(k, entry->second);
  }
  for (auto& d : kp.distinct) d.weight = likeness::PairWeight(d.holders.count, pairs.Questions());
  for (const auto& [k, d] : at) {
    kp.weights[k] = kp.distinct[d].weight;
    kp.total += kp.weights[k];
  }
  return kp;
}

struct Candidate {
  std::int64_t id;
  double bound;  // the most of the keyword it can hold: the weight of the pairs it has
};

// The questions holding enough of the keyword's pairs to reach `least`, most
// first. Counted in an array over the IDs when they lie close together, as
// in every bank made by the program, else in a map.
std::vector<Candidate> Candidates(const KeywordPairs& kp, double least) {
  std::int64_t low = 0, high = -1;
  std::size_t postings = 0;
  for (const auto& d : kp.distinct) {
    if (d.holders.ids.empty()) continue;
    if (high < low) low = d.holders.ids.front(), high = d.holders.ids.back();
    low = std::min(low, d.holders.ids.front());
    high = std::max(high, d.holders.ids.back());
    postings += d.holders.ids.size();
  }
  std::vector<Candidate> found;
  if (high < low) return found;
  const auto span = static_cast<std::uint64_t>(high - low) + 1;
  if (span <= 4 * postings + 65536) {
    std::vector<double> sums(span, 0.0);
    for (const auto& d : kp.distinct) {
      const double weight = d.weight * d.times;
      for (std::int64_t id : d.holders.ids) sums[static_cast<std::size_t>(id - low)] += weight;
    }
    for (std::size_t i = 0; i < sums.size(); ++i)
      if (sums[i] >= least) found.push_back({low + static_cast<std::int64_t>(i), sums[i]});
  } else {
    std::unordered_map<std::int64_t, double> sums;
    for (const auto& d : kp.distinct) {
      const double weight = d.weight * d.times;
      for (std::int64_t id : d.holders.ids) sums[id] += weight;
    }
    for (const auto& [id, sum] : sums)
      if (sum >= least) found.push_back({id, sum});
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.bound != b.bound ? a.bound > b.bound : a.id < b.id;
  });
  return found;
}

bool Better(const Found& a, const Found& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.questionShare != b.questionShare) return a.questionShare > b.questionShare;
  return a.row.id < b.row.id;
}

Text WithRuns(std::string_view text, std::vector<std::pair<std::uint32_t, std::uint32_t>> runs) {
  if (runs.empty()) return Text(text);
  std::sort(runs.begin(), runs.end());
  Text out;
  std::uint32_t copied = 0;
  for (std::size_t r = 0; r < runs.size();) {
    std::uint32_t begin = runs[r].first, end = runs[r].second;
    // Runs that touch or overlap are one highlight.
    for (++r; r < runs.size() && runs[r].first <= end; ++r) end = std::max(end, runs[r].second);
    begin = std::max(begin, copied);
    if (end > text.size() || begin >= end) continue;
    out.append(text.substr(copied, begin - copied));
    out += Highlighted(text.substr(begin, end - begin));
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

// The question's text and options with the runs of the tiles highlighted.
void Highlight(Found& found, const std::vector<text::NormalUnit>& keyword,
               const std::vector<double>& weights) {
  const std::vector<Text> options = text::Split(found.row.problemOption, "/pelox/");
  likeness::QuestionForm form;
  likeness::MakeQuestionForm(found.row.subject, options, form, true);
  const likeness::Result result = likeness::Compare(keyword, weights, form.units);
  // Per part (0: the text, k: the k-th option), the byte ranges to highlight.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> runs(options.size() + 1);
  // Where each part's second unit stands: an option's letter is its first.
  std::vector<int> firstUnit(options.size() + 1, -1);
  for (std::size_t j = 0; j < form.units.size(); ++j) {
    if (form.units[j] == likeness::kBreak) continue;
    if (firstUnit[form.parts[j]] < 0) firstUnit[form.parts[j]] = static_cast<int>(j);
  }
  for (const likeness::Tile& tile : result.tiles) {
    int first = tile.questionAt;
    const int last = tile.questionAt + tile.length - 1;
    const std::uint16_t part = form.parts[first];
    if (part > 0 && first == firstUnit[part]) ++first;
    if (last - first + 1 < 2) continue;
    runs[part].emplace_back(form.spans[first].begin, form.spans[last].end);
  }
  found.subject = WithRuns(found.row.subject, std::move(runs[0]));
  Text list;
  for (std::size_t k = 0; k < options.size(); ++k) {
    if (k > 0) list += "/pelox/";
    list += WithRuns(options[k], std::move(runs[k + 1]));
  }
  found.problemOption = std::move(list);
}

// The keyword's normal form, cut to the length compared, and its pairs; no
// pairs for a keyword too short.
KeywordPairs KeywordOf(IndexedBank& bank, const Text& keyword) {
  std::vector<text::NormalUnit> units = text::NormalForm(keyword).units;
  if (units.size() > likeness::kMostKeywordUnits) units.resize(likeness::kMostKeywordUnits);
  if (text::NormalCharacters(units) < kLeastCharacters) return {};
  return ReadPairs(bank.Pairs(), std::move(units));
}

}  // namespace

double ScoreOf(IndexedBank& bank, const Text& keyword, std::int64_t id) {
  const KeywordPairs kp = KeywordOf(bank, keyword);
  Row row;
  if (kp.total <= 0 || !bank.ReadRow(id, row)) return 0;
  likeness::QuestionForm form;
  likeness::MakeQuestionForm(row.subject, text::Split(row.problemOption, "/pelox/"), form, false);
  return likeness::Compare(kp.units, kp.weights, form.units).score;
}

std::vector<Found> FindLike(IndexedBank& bank, const Text& keyword, const Options& options) {
  std::vector<Found> kept;
  if (options.most <= 0) return kept;
  const KeywordPairs kp = KeywordOf(bank, keyword);
  if (kp.total <= 0) return kept;

  // The best `most` so far, the worst of them on top, so a candidate that
  // cannot beat it ends the search.
  auto worseFirst = [](const Found& a, const Found& b) { return Better(a, b); };
  std::priority_queue<Found, std::vector<Found>, decltype(worseFirst)> best(worseFirst);
  likeness::QuestionForm form;
  Row row;
  std::size_t checked = 0;
  for (const Candidate& candidate : Candidates(kp, options.threshold * kp.total)) {
    const double bound = candidate.bound / kp.total;
    if (static_cast<int>(best.size()) >= options.most && bound < best.top().score) break;
    if (++checked > kMostChecked) break;
    if (!bank.ReadRow(candidate.id, row)) continue;  // taken out since it was indexed
    if (options.leaveOutMultipleChoice && IsMultipleChoice(row.type)) continue;
    likeness::MakeQuestionForm(row.subject, text::Split(row.problemOption, "/pelox/"), form, false);
    const likeness::Result result = likeness::Compare(kp.units, kp.weights, form.units);
    if (result.score < options.threshold) continue;
    Found found;
    found.row = row;
    found.score = result.score;
    found.questionShare = result.questionShare;
    best.push(std::move(found));
    if (static_cast<int>(best.size()) > options.most) best.pop();
  }
  while (!best.empty()) {
    kept.push_back(best.top());
    best.pop();
  }
  std::reverse(kept.begin(), kept.end());
  for (Found& found : kept) Highlight(found, kp.units, kp.weights);
  return kept;
}

}  // namespace forgiving

int SearchForgiving(Controls& ui, QuestionBank& bank) {
  const Text keyword = ui.GetText(Control::编辑框1);
  // Too short a keyword needs no bank opened.
  if (text::NormalCharacters(text::NormalForm(keyword).units) < forgiving::kLeastCharacters)
    return 0;
  const std::filesystem::path file = ConnectedFile(bank.数据库连接1);
  if (file.empty()) return 0;
  std::vector<forgiving::Found> found;
  if (auto indexed = forgiving::IndexedBank::Open(file, forgiving::kWaitOnWindow)) {
    forgiving::Options options;
    options.leaveOutMultipleChoice = ui.Checked(Control::图形按钮4);
    found = forgiving::FindLike(*indexed, keyword, options);
  }
  if (found.empty()) return 0;

  // The page of the result page's templates, the runs found highlighted
  // instead of the keyword, which these questions do not hold as typed.
  ReplacingWriter writer(bank.ResultPagePath);
  ResultPage page({}, false, [&writer](std::string_view piece) { writer.Append(piece); });
  for (const forgiving::Found& f : found) {
    page.Add({f.subject, f.row.answer, f.problemOption, f.row.type});
  }
  page.Finish();
  const int count = page.Count();
  ui.SetText(Control::透明标签1,
             Utf8ToGbk("未找到原题，共有") + std::to_string(count) + Utf8ToGbk("条相近试题"));
  if (writer.Commit()) ui.SetAddress(Control::超文本浏览框1, bank.ResultPagePath);
  return count;
}
