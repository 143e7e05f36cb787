#include "bank/SearchIndex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bank/Database.h"
#include "bank/DatabaseHandle.h"
#include "text/GbkCodec.h"

namespace {

using Clock = std::chrono::steady_clock;

// The plain reading of the whole table, as the searches have always run it.
// The keyword is bound as a value: "%" and "_" keep their LIKE meaning, but a
// quote in it is just a quote and can never change the statement.
const Text kScanSubject = "SELECT * FROM study WHERE subject like '%' || ? || '%'";
const Text kScanOptions = "SELECT * FROM study WHERE ProblemOption like '%' || ? || '%'";

// The index gives the rows that hold every trigram looked for, in either
// text; the scan's own LIKE then decides on each, so the rows, their order
// and the letter-case rule are the scan's.
const char* const kIndexedSubject =
    "SELECT * FROM study WHERE rowid IN (SELECT rowid FROM study_fts WHERE study_fts MATCH ?1) "
    "AND subject like '%' || ?2 || '%' ORDER BY rowid";
const char* const kIndexedOptions =
    "SELECT * FROM study WHERE rowid IN (SELECT rowid FROM study_fts WHERE study_fts MATCH ?1) "
    "AND ProblemOption like '%' || ?2 || '%' ORDER BY rowid";

// Trigrams of both texts, folded to one letter case so that every row LIKE
// finds (it ignores the case of ASCII letters) is among the candidates; the
// folding covers more than ASCII, which only adds candidates LIKE turns down.
// Only which rows hold a trigram is kept (detail=none): no copy of the texts,
// no positions, no sizes. SQLite stores this text as it is given, and it tells
// this index from another table of the same name.
const char* const kCreateIndex =
    "CREATE VIRTUAL TABLE study_fts USING fts5(subject, ProblemOption, content='', "
    "columnsize=0, detail=none, tokenize='trigram case_sensitive 0')";
const char* const kCreateState = "CREATE TABLE study_fts_state(name TEXT PRIMARY KEY, value)";
// Changes whenever the index is made differently; an index of another form is
// made anew.
const char* const kFormat = "trigram 1";

// A failed attempt to bring the index up to date (the bank read-only, locked,
// in use) is tried again once the bank has changed, or after this long.
constexpr std::chrono::seconds kRetryAfter{60};

// Rows the worker adds to the index in one transaction: about 50 to 90 ms of
// work on the machine the figures come from (their trigrams, folded), after
// which the commit lets the window's reads in again. A commit costs a few
// syncs, so much smaller chunks would make the whole build slower.
constexpr sqlite3_int64 kChunkRows = 1000;
// The most rows a search adds to the index itself, on the window's thread:
// one chunk's work, a pause no one notices and less than reading a large
// table costs. Anything more, and any making anew, is left to the worker while
// the searches read the table.
constexpr std::uint64_t kMostAddedBySearch = kChunkRows;
// The most rows a worker adds on the bank's own connection, where the
// window's searches read the table meanwhile (each row is a step of its own,
// so they never wait long for the connection): the update's catch-up, and the
// check that ends the worker's build. An update of this many rows is taken in
// within the two seconds the update waits anyway; more go to the worker.
constexpr std::uint64_t kMostAddedOnConnection = 5000;
// Rows of the table the worker compares with the record in one read: it holds
// the file's shared lock only that long, so another connection's commit (the
// update's) never waits for the whole table.
constexpr sqlite3_int64 kCompareRows = 20000;
// How long the worker waits for a lock another connection holds (an update,
// another program writing) before it gives up until the next try.
constexpr std::chrono::seconds kWorkerPatience{30};
// Builds and checks the worker makes in one go: rows another program keeps
// changing while it builds must not keep it going for ever.
constexpr int kMostRounds = 4;

// A long keyword is looked up by at most this many of its trigrams; any of
// them narrows the candidates, all of them would only make the lookup longer.
constexpr std::size_t kMostTrigrams = 16;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The index's query for a keyword (UTF-8): trigrams of it that cover it from
// end to end, each a quoted string, so that nothing in the keyword is query
// syntax. Empty when the index cannot answer: fewer than three characters, or
// a LIKE wildcard in it.
std::string MatchExpression(std::string_view keyword) {
  if (keyword.find_first_of("%_") != std::string_view::npos) return {};
  std::vector<std::size_t> starts;  // of each character
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (!IsContinuation(keyword[i])) starts.push_back(i);
  }
  if (starts.size() < 3) return {};
  starts.push_back(keyword.size());
  const std::size_t characters = starts.size() - 1;
  std::vector<std::size_t> firsts;  // character positions of the trigrams taken
  for (std::size_t c = 0; c + 3 <= characters && firsts.size() < kMostTrigrams; c += 3)
    firsts.push_back(c);
  if (firsts.back() + 3 < characters && firsts.size() < kMostTrigrams)
    firsts.push_back(characters - 3);
  std::string match;
  for (std::size_t c : firsts) {
    if (!match.empty()) match += " AND ";
    match += '"';
    for (char ch : keyword.substr(starts[c], starts[c + 3] - starts[c])) {
      if (ch == '"') match += '"';
      match += ch;
    }
    match += '"';
  }
  return match;
}

// ---------------------------------------------------------------- the record

// Rows by number: runs of consecutive rowids, ascending.
struct Run {
  sqlite3_int64 first, last;
};
using Runs = std::vector<Run>;

// How far `to` lies beyond `from`, without overflow at the ends of the range.
std::uint64_t Distance(sqlite3_int64 from, sqlite3_int64 to) {
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

void AddRowid(Runs& runs, sqlite3_int64 rowid) {
  if (!runs.empty() && runs.back().last < rowid && Distance(runs.back().last, rowid) == 1) {
    runs.back().last = rowid;
  } else {
    runs.push_back({rowid, rowid});
  }
}

constexpr sqlite3_int64 kFirstRowid = std::numeric_limits<sqlite3_int64>::min();
constexpr sqlite3_int64 kLastRowid = std::numeric_limits<sqlite3_int64>::max();

bool Holds(const Runs& runs, sqlite3_int64 rowid) {
  auto after =
      std::upper_bound(runs.begin(), runs.end(), rowid,
                       [](sqlite3_int64 value, const Run& run) { return value < run.first; });
  return after != runs.begin() && rowid <= std::prev(after)->last;
}

// Both sets of rows in one; rows next to each other become one run.
Runs Merged(const Runs& a, const Runs& b) {
  Runs merged;
  merged.reserve(a.size() + b.size());
  auto take = [&merged](const Run& run) {
    if (!merged.empty() &&
        (run.first <= merged.back().last || Distance(merged.back().last, run.first) == 1)) {
      merged.back().last = std::max(merged.back().last, run.last);
    } else {
      merged.push_back(run);
    }
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first))
      take(a[i++]);
    else
      take(b[j++]);
  }
  return merged;
}

// What the index was made from: the rows it holds, and a sum of their hashes,
// so that a row another program changed or took away is noticed.
struct Record {
  Runs rows;
  std::uint64_t sum = 0;
};

std::string RunsText(const Runs& runs) {
  std::string text;
  for (const Run& run : runs) {
    if (!text.empty()) text += ' ';
    text += std::to_string(run.first) + ':' + std::to_string(run.last);
  }
  return text;
}

std::optional<Runs> ParseRuns(const std::string& text) {
  Runs runs;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    const long long first = std::strtoll(p, &end, 10);
    if (end == p || *end != ':') return std::nullopt;
    p = end + 1;
    const long long last = std::strtoll(p, &end, 10);
    // Ascending, and apart: rows next to each other are one run.
    if (end == p || last < first ||
        (!runs.empty() && (first <= runs.back().last || Distance(runs.back().last, first) == 1)))
      return std::nullopt;
    runs.push_back({first, last});
    p = end;
    if (*p == ' ')
      ++p;
    else if (*p)
      return std::nullopt;
  }
  return runs;
}

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Bytes to 64 bits, eight at a time. Stored sums must mean the same in every
// later run, so no hash of the library's, which may change with it.
std::uint64_t HashBytes(const unsigned char* bytes, int size, std::uint64_t seed) {
  std::uint64_t h = Mix(seed + static_cast<std::uint64_t>(size));
  int i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = Mix(h ^ word);
  }
  std::uint64_t tail = 0;
  if (i < size) std::memcpy(&tail, bytes + i, static_cast<std::size_t>(size - i));
  return Mix(h ^ tail);
}

// ---------------------------------------------------------------- SQLite

// The rows of the table with rowids in `range`, in order, at most `most` of
// them (-1: all), each as rowid and the two texts the index takes.
const char* const kRowsIn =
    "SELECT rowid, subject, ProblemOption FROM study WHERE rowid BETWEEN ?1 AND ?2 "
    "ORDER BY rowid LIMIT ?3";

Statement RowsIn(sqlite3* db, Run range, sqlite3_int64 most) {
  Statement rows = Prepare(db, kRowsIn);
  if (!rows) return nullptr;
  sqlite3_bind_int64(rows.get(), 1, range.first);
  sqlite3_bind_int64(rows.get(), 2, range.last);
  sqlite3_bind_int64(rows.get(), 3, most);
  return rows;
}

// The hash of what the index takes of the row `rows` stands on.
std::uint64_t RowHash(sqlite3_stmt* rows) {
  const sqlite3_int64 rowid = sqlite3_column_int64(rows, 0);
  const unsigned char* subject = sqlite3_column_text(rows, 1);
  const int subjectSize = sqlite3_column_bytes(rows, 1);
  const unsigned char* options = sqlite3_column_text(rows, 2);
  const int optionsSize = sqlite3_column_bytes(rows, 2);
  std::uint64_t h = Mix(static_cast<std::uint64_t>(rowid) + 0x9E3779B97F4A7C15ULL);
  h = Mix(h ^ HashBytes(subject, subjectSize, 1));
  return Mix(h ^ HashBytes(options, optionsSize, 2));
}

// Visits the rows in `range`, at most `most` of them, in order of their
// rowid, each with its hash. The walk stops early, as a failure, once `stop`
// is set: the connection is closing.
template <typename Visit>
bool WalkRows(sqlite3* db, const std::atomic<bool>& stop, Run range, sqlite3_int64 most,
              Visit visit) {
  Statement rows = RowsIn(db, range, most);
  if (!rows) return false;
  sqlite3_stmt* s = rows.get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (stop.load(std::memory_order_relaxed)) return false;
    visit(sqlite3_column_int64(s, 0), RowHash(s));
  }
  return rc == SQLITE_DONE;
}

// The index is keyed by the table's rowid; a table with a column of that
// name has hidden it, and is read whole.
bool HidesRowids(sqlite3* db) {
  Statement hidden = Prepare(db,
                             "SELECT count(*) FROM pragma_table_info('study') "
                             "WHERE lower(name) IN ('rowid', '_rowid_', 'oid')");
  return !hidden || sqlite3_step(hidden.get()) != SQLITE_ROW ||
         sqlite3_column_int(hidden.get(), 0) != 0;
}

// Whether this connection may not write the bank: the file opened read-only,
// or the connection told to keep it so.
bool ReadOnly(sqlite3* db) {
  if (sqlite3_db_readonly(db, "main") != 0) return true;
  Statement queryOnly = Prepare(db, "PRAGMA query_only");
  return !queryOnly || sqlite3_step(queryOnly.get()) != SQLITE_ROW ||
         sqlite3_column_int(queryOnly.get(), 0) != 0;
}

enum class Found { None, Ours, OtherForm, Foreign };

// Whether the bank holds this index, and what it was made from.
Found ReadRecord(sqlite3* db, Record* record) {
  Statement tables = Prepare(db,
                             "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND "
                             "name COLLATE NOCASE IN ('study_fts', 'study_fts_state')");
  if (!tables) return Found::Foreign;
  bool hasIndex = false, hasState = false, indexOurs = false;
  while (sqlite3_step(tables.get()) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 1));
    if (name && sqlite3_stricmp(name, "study_fts") == 0) {
      hasIndex = true;
      indexOurs = sql && std::strcmp(sql, kCreateIndex) == 0;
    } else {
      hasState = true;
    }
  }
  if (!hasIndex && !hasState) return Found::None;
  // A table of that name without the record is not ours to touch.
  if (!hasState) return Found::Foreign;
  if (!hasIndex || !indexOurs) return Found::OtherForm;

  Statement values = Prepare(db, "SELECT name, value FROM study_fts_state");
  if (!values) return Found::OtherForm;
  std::optional<std::string> format, rows;
  std::optional<sqlite3_int64> sum;
  while (sqlite3_step(values.get()) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(values.get(), 0));
    if (!name) continue;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(values.get(), 1));
    const std::string value = text ? text : "";
    if (std::strcmp(name, "format") == 0) format = value;
    if (std::strcmp(name, "rows") == 0) rows = value;
    if (std::strcmp(name, "sum") == 0 && sqlite3_column_type(values.get(), 1) == SQLITE_INTEGER)
      sum = sqlite3_column_int64(values.get(), 1);
  }
  if (format != kFormat || !rows || !sum) return Found::OtherForm;
  const std::optional<Runs> runs = ParseRuns(*rows);
  if (!runs) return Found::OtherForm;
  record->rows = *runs;
  record->sum = static_cast<std::uint64_t>(*sum);
  return Found::Ours;
}

bool WriteRecord(sqlite3* db, const Record& record) {
  Statement write = Prepare(db,
                            "INSERT OR REPLACE INTO study_fts_state(name, value) "
                            "VALUES ('format', ?1), ('rows', ?2), ('sum', ?3)");
  if (!write) return false;
  const std::string rows = RunsText(record.rows);
  sqlite3_bind_text(write.get(), 1, kFormat, -1, SQLITE_STATIC);
  sqlite3_bind_text(write.get(), 2, rows.data(), static_cast<int>(rows.size()), SQLITE_STATIC);
  sqlite3_bind_int64(write.get(), 3, static_cast<sqlite3_int64>(record.sum));
  return sqlite3_step(write.get()) == SQLITE_DONE;
}

// The table compared with the record, row by row in rowid order: the rows
// the index holds must all be there, unchanged; the others are to be added.
struct Comparison {
  explicit Comparison(const Record& record) : record(record) {}

  void Visit(sqlite3_int64 rowid, std::uint64_t h) {
    while (at < record.rows.size() && record.rows[at].last < rowid) ++at;
    const bool isHeld = at < record.rows.size() && record.rows[at].first <= rowid;
    if (isHeld) {
      ++held;
      heldSum += h;
    } else {
      ++addedRows;
      if (lastAdded)
        added.back().last = rowid;  // no held row lies between
      else
        added.push_back({rowid, rowid});
    }
    lastAdded = !isHeld;
  }

  // A row the index holds has changed or gone.
  bool Changed() const {
    std::uint64_t expected = 0;
    for (const Run& run : record.rows) expected += Distance(run.first, run.last) + 1;
    return held != expected || heldSum != record.sum;
  }

  const Record& record;
  std::size_t at = 0;
  std::uint64_t held = 0, heldSum = 0, addedRows = 0;
  Runs added;
  bool lastAdded = false;
};

// Adds to the index the rows in `range` that `record` does not hold, looking
// at `most` rows at most (-1: all), and takes them into `record`; `last` gets
// the rowid of the last row looked at. Every row is a step of its own, so a
// search on the same connection waits for one row at most. Gives the number
// of rows looked at, or nothing when the index refused one. The caller has
// the transaction open.
std::optional<sqlite3_int64> AddRows(sqlite3* db, Run range, sqlite3_int64 most, Record* record,
                                     sqlite3_int64* last) {
  Statement rows = RowsIn(db, range, most);
  Statement insert =
      Prepare(db, "INSERT INTO study_fts(rowid, subject, ProblemOption) VALUES (?1, ?2, ?3)");
  if (!rows || !insert) return std::nullopt;
  Runs added;
  std::uint64_t sum = 0;
  sqlite3_int64 looked = 0;
  int rc;
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    ++looked;
    const sqlite3_int64 rowid = sqlite3_column_int64(rows.get(), 0);
    *last = rowid;
    if (Holds(record->rows, rowid)) continue;
    // The values as they are stored, before the hash reads them as text.
    for (int i = 0; i < 3; ++i)
      sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(rows.get(), i));
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return std::nullopt;
    sqlite3_reset(insert.get());
    sum += RowHash(rows.get());
    AddRowid(added, rowid);
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  record->rows = Merged(record->rows, added);
  record->sum += sum;
  return looked;
}

// The index emptied, or made where there was none or one of another form,
// with a record that it holds nothing, in one short transaction.
bool ResetIndex(sqlite3* db) {
  if (!Exec(db, "BEGIN IMMEDIATE")) return false;
  Undo undo(db);
  Record record;
  const Found found = ReadRecord(db, &record);
  if (found == Found::Foreign) return false;
  if (found == Found::Ours) {
    if (!Exec(db, "INSERT INTO study_fts(study_fts) VALUES('delete-all')")) return false;
  } else {
    if (found == Found::OtherForm &&
        !(Exec(db, "DROP TABLE IF EXISTS study_fts") && Exec(db, "DROP TABLE study_fts_state")))
      return false;
    if (!Exec(db, kCreateIndex) || !Exec(db, kCreateState)) return false;
  }
  return WriteRecord(db, Record{}) && undo.Commit();
}

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
SearchIndexChunkHook& Hook() {
  static SearchIndexChunkHook hook;
  return hook;
}

void RunChunkHook(int chunk, const std::atomic<bool>& stopping) {
  SearchIndexChunkHook hook;
  {
    const std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook) hook(chunk, stopping);
}

}  // namespace

// ---------------------------------------------------------------- the state

struct SearchIndexState {
  // One user at a time of what follows and of the index on the bank's
  // connection: a search on the window's thread, the update's catch-up on
  // its worker, or the index's worker checking its work.
  std::mutex mutex;
  Statement dataVersion;  // PRAGMA data_version, kept prepared

  // The index held every row of the table when the connection's data version
  // (which moves when another connection stores something) and its count of
  // changes (which moves when this one does) stood here.
  bool current = false;
  sqlite3_int64 versionAt = 0, changesAt = 0;

  // The last attempt to bring it up to date failed at these marks.
  bool failed = false;
  sqlite3_int64 failedVersion = 0, failedChanges = 0;
  Clock::time_point retryAfter;

  // The worker that makes the index or catches it up on a connection of its
  // own, one at a time. It holds neither the state nor the bank's connection:
  // they end with the connection, which sets `stopping`, interrupts what the
  // worker's connection is doing and waits for it, here.
  std::mutex workerMutex;  // `worker`, and starting one
  std::thread worker;
  std::atomic<bool> building{false};  // set when one starts, cleared as its last act
  std::atomic<bool> stopping{false};
  std::mutex workerDbMutex;  // `workerDb`, while the worker opens or closes it
  sqlite3* workerDb = nullptr;

  SearchIndexState() = default;
  SearchIndexState(const SearchIndexState&) = delete;
  SearchIndexState& operator=(const SearchIndexState&) = delete;
  ~SearchIndexState() {
    stopping = true;
    {
      const std::lock_guard lock(workerDbMutex);
      if (workerDb) sqlite3_interrupt(workerDb);
    }
    const std::lock_guard lock(workerMutex);
    if (worker.joinable()) worker.join();
  }

  std::optional<sqlite3_int64> DataVersion(sqlite3* db) {
    if (!dataVersion) dataVersion = Prepare(db, "PRAGMA data_version");
    if (!dataVersion) return std::nullopt;
    std::optional<sqlite3_int64> version;
    if (sqlite3_step(dataVersion.get()) == SQLITE_ROW)
      version = sqlite3_column_int64(dataVersion.get(), 0);
    sqlite3_reset(dataVersion.get());
    return version;
  }

  // Nothing is tried again until the bank changes or a while has passed.
  // Holds `mutex`.
  void MarkFailed(sqlite3* db) {
    failed = true;
    failedVersion = DataVersion(db).value_or(-1);
    failedChanges = sqlite3_total_changes64(db);
    retryAfter = Clock::now() + kRetryAfter;
  }
};

namespace {

std::shared_ptr<SearchIndexState> StateOf(DatabaseHandle& handle) {
  const std::lock_guard lock(handle.searchIndexMade);
  if (!handle.searchIndex) handle.searchIndex = std::make_shared<SearchIndexState>();
  return handle.searchIndex;
}

// Current: the index holds every row. Absent: there is none, and none was to
// be made. Failed: it cannot be made or brought up to date now. Later: that
// is more work than the caller may do, left to the worker.
enum class Outcome { Current, Absent, Failed, Later };

// In one transaction: compares the table with what the index was made from
// and adds the rows it lacks, up to `mostAdded` of them; more than that, an
// index to be made, or one to be made anew because rows it holds have
// changed or gone, is Later. `version` gets the data version of the bank as
// it was compared.
Outcome Synchronise(SearchIndexState& state, sqlite3* db, bool mayCreate, std::uint64_t mostAdded,
                    sqlite3_int64* version) {
  if (!Exec(db, "BEGIN")) return Outcome::Failed;
  Undo undo(db);
  // The first read fixes what the transaction sees.
  const std::optional<sqlite3_int64> seen = state.DataVersion(db);
  if (!seen || HidesRowids(db)) return Outcome::Failed;
  Record record;
  const Found found = ReadRecord(db, &record);
  if (found == Found::Foreign) return Outcome::Failed;
  if (found == Found::None && !mayCreate) return Outcome::Absent;

  Comparison comparison(record);
  if (found == Found::Ours &&
      !WalkRows(db, state.stopping, {kFirstRowid, kLastRowid}, -1,
                [&](sqlite3_int64 rowid, std::uint64_t h) { comparison.Visit(rowid, h); }))
    return Outcome::Failed;
  if (found != Found::Ours || comparison.Changed() || comparison.addedRows > mostAdded) {
    // The worker's connection would write what this one may not.
    return ReadOnly(db) ? Outcome::Failed : Outcome::Later;
  }
  if (!comparison.added.empty()) {
    for (const Run& run : comparison.added) {
      sqlite3_int64 last = 0;
      if (!AddRows(db, run, -1, &record, &last)) return Outcome::Failed;
    }
    if (!WriteRecord(db, record)) return Outcome::Failed;
  }
  if (!undo.Commit()) return Outcome::Failed;
  *version = *seen;
  return Outcome::Current;
}

// Whether the index holds every row of the table now, brought up to date if
// need be and if that is at most `mostAdded` rows. The caller holds the state
// and the connection's writer, and no transaction is open.
Outcome MakeCurrent(SearchIndexState& state, sqlite3* db, bool mayCreate, bool patient,
                    std::uint64_t mostAdded) {
  const std::optional<sqlite3_int64> version = state.DataVersion(db);
  if (!version) return Outcome::Failed;
  const sqlite3_int64 changes = sqlite3_total_changes64(db);
  if (state.current && *version == state.versionAt && changes == state.changesAt)
    return Outcome::Current;
  if (!patient && state.failed && *version == state.failedVersion &&
      changes == state.failedChanges && Clock::now() < state.retryAfter)
    return Outcome::Failed;

  state.current = false;
  sqlite3_int64 seen = 0;
  const Outcome outcome = Synchronise(state, db, mayCreate, mostAdded, &seen);
  state.failed = false;
  if (outcome == Outcome::Failed) {
    state.MarkFailed(db);
  } else if (outcome == Outcome::Current) {
    state.current = true;
    state.versionAt = seen;
    state.changesAt = sqlite3_total_changes64(db);
  }
  return outcome;
}

// ---------------------------------------------------------------- the worker

// The worker's connection to the bank, beside the program's: its transactions
// are its own, so each chunk commits on its own and the window's reads on the
// program's connection go on between and beside them.
class WorkerConnection {
 public:
  WorkerConnection(SearchIndexState& state, const char* file) : state_(state) {
    if (!file || !*file) return;
    sqlite3* db = OpenBankFile(file, SQLITE_OPEN_NOMUTEX).release();
    {
      const std::lock_guard lock(state_.workerDbMutex);
      state_.workerDb = db;
    }
    if (!db) return;
    sqlite3_busy_handler(db, &WorkerConnection::Busy, this);
    // A chunk's pages stay in memory until its commit: written out earlier,
    // they would take the file's exclusive lock in the middle of the
    // transaction, and the window's reads would wait for the rest of it.
    ok_ = Exec(db, "PRAGMA cache_spill = OFF") && Exec(db, "PRAGMA cache_size = -16384");
  }
  ~WorkerConnection() {
    sqlite3* db;
    {
      const std::lock_guard lock(state_.workerDbMutex);
      db = state_.workerDb;
      state_.workerDb = nullptr;
    }
    sqlite3_close_v2(db);
  }
  WorkerConnection(const WorkerConnection&) = delete;
  WorkerConnection& operator=(const WorkerConnection&) = delete;

  sqlite3* get() const { return ok_ ? state_.workerDb : nullptr; }

 private:
  // Another connection holds the lock wanted: wait a little, unless the
  // program is closing or the wait has gone on too long.
  static int Busy(void* self, int count) {
    constexpr std::chrono::milliseconds kPause{10};
    const auto* connection = static_cast<WorkerConnection*>(self);
    if (connection->state_.stopping || count * kPause >= kWorkerPatience) return 0;
    std::this_thread::sleep_for(kPause);
    return 1;
  }

  SearchIndexState& state_;
  bool ok_ = false;
};

enum class Built { Done, Absent, Failed, Stopped };

// Makes the index, or catches it up, on the worker's own connection, in
// chunks of rows each committed on its own with the record of what the index
// then holds, so that the record is true after every commit and a build
// stopped anywhere leaves an index the next one completes. Whatever another
// program changes meanwhile is found by the check that follows.
Built Build(sqlite3* db, const std::atomic<bool>& stop, bool mayCreate, int* chunk) {
  auto failure = [&stop] { return stop ? Built::Stopped : Built::Failed; };
  Record record;
  Found found;
  {
    if (!Exec(db, "BEGIN")) return failure();
    Undo undo(db);
    if (HidesRowids(db)) return failure();
    found = ReadRecord(db, &record);
  }
  if (found == Found::Foreign) return failure();
  if (found == Found::None && !mayCreate) return Built::Absent;

  // What the index lacks, read a part of the table at a time.
  Runs wanted;
  bool remake = found != Found::Ours;
  if (!remake) {
    Comparison comparison(record);
    Run rest{kFirstRowid, kLastRowid};
    for (bool more = true; more;) {
      if (!Exec(db, "BEGIN")) return failure();
      Undo undo(db);
      sqlite3_int64 seen = 0, last = 0;
      if (!WalkRows(db, stop, rest, kCompareRows, [&](sqlite3_int64 rowid, std::uint64_t h) {
            comparison.Visit(rowid, h);
            ++seen;
            last = rowid;
          }))
        return failure();
      more = seen == kCompareRows && last != kLastRowid;
      if (more) rest.first = last + 1;
    }
    remake = comparison.Changed();
    wanted = std::move(comparison.added);
  }
  if (remake) {
    if (stop || !ResetIndex(db)) return failure();
    wanted = {{kFirstRowid, kLastRowid}};
  }

  for (Run run : wanted) {
    for (bool more = true; more;) {
      if (stop) return Built::Stopped;
      if (!Exec(db, "BEGIN IMMEDIATE")) return failure();
      Undo undo(db);
      // The record as it stands now, the file locked against other writers:
      // the rows it holds are skipped, those added join it in this commit.
      if (ReadRecord(db, &record) != Found::Ours) return failure();
      sqlite3_int64 last = 0;
      const std::optional<sqlite3_int64> looked = AddRows(db, run, kChunkRows, &record, &last);
      if (!looked || !WriteRecord(db, record)) return failure();
      RunChunkHook(++*chunk, stop);
      if (!undo.Commit()) return failure();
      more = *looked == kChunkRows && last != run.last;
      if (more) run.first = last + 1;
    }
  }
  return Built::Done;
}

// The check on the bank's connection that lets the searches use the index
// again: it must hold every row the connection sees.
Outcome CheckOnTheConnection(DatabaseHandle& handle, SearchIndexState& state, bool mayCreate) {
  const std::lock_guard lock(state.mutex);
  const std::lock_guard writer(handle.writer);
  sqlite3* db = handle.db.get();
  if (sqlite3_get_autocommit(db) == 0) {
    state.MarkFailed(db);
    return Outcome::Failed;
  }
  return MakeCurrent(state, db, mayCreate, true, kMostAddedOnConnection);
}

// The worker's whole task: make or catch up the index on its own connection,
// then check it on the bank's, again while the check finds more to do.
void Work(DatabaseHandle& handle, SearchIndexState& state, std::string file, bool mayCreate,
          bool checkFirst) {
  std::optional<WorkerConnection> own;
  int chunk = 0;
  bool check = checkFirst;
  for (int round = 0;; ++round) {
    if (state.stopping) return;
    if (check) {
      const Outcome outcome = CheckOnTheConnection(handle, state, mayCreate);
      if (outcome != Outcome::Later) return;
    }
    check = true;
    Built built = Built::Failed;
    if (round < kMostRounds) {
      if (!own) own.emplace(state, file.c_str());
      if (own->get()) built = Build(own->get(), state.stopping, mayCreate, &chunk);
    }
    if (built == Built::Stopped || built == Built::Absent) return;
    if (built == Built::Failed) {
      const std::lock_guard lock(state.mutex);
      state.current = false;
      state.MarkFailed(handle.db.get());
      return;
    }
  }
}

// Starts the worker, unless one is at work already or the connection is
// closing.
void StartWorker(DatabaseHandle& handle, SearchIndexState& state, bool mayCreate, bool checkFirst) {
  const std::lock_guard lock(state.workerMutex);
  if (state.building || state.stopping) return;
  // One that has ended has cleared `building` as its last act: this only
  // lets its thread go.
  if (state.worker.joinable()) state.worker.join();
  const char* file = sqlite3_db_filename(handle.db.get(), "main");
  state.building = true;
  try {
    state.worker =
        std::thread([&handle, &state, path = std::string(file ? file : ""), mayCreate, checkFirst] {
          Work(handle, state, path, mayCreate, checkFirst);
          state.building = false;
        });
  } catch (const std::system_error&) {
    state.building = false;  // no thread to be had: the searches read the table
  }
}

// The indexed search, when the index can answer now; false leaves the
// record set closed for the scan.
bool OpenIndexed(RecordSet& records, DatabaseHandle& handle, SearchColumn column,
                 const std::string& keyword, const std::string& match) {
  const std::shared_ptr<SearchIndexState> state = StateOf(handle);
  // The worker is making it or catching it up: the table is read meanwhile.
  if (state->building) return false;
  // The update's catch-up has it: the table is read meanwhile, never waited for.
  std::unique_lock lock(state->mutex, std::try_to_lock);
  if (!lock) return false;
  // A transaction is open: rows in it that the index has not seen yet are
  // visible to this connection's reads.
  std::unique_lock writer(handle.writer, std::try_to_lock);
  sqlite3* db = handle.db.get();
  if (!writer || sqlite3_get_autocommit(db) == 0) return false;
  const Outcome outcome = MakeCurrent(*state, db, true, false, kMostAddedBySearch);
  if (outcome == Outcome::Later) {
    writer.unlock();
    lock.unlock();
    StartWorker(handle, *state, true, false);
  }
  if (outcome != Outcome::Current) return false;

  Statement rows = Prepare(db, column == SearchColumn::Subject ? kIndexedSubject : kIndexedOptions);
  if (!rows) {
    state->current = false;
    return false;
  }
  sqlite3_bind_text(rows.get(), 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(rows.get(), 2, keyword.data(), static_cast<int>(keyword.size()),
                    SQLITE_TRANSIENT);
  const int rc = sqlite3_step(rows.get());
  // The candidates were read from the bank as the index was last checked
  // against it; another program storing something in between sends this
  // search to the scan.
  const std::optional<sqlite3_int64> version = state->DataVersion(db);
  if ((rc != SQLITE_ROW && rc != SQLITE_DONE) || version != state->versionAt) {
    state->current = false;
    return false;
  }
  DatabaseAccess::Open(records, std::move(rows), rc == SQLITE_ROW);
  return true;
}

}  // namespace

bool OpenKeywordQuery(RecordSet& records, SearchColumn column, const Text& keyword) {
  // Its rows are let go first: an open statement would hold the bank.
  Close(records);
  DatabaseHandle* handle = DatabaseAccess::Of(records);
  if (handle) {
    // Bound as the scan binds it, so both look for the same characters.
    const std::string utf8 = GbkToUtf8(keyword);
    const std::string match = MatchExpression(utf8);
    if (!match.empty() && OpenIndexed(records, *handle, column, utf8, match)) return true;
  }
  OpenQuery(records, column == SearchColumn::Subject ? kScanSubject : kScanOptions, {keyword});
  return false;
}

void CatchUpSearchIndex(Connection& connection) {
  DatabaseHandle* handle = DatabaseAccess::Of(connection);
  if (!handle) return;
  const std::shared_ptr<SearchIndexState> state = StateOf(*handle);
  {
    const std::lock_guard lock(state->mutex);
    // The worker at work takes these rows in at the check that ends its work.
    if (state->building) return;
    const std::lock_guard writer(handle->writer);
    sqlite3* db = handle->db.get();
    if (sqlite3_get_autocommit(db) == 0) return;
    if (MakeCurrent(*state, db, false, true, kMostAddedOnConnection) != Outcome::Later) return;
  }
  StartWorker(*handle, *state, false, false);
}

void PrepareSearchIndex(Connection& connection) {
  DatabaseHandle* handle = DatabaseAccess::Of(connection);
  if (!handle) return;
  StartWorker(*handle, *StateOf(*handle), false, true);
}

void WaitForSearchIndex(Connection& connection) {
  DatabaseHandle* handle = DatabaseAccess::Of(connection);
  if (!handle) return;
  const std::shared_ptr<SearchIndexState> state = StateOf(*handle);
  const std::lock_guard lock(state->workerMutex);
  if (state->worker.joinable()) state->worker.join();
}

void SetSearchIndexChunkHook(SearchIndexChunkHook hook) {
  const std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}
