// The forgiving search, beside the exact search's figures of the same bank:
//   forgiving_index_NAME   building the index for a bank that lacks it, as
//                          the first search that needs it does
//   search_NAME_forgiving  a question as a quiz shows it (numbered, spaced,
//                          half-width punctuation, a character misread): from
//                          Enter to the page written, both exact statements
//                          included, against the sqlite3 program running
//                          those two statements alone
//   search_NAME_forgiving_step  the forgiving search's own part of it
//   forgiving_catchup_NAME the index taking in the last 5,000 rows (half of a
//                          smaller bank) after they were added, as after an
//                          update
// Everything runs on copies: the index is written into the bank.
#include <sqlite3.h>

#include <string>

#include "app/Program.h"
#include "bank/ForgivingIndex.h"
#include "bank/ForgivingSearch.h"
#include "bench/BenchControls.h"
#include "bench/Figures.h"
#include "bench/Measure.h"
#include "support/QuestionChanges.h"
#include "text/GbkCodec.h"

namespace bench {

namespace {

constexpr int kAdded = 5000;

bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  for (const char* suffix : {"", "-journal"}) {
    std::filesystem::path stale = to;
    stale += suffix;
    std::filesystem::remove(stale, error);
  }
  return std::filesystem::copy_file(from, to, error);
}

bool Sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

double MiB(const std::filesystem::path& file) {
  std::error_code error;
  return static_cast<double>(std::filesystem::file_size(file, error)) / (1024.0 * 1024.0);
}

// The question at two fifths of the bank, as the window would be given it.
std::optional<std::pair<std::int64_t, std::string>> QuizKeyword(const std::filesystem::path& bank) {
  const std::vector<BankRow> rows = ReadQuestions(bank);
  if (rows.empty()) return std::nullopt;
  for (std::size_t at = rows.size() * 2 / 5; at < rows.size(); ++at) {
    BankRow row = rows[at];
    const auto misread = Changed(row, Change::OneWrong, at);
    if (!misread) continue;
    row.subject = *misread;
    const auto shown = Changed(row, Change::Mixed, at);
    if (shown) return std::make_pair(std::stoll(row.id), *shown);
  }
  return std::nullopt;
}

}  // namespace

void ForgivingFigures(const std::string& bankName, const std::filesystem::path& bank,
                      const std::filesystem::path& work) {
  const std::filesystem::path copy = work / ("forgiving-" + bankName + ".mdb");
  const std::string indexName = "forgiving_index_" + bankName;
  if (Wanted(indexName)) {
    const TimedRun build = [&]() -> std::optional<double> {
      if (!Copy(bank, copy)) return std::nullopt;
      const Clock::time_point start = Clock::now();
      if (!forgiving::CatchUp(copy, forgiving::kWaitOnWorker)) return std::nullopt;
      return MillisecondsSince(start);
    };
    if (const auto ms = MedianOf(build)) {
      PrintFigure(indexName, *ms, "ms");
      char size[96];
      std::snprintf(size, sizeof size, "MiB (the bank %.1f MiB without it)", MiB(bank));
      PrintFigure(indexName + "_size", MiB(copy) - MiB(bank), size);
    } else {
      PrintFailure(indexName, "cannot build the index of " + bank.string());
    }
  }

  const std::string searchName = "search_" + bankName + "_forgiving";
  if (Wanted(searchName)) {
    const auto keyword = QuizKeyword(bank);
    if (!keyword || !Copy(bank, copy) || !forgiving::CatchUp(copy, forgiving::kWaitOnWorker)) {
      PrintFailure(searchName, "cannot prepare " + bank.string());
    } else {
      BenchControls ui;
      Program program(ui);
      program.bank.ResultPagePath = work / "index.html";
      Connect(program.bank.数据库连接1, copy);
      BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);
      const Text typed = Utf8ToGbk(keyword->second);
      std::string status;
      const TimedRun ours = [&]() -> std::optional<double> {
        const double ms = TimedSearch(ui, program.bank, typed);
        status = GbkToUtf8(ui.GetText(Control::透明标签1));
        return ms;
      };
      const std::string sql = "SELECT * FROM study WHERE subject like '%" + keyword->second +
                              "%'; SELECT * FROM study WHERE ProblemOption like '%" +
                              keyword->second + "%';";
      const Command sqlite{{"sqlite3", copy.string(), sql}, {}, {}, {}};
      const TimedRun baseline = [&] { return TimeCommand(sqlite); };
      if (Compare(searchName, ours, baseline)) {
        // The third step alone, after the two statements found nothing.
        const TimedRun step = [&]() -> std::optional<double> {
          ui.SetText(Control::编辑框1, typed);
          const Clock::time_point start = Clock::now();
          const int shown = SearchForgiving(program.ui, program.bank);
          const double ms = MillisecondsSince(start);
          if (shown <= 0) return std::nullopt;
          return ms;
        };
        if (const auto ms = MedianOf(step)) PrintFigure(searchName + "_step", *ms, "ms");
        // The question itself must come first for the figure to count.
        std::vector<forgiving::Found> found;
        if (auto indexed = forgiving::IndexedBank::Open(copy, forgiving::kWaitOnWorker))
          found = forgiving::FindLike(*indexed, typed);
        if (found.empty() || found[0].row.id != keyword->first) {
          PrintFailure(searchName + "_found", "the changed question did not come first");
        } else {
          PrintCount(searchName + "_found", static_cast<long long>(found.size()),
                     "questions, the changed one first (" + status + ")");
        }
      }
    }
  }

  const std::string catchUpName = "forgiving_catchup_" + bankName;
  if (Wanted(catchUpName)) {
    // The bank without its last rows (5,000, or half of a smaller bank),
    // indexed; then the rows come back, as an update brings them, and the
    // index takes them in.
    const std::int64_t added = std::min<std::int64_t>(kAdded, ReadQuestions(bank).size() / 2);
    const std::string cut = "(SELECT max(ID) - " + std::to_string(added) + " FROM study)";
    const TimedRun catchUp = [&]() -> std::optional<double> {
      if (!Copy(bank, copy)) return std::nullopt;
      const std::string from = "'" + bank.string() + "'";
      if (!Sql(copy, "DELETE FROM study WHERE ID > " + cut) ||
          !forgiving::CatchUp(copy, forgiving::kWaitOnWorker) ||
          !Sql(copy, "ATTACH " + from +
                         " AS source; INSERT INTO study SELECT * FROM "
                         "source.study WHERE ID > (SELECT max(ID) FROM main.study)"))
        return std::nullopt;
      const Clock::time_point start = Clock::now();
      if (!forgiving::CatchUp(copy, forgiving::kWaitOnWorker)) return std::nullopt;
      return MillisecondsSince(start);
    };
    if (const auto ms = MedianOf(catchUp)) {
      PrintFigure(catchUpName, *ms, "ms (" + std::to_string(added) + " new questions)");
    } else {
      PrintFailure(catchUpName, "cannot catch the index up");
    }
  }
  std::error_code error;
  std::filesystem::remove(copy, error);
}

}  // namespace bench
