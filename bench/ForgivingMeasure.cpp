// zhilan-forgiving-measure: the measurements the forgiving search's threshold
// is chosen by. Every n-th question of a bank, changed in each of the ways a
// quiz, a screen or typing changes it, is searched for, and so is every
// sentence that is in no question; printed are the scores the changed
// questions got from their own question and where it ranked, and the best
// score any question got from each sentence.
//
//   zhilan-forgiving-measure BANK [EVERY]
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bank/ForgivingSearch.h"
#include "support/ForgivingSentences.h"
#include "support/Gbk.h"
#include "support/QuestionChanges.h"

namespace {

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zhilan-forgiving-measure BANK [EVERY]\n");
    return 2;
  }
  const std::filesystem::path source = argv[1];
  const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const double threshold =
      std::getenv("THRESHOLD") ? std::atof(std::getenv("THRESHOLD")) : forgiving::kThreshold;
  // The index is written into the bank: a copy of it is measured.
  const std::filesystem::path bank =
      std::filesystem::temp_directory_path() / "zhilan-forgiving-measure.mdb";
  std::filesystem::copy_file(source, bank, std::filesystem::copy_options::overwrite_existing);
  const std::vector<BankRow> questions = ReadQuestions(bank);
  auto indexed = forgiving::IndexedBank::Open(bank, forgiving::kWaitOnWorker);
  if (!indexed || questions.empty()) {
    std::fprintf(stderr, "cannot read %s\n", source.c_str());
    return 1;
  }
  forgiving::Options options;
  options.threshold = 0.05;
  options.most = 3;

  std::vector<double> best;
  for (const std::string& sentence : SentencesInNoQuestion()) {
    const auto found = forgiving::FindLike(*indexed, G(sentence), options);
    const double score = found.empty() ? 0 : found[0].score;
    best.push_back(score);
    std::printf("  %.3f  %s%s%s\n", score, sentence.c_str(), found.empty() ? "" : "  ~ ",
                found.empty() ? "" : U(found[0].row.subject).c_str());
  }
  std::printf("sentences in no question: max %.3f, p90 %.3f\n", Quantile(best, 1),
              Quantile(best, 0.9));
  const double margin = Quantile(best, 1) + 0.05;
  std::printf("%zu questions, every %d-th changed; threshold now %.2f\n", questions.size(), every,
              threshold);
  std::printf("%-12s %5s %6s %6s %6s %6s %6s %7s %8s %8s\n", "change", "n", "min", "p05", "p50",
              "first", "below", "below+", "other", "other<");
  std::vector<double> allOwn;
  double searchMs = 0;
  int searches = 0;
  for (Change change : AllChanges()) {
    std::vector<double> own, other;
    int first = 0, below = 0, belowMargin = 0, n = 0;
    for (std::size_t q = 0; q < questions.size(); q += static_cast<std::size_t>(every)) {
      const auto keyword = Changed(questions[q], change, q);
      if (!keyword) continue;
      ++n;
      const auto began = std::chrono::steady_clock::now();
      const auto found = forgiving::FindLike(*indexed, G(*keyword), options);
      searchMs +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
              .count();
      ++searches;
      const std::int64_t id = std::stoll(questions[q].id);
      const double ownScore = forgiving::ScoreOf(*indexed, G(*keyword), id);
      double otherScore = 0;
      for (const auto& f : found)
        if (f.row.id != id) otherScore = std::max(otherScore, f.score);
      // First, or tied with the first: another question holding all of a
      // partial paste (the same line in another frame) is as good an answer.
      const bool isFirst = !found.empty() && (found[0].row.id == id || found[0].score <= ownScore);
      if (isFirst) ++first;
      if (!isFirst && std::getenv("SHOW_MISSES"))
        std::printf("  miss %s [%s]: own %.3f, first %.3f [%s]\n", ChangeName(change),
                    keyword->c_str(), ownScore, found[0].score, U(found[0].row.subject).c_str());
      if (ownScore < threshold && std::getenv("SHOW_LOW"))
        std::printf("  low %s [%s]: own %.3f\n", ChangeName(change), keyword->c_str(), ownScore);
      if (ownScore < threshold) ++below;
      if (ownScore < margin) ++belowMargin;
      own.push_back(ownScore);
      other.push_back(otherScore);
      allOwn.push_back(ownScore);
    }
    std::printf("%-12s %5d %6.3f %6.3f %6.3f %6d %6d %7d %8.3f %8.3f\n", ChangeName(change), n,
                Quantile(own, 0), Quantile(own, 0.05), Quantile(own, 0.5), first, below,
                belowMargin, Quantile(other, 0.95), Quantile(other, 1));
  }
  std::printf("time per search (3 most, threshold 0.05): %.2f ms\n", searchMs / searches);
  std::printf("all changes: min %.3f, p01 %.3f, p05 %.3f\n", Quantile(allOwn, 0),
              Quantile(allOwn, 0.01), Quantile(allOwn, 0.05));

  indexed.reset();
  std::filesystem::remove(bank);
  return 0;
}
