// A search as the window runs it: the keyword in the box, StartSearch with
// its statement (both, when the first finds nothing), RenderResults and the
// page written. The browser's painting of the page is not part of it. The
// baseline is the sqlite3 program running the same statements with the same
// keyword on the same file, its output thrown away.
//
// Each bank is searched in a copy that the program has made its search index
// in, on the index's worker that the first search needing it started; that
// making is a figure of its own, beside the sqlite3 program making the same
// index, with what it adds to the file. So are that first search itself,
// which reads the table while the worker makes the index, and the check of
// the index against the table that each run makes once it has connected the
// bank. The search figures then run on one connection, as in the window, with
// the index up to date.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Program.h"
#include "bank/SearchIndex.h"
#include "bench/BenchControls.h"
#include "bench/Figures.h"
#include "bench/Measure.h"
#include "text/GbkCodec.h"

namespace bench {

namespace {

struct Keyword {
  const char* name;  // part of the figure's name
  const char* utf8;
  bool indexed;  // three characters or more: the index answers
};

// A character, a word and a phrase of the classical texts the bank is made
// of, and a word the bank cannot hold (its first character is in no question).
const Keyword kKeywords[] = {
    {"1char", "月", false},
    {"2char", "明月", false},
    {"4char", "明月几时", true},
    {"nowhere", "互联网", true},
};
const Keyword& kPhrase = kKeywords[2];

struct Bank {
  const char* name;
  std::filesystem::path file;
};

const std::string kInQuestions = "SELECT * FROM study WHERE subject like '%";
const std::string kInOptions = "SELECT * FROM study WHERE ProblemOption like '%";

// The statements the program runs for the keyword, as the sqlite3 program
// is given them: the keyword written into the literal.
std::string BaselineSql(const Keyword& keyword, bool inOptionsToo) {
  std::string sql = kInQuestions + keyword.utf8 + "%';";
  if (inOptionsToo) sql += kInOptions + keyword.utf8 + "%';";
  return sql;
}

// The index as the program makes it, for the sqlite3 program to make.
const std::string kIndexSql =
    "CREATE VIRTUAL TABLE study_fts USING fts5(subject, ProblemOption, content='', "
    "columnsize=0, detail=none, tokenize='trigram case_sensitive 0');"
    "INSERT INTO study_fts(rowid, subject, ProblemOption) "
    "SELECT rowid, subject, ProblemOption FROM study;";

// Whether any question text holds the keyword, so the program stops after
// its first statement.
bool InQuestions(Program& program, const Text& keyword) {
  OpenQuery(program.bank.记录集1, "SELECT 1 FROM study WHERE subject like '%' || ? || '%' LIMIT 1",
            {keyword});
  MoveFirst(program.bank.记录集1);
  const bool found = !AtEnd(program.bank.记录集1);
  Close(program.bank.记录集1);
  return found;
}

// The number of questions in the status line, or -1 for "found nowhere".
long long ShownCount(const Text& status) {
  const std::string utf8 = GbkToUtf8(status);
  const std::string prefix = "共查到";
  if (utf8.rfind(prefix, 0) != 0) return -1;
  return std::stoll(utf8.substr(prefix.size()));
}

double Mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The window's first search on a bank without the index, from Enter to the
// page written: it starts the index's worker and reads the table, so it
// costs what the sqlite3 program's scan costs, not the making. Each run on a
// fresh copy; the bank is then closed, which stops the worker in the middle
// of its work: that wait is a figure of its own.
void FirstSearchFigure(const Bank& bank, const std::filesystem::path& work) {
  const std::string name = std::string("index_first_search_") + bank.name;
  if (!Wanted(name)) return;
  const auto copy = work / "first-search.mdb";
  const Text typed = Utf8ToGbk(kPhrase.utf8);
  std::vector<double> stops;
  bool scanned = true;
  const TimedRun ours = [&]() -> std::optional<double> {
    if (!FreshCopy(bank.file, copy)) return std::nullopt;
    BenchControls ui;
    std::optional<Program> program(std::in_place, ui);
    program->bank.ResultPagePath = work / "first-search.html";
    if (!Connect(program->bank.数据库连接1, copy)) return std::nullopt;
    BindRecordSet(program->bank.记录集1, program->bank.数据库连接1);
    const double ms = TimedSearch(ui, program->bank, typed);
    // The index was not there to answer: the search read the table.
    scanned = scanned && ShownCount(ui.GetText(Control::透明标签1)) > 0 &&
              !OpenKeywordQuery(program->bank.记录集1, SearchColumn::Subject, typed);
    Close(program->bank.记录集1);
    const Clock::time_point closing = Clock::now();
    program.reset();
    stops.push_back(MillisecondsSince(closing));
    return ms;
  };
  const Command sqlite{{"sqlite3", bank.file.string(), BaselineSql(kPhrase, false)}, {}, {}, {}};
  const bool compared = Compare(name, ours, [&] { return TimeCommand(sqlite); }).has_value();
  std::error_code error;
  std::filesystem::remove(copy, error);
  std::filesystem::remove(work / "first-search.html", error);
  if (!compared) return;
  if (!scanned) PrintFailure(name, "the search did not read the table");
  PrintFigure(std::string("index_stop_") + bank.name, Median(stops),
              "ms (closing the bank while the worker makes the index)");
}

// Searches made while the worker makes the index, each opening the rows and
// reading them all, one every 200 ms or so until the index answers: they read
// the table, waiting for one of the worker's commits at most (and the worker's
// commits wait for the search in progress, so the making takes longer). One
// build per bank; the median and the longest search, to set beside
// index_first_search_ (the scan alone), and how long until the index answered.
void SearchesWhileBuildingFigure(const Bank& bank, const std::filesystem::path& work) {
  const std::string name = std::string("index_searches_while_building_") + bank.name;
  if (!Wanted(name)) return;
  const auto copy = work / "while-building.mdb";
  Connection connection;
  RecordSet records;
  if (!FreshCopy(bank.file, copy) || !Connect(connection, copy) ||
      !BindRecordSet(records, connection)) {
    PrintFailure(name, "cannot open a copy of " + bank.file.string());
    return;
  }
  const Text typed = Utf8ToGbk(kPhrase.utf8);
  std::vector<double> times;
  std::optional<long long> rows;
  bool same = true;
  const Clock::time_point first = Clock::now();
  for (;;) {
    const Clock::time_point start = Clock::now();
    const bool answered = OpenKeywordQuery(records, SearchColumn::Subject, typed);
    long long found = 0;
    for (MoveFirst(records); !AtEnd(records); MoveNext(records)) ++found;
    Close(records);
    const double ms = MillisecondsSince(start);
    if (answered) break;
    times.push_back(ms);
    same = same && found == rows.value_or(found) && found > 0;
    rows = found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const double made = MillisecondsSince(first) / 1000.0;
  connection = Connection();
  records = RecordSet();
  std::error_code error;
  std::filesystem::remove(copy, error);
  if (!same || times.empty()) {
    PrintFailure(name, "a search found other rows, or none ran during the making");
    return;
  }
  const double longest = *std::max_element(times.begin(), times.end());
  PrintFigure(name, Median(times),
              "ms median, " + std::to_string(static_cast<long long>(longest + 0.5)) +
                  " ms the longest (" + std::to_string(times.size()) +
                  (times.size() == 1 ? " search" : " searches") + ", each reading " +
                  std::to_string(*rows) + " rows; the index answered after " +
                  std::to_string(static_cast<long long>(made + 0.5)) + " s)");
}

// The making of the index on the worker the first search that needs it
// starts: the time from opening the bank to the index made and found up to
// date, against the sqlite3 program making the same index, each on a fresh
// copy. A million questions take long, so that bank is done once. `indexed`
// is left holding the program's index.
bool MakeIndexFigure(const Bank& bank, const std::filesystem::path& indexed,
                     const std::filesystem::path& work) {
  const std::string name = std::string("index_build_") + bank.name;
  const auto scratch = work / "index-baseline.mdb";
  bool answered = true;
  const TimedRun ours = [&]() -> std::optional<double> {
    if (!FreshCopy(bank.file, indexed)) return std::nullopt;
    Connection connection;
    RecordSet records;
    const Clock::time_point start = Clock::now();
    if (!Connect(connection, indexed) || !BindRecordSet(records, connection)) return std::nullopt;
    const Text typed = Utf8ToGbk(kPhrase.utf8);
    // This search reads the table; once the worker is done the index answers.
    answered = !OpenKeywordQuery(records, SearchColumn::Subject, typed) && answered;
    Close(records);
    WaitForSearchIndex(connection);
    const double ms = MillisecondsSince(start);
    answered = OpenKeywordQuery(records, SearchColumn::Subject, typed) && answered;
    Close(records);
    return ms;
  };
  const TimedRun baseline = [&]() -> std::optional<double> {
    if (!FreshCopy(bank.file, scratch)) return std::nullopt;
    return TimeCommand({{"sqlite3", scratch.string(), kIndexSql}, {}, {}, {}});
  };
  bool timed = false;
  if (std::string(bank.name) == "1m") {
    if (Wanted(name)) {
      const std::optional<double> oursMs = ours(), baselineMs = baseline();
      if (oursMs && baselineMs) {
        PrintComparison(name, *oursMs, *baselineMs);
        PrintCount(name + "_runs", 1, "run each (a million questions)");
        timed = true;
      } else {
        PrintFailure(name, "a build went wrong");
      }
    }
  } else {
    timed = Compare(name, ours, baseline).has_value();
  }
  std::error_code error;
  std::filesystem::remove(scratch, error);
  // The searches need the index in any case: made here when it was not timed.
  if (!timed && !ours()) return false;
  if (!answered) {
    PrintFailure(name, "the first search did not read the table, or the index did not answer");
    return false;
  }
  const auto before = std::filesystem::file_size(bank.file, error);
  const auto after = std::filesystem::file_size(indexed, error);
  if (!error && Wanted(std::string("index_size_") + bank.name))
    PrintFigure(std::string("index_size_") + bank.name, Mib(after) - Mib(before),
                "MiB more (" + std::to_string(static_cast<long long>(Mib(before) + 0.5)) +
                    " MiB without the index, " +
                    std::to_string(static_cast<long long>(Mib(after) + 0.5)) + " MiB with it)");
  return true;
}

void SearchBank(const Bank& bank, const std::filesystem::path& work) {
  const std::string prefix = std::string("search_") + bank.name;
  // The check of the index against the table that every run makes once,
  // on a worker of its own from the moment the bank is connected (the
  // searches read the table meanwhile): from the connect to the index found
  // up to date, against the sqlite3 program reading the table once.
  {
    const std::string name = std::string("index_check_") + bank.name;
    const TimedRun ours = [&]() -> std::optional<double> {
      Connection connection;
      const Clock::time_point start = Clock::now();
      if (!Connect(connection, bank.file)) return std::nullopt;
      CatchUpSearchIndex(connection);
      return MillisecondsSince(start);
    };
    const Command sqlite{{"sqlite3", bank.file.string(), BaselineSql(kPhrase, false)}, {}, {}, {}};
    Compare(name, ours, [&] { return TimeCommand(sqlite); });
  }

  BenchControls ui;
  Program program(ui);
  program.bank.ResultPagePath = work / "index.html";
  if (!Connect(program.bank.数据库连接1, bank.file)) {
    PrintFailure(prefix, "cannot open " + bank.file.string());
    return;
  }
  BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);

  for (const Keyword& keyword : kKeywords) {
    const std::string name = prefix + "_" + keyword.name;
    if (!Wanted(name)) continue;
    const Text typed = Utf8ToGbk(keyword.utf8);
    const bool inOptionsToo = !InQuestions(program, typed);
    const bool indexed = OpenKeywordQuery(program.bank.记录集1, SearchColumn::Subject, typed);
    Close(program.bank.记录集1);
    if (indexed != keyword.indexed) {
      PrintFailure(name, indexed ? "the index answered" : "the index did not answer");
      continue;
    }
    long long shown = 0;
    const TimedRun ours = [&]() -> std::optional<double> {
      const double ms = TimedSearch(ui, program.bank, typed);
      shown = ShownCount(ui.GetText(Control::透明标签1));
      return ms;
    };
    const Command sqlite{
        {"sqlite3", bank.file.string(), BaselineSql(keyword, inOptionsToo)}, {}, {}, {}};
    const TimedRun baseline = [&] { return TimeCommand(sqlite); };
    if (!Compare(name, ours, baseline)) continue;
    PrintCount(name + "_found", shown < 0 ? 0 : shown,
               inOptionsToo ? "questions (both statements run)" : "questions");
  }
  // The million-question bank has no target for the forgiving search, and
  // its index would take a while to build at every run.
  if (std::string(bank.name) != "1m") ForgivingFigures(bank.name, bank.file, work);
}

}  // namespace

void SearchFigures(const BenchFiles& files) {
  const Bank banks[] = {
      {"shipped", files.shippedBank},
      {"100k", files.bank100k},
      {"1m", files.bank1m},
  };
  for (const Bank& bank : banks) {
    FirstSearchFigure(bank, files.work);
    SearchesWhileBuildingFigure(bank, files.work);
    // A bank none of whose figures is wanted is not even indexed.
    bool wanted = false;
    for (const char* family : {"index_build_", "index_size_", "index_check_"})
      wanted = wanted || Wanted(family + std::string(bank.name));
    for (const Keyword& keyword : kKeywords)
      wanted = wanted || Wanted("search_" + std::string(bank.name) + "_" + keyword.name);
    if (!wanted) continue;
    const Bank indexed{bank.name, files.work / ("search-" + std::string(bank.name) + ".mdb")};
    if (!MakeIndexFigure(bank, indexed.file, files.work)) continue;
    SearchBank(indexed, files.work);
    std::error_code error;
    std::filesystem::remove(indexed.file, error);
  }
}

}  // namespace bench
