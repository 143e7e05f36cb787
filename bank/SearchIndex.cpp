#include "bank/SearchIndex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Undoes the transaction it was made in, unless it was committed.
class Undo {
 public:
  explicit Undo(sqlite3* db) : db_(db) {}
  ~Undo() {
    if (sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK");
  }
  bool Commit() { return Exec(db_, "COMMIT"); }

 private:
  sqlite3* db_;
};

// The rows of the table in order of their rowid, each with the hash of what
// the index takes of it. The walk stops early, as a failure, once `stop` is
// set: the connection is closing.
template <typename Visit>
bool WalkTable(sqlite3* db, const std::atomic<bool>& stop, Visit visit) {
  Statement rows = Prepare(db, "SELECT rowid, subject, ProblemOption FROM study ORDER BY rowid");
  if (!rows) return false;
  sqlite3_stmt* s = rows.get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const sqlite3_int64 rowid = sqlite3_column_int64(s, 0);
    const unsigned char* subject = sqlite3_column_text(s, 1);
    const int subjectSize = sqlite3_column_bytes(s, 1);
    const unsigned char* options = sqlite3_column_text(s, 2);
    const int optionsSize = sqlite3_column_bytes(s, 2);
    std::uint64_t h = Mix(static_cast<std::uint64_t>(rowid) + 0x9E3779B97F4A7C15ULL);
    h = Mix(h ^ HashBytes(subject, subjectSize, 1));
    h = Mix(h ^ HashBytes(options, optionsSize, 2));
    visit(rowid, h);
  }
  return rc == SQLITE_DONE;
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

// The index made anew from the whole table; `record` gets what it was made of.
bool MakeIndex(sqlite3* db, Found found, const std::atomic<bool>& stop, Record* record) {
  if (found == Found::Ours) {
    if (!Exec(db, "INSERT INTO study_fts(study_fts) VALUES('delete-all')")) return false;
  } else {
    if (found == Found::OtherForm &&
        !(Exec(db, "DROP TABLE IF EXISTS study_fts") && Exec(db, "DROP TABLE study_fts_state")))
      return false;
    if (!Exec(db, kCreateIndex) || !Exec(db, kCreateState)) return false;
  }
  if (!Exec(db,
            "INSERT INTO study_fts(rowid, subject, ProblemOption) "
            "SELECT rowid, subject, ProblemOption FROM study"))
    return false;
  *record = {};
  return WalkTable(db, stop, [record](sqlite3_int64 rowid, std::uint64_t h) {
    AddRowid(record->rows, rowid);
    record->sum += h;
  });
}

}  // namespace

// ---------------------------------------------------------------- the state

struct SearchIndexState {
  // One user at a time: a search on the window's thread, or the update's
  // catch-up on its worker.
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

  // The worker that brings the index up to date once the bank is connected.
  // It holds neither the state nor the connection: they end with the
  // connection, which sets `stopping` and waits for it, here.
  std::atomic<bool> stopping{false};
  std::thread worker;

  SearchIndexState() = default;
  SearchIndexState(const SearchIndexState&) = delete;
  SearchIndexState& operator=(const SearchIndexState&) = delete;
  ~SearchIndexState() {
    stopping = true;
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
};

namespace {

std::shared_ptr<SearchIndexState> StateOf(DatabaseHandle& handle) {
  const std::lock_guard lock(handle.searchIndexMade);
  if (!handle.searchIndex) handle.searchIndex = std::make_shared<SearchIndexState>();
  return handle.searchIndex;
}

enum class Outcome { Current, Absent, Failed };

// In one transaction: compares the table with what the index was made from,
// adds the rows it lacks, or makes it anew when rows it holds have changed or
// gone. `version` gets the data version of the bank as it was compared.
Outcome Synchronise(SearchIndexState& state, sqlite3* db, bool mayCreate, sqlite3_int64* version) {
  if (!Exec(db, "BEGIN")) return Outcome::Failed;
  Undo undo(db);
  // The first read fixes what the transaction sees.
  const std::optional<sqlite3_int64> seen = state.DataVersion(db);
  if (!seen) return Outcome::Failed;
  // The index is keyed by the table's rowid; a table with a column of that
  // name has hidden it, and is read whole.
  Statement hidden = Prepare(db,
                             "SELECT count(*) FROM pragma_table_info('study') "
                             "WHERE lower(name) IN ('rowid', '_rowid_', 'oid')");
  if (!hidden || sqlite3_step(hidden.get()) != SQLITE_ROW ||
      sqlite3_column_int(hidden.get(), 0) != 0)
    return Outcome::Failed;
  hidden.reset();
  Record record;
  const Found found = ReadRecord(db, &record);
  if (found == Found::Foreign) return Outcome::Failed;
  if (found == Found::None && !mayCreate) return Outcome::Absent;

  Record now;
  bool remake = found != Found::Ours;
  Runs added;
  if (!remake) {
    // The rows the index holds must all be there, unchanged; the others are new.
    std::size_t at = 0;
    std::uint64_t heldSum = 0;
    sqlite3_int64 held = 0;
    bool lastAdded = false;
    const bool walked = WalkTable(db, state.stopping, [&](sqlite3_int64 rowid, std::uint64_t h) {
      while (at < record.rows.size() && record.rows[at].last < rowid) ++at;
      const bool isHeld = at < record.rows.size() && record.rows[at].first <= rowid;
      if (isHeld) {
        ++held;
        heldSum += h;
      } else if (lastAdded) {
        added.back().last = rowid;  // no held row lies between
      } else {
        added.push_back({rowid, rowid});
      }
      lastAdded = !isHeld;
      AddRowid(now.rows, rowid);
      now.sum += h;
    });
    if (!walked) return Outcome::Failed;
    std::uint64_t expected = 0;
    for (const auto& run : record.rows) expected += Distance(run.first, run.last) + 1;
    remake = static_cast<std::uint64_t>(held) != expected || heldSum != record.sum;
  }

  if (remake) {
    if (!MakeIndex(db, found, state.stopping, &now)) return Outcome::Failed;
  } else if (!added.empty()) {
    Statement add = Prepare(db,
                            "INSERT INTO study_fts(rowid, subject, ProblemOption) "
                            "SELECT rowid, subject, ProblemOption FROM study "
                            "WHERE rowid BETWEEN ?1 AND ?2");
    if (!add) return Outcome::Failed;
    for (const Run& run : added) {
      sqlite3_bind_int64(add.get(), 1, run.first);
      sqlite3_bind_int64(add.get(), 2, run.last);
      if (sqlite3_step(add.get()) != SQLITE_DONE) return Outcome::Failed;
      sqlite3_reset(add.get());
    }
  }
  if ((remake || !added.empty()) && !WriteRecord(db, now)) return Outcome::Failed;
  if (!undo.Commit()) return Outcome::Failed;
  *version = *seen;
  return Outcome::Current;
}

// Whether the index holds every row of the table now, brought up to date if
// need be. The caller holds the state and the connection's writer, and no
// transaction is open.
bool MakeCurrent(SearchIndexState& state, sqlite3* db, bool mayCreate, bool patient) {
  const std::optional<sqlite3_int64> version = state.DataVersion(db);
  if (!version) return false;
  const sqlite3_int64 changes = sqlite3_total_changes64(db);
  if (state.current && *version == state.versionAt && changes == state.changesAt) return true;
  if (!patient && state.failed && *version == state.failedVersion &&
      changes == state.failedChanges && Clock::now() < state.retryAfter)
    return false;

  state.current = false;
  sqlite3_int64 seen = 0;
  const Outcome outcome = Synchronise(state, db, mayCreate, &seen);
  state.failed = outcome == Outcome::Failed;
  if (state.failed) {
    state.failedVersion = *version;
    state.failedChanges = sqlite3_total_changes64(db);
    state.retryAfter = Clock::now() + kRetryAfter;
    return false;
  }
  if (outcome == Outcome::Absent) return false;
  state.current = true;
  state.versionAt = seen;
  state.changesAt = sqlite3_total_changes64(db);
  return true;
}

// The indexed search, when the index can answer now; false leaves the
// record set closed for the scan.
bool OpenIndexed(RecordSet& records, DatabaseHandle& handle, SearchColumn column,
                 const std::string& keyword, const std::string& match) {
  const std::shared_ptr<SearchIndexState> state = StateOf(handle);
  // The update's catch-up has it: the table is read meanwhile, never waited for.
  std::unique_lock lock(state->mutex, std::try_to_lock);
  if (!lock) return false;
  // A transaction is open: rows in it that the index has not seen yet are
  // visible to this connection's reads.
  std::unique_lock writer(handle.writer, std::try_to_lock);
  sqlite3* db = handle.db.get();
  if (!writer || sqlite3_get_autocommit(db) == 0) return false;
  if (!MakeCurrent(*state, db, true, false)) return false;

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

namespace {

void CatchUp(DatabaseHandle& handle, SearchIndexState& state) {
  const std::lock_guard lock(state.mutex);
  const std::lock_guard writer(handle.writer);
  sqlite3* db = handle.db.get();
  if (sqlite3_get_autocommit(db) == 0) return;
  MakeCurrent(state, db, false, true);
}

}  // namespace

void CatchUpSearchIndex(Connection& connection) {
  DatabaseHandle* handle = DatabaseAccess::Of(connection);
  if (!handle) return;
  CatchUp(*handle, *StateOf(*handle));
}

void PrepareSearchIndex(Connection& connection) {
  DatabaseHandle* handle = DatabaseAccess::Of(connection);
  if (!handle) return;
  const std::shared_ptr<SearchIndexState> state = StateOf(*handle);
  const std::lock_guard made(handle->searchIndexMade);
  if (state->worker.joinable()) return;
  state->worker = std::thread([handle, raw = state.get()] { CatchUp(*handle, *raw); });
}
