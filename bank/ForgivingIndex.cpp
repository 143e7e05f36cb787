#include "bank/ForgivingIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "bank/Database.h"
#include "bank/Likeness.h"
#include "text/GbkCodec.h"
#include "text/TextRules.h"

namespace forgiving {

namespace {

// Raised whenever the normal form, the layout of a question or the encoding
// of the table changes: an index made by other rules is made anew.
constexpr std::int64_t kRules = 1;

// More new rows than this are indexed as a whole new index, read before the
// write lock is taken, rather than added inside one transaction.
constexpr std::int64_t kMostAdded = 20000;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
struct FinalizeStatement {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Db OpenDb(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  sqlite3* raw = nullptr;
  // Never created: a missing bank stays missing.
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(raw, static_cast<int>(wait.count()));
  return db;
}

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

bool Run(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A write transaction, undone unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db), open_(Run(db, "BEGIN IMMEDIATE")) {}
  ~WriteTransaction() {
    if (open_ && !sqlite3_get_autocommit(db_)) Run(db_, "ROLLBACK");
  }
  bool Open() const { return open_ && !sqlite3_get_autocommit(db_); }
  bool Commit() {
    if (!Open()) return false;
    open_ = false;
    if (Run(db_, "COMMIT")) return true;
    if (!sqlite3_get_autocommit(db_)) Run(db_, "ROLLBACK");
    return false;
  }

 private:
  sqlite3* db_;
  bool open_;
};

// IDs are kept as unsigned distances from the least ID a question may have,
// so they ascend as unsigned numbers.
constexpr std::int64_t kLeastId = std::numeric_limits<std::int32_t>::min();
std::uint32_t Coded(std::int64_t id) { return static_cast<std::uint32_t>(id - kLeastId); }
std::int64_t Decoded(std::uint64_t coded) { return static_cast<std::int64_t>(coded) + kLeastId; }
bool Indexable(std::int64_t id) {
  return id >= kLeastId && id <= std::numeric_limits<std::int32_t>::max();
}

void PutNumber(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// False when the bytes end before the number does or it is too long.
bool GetNumber(const unsigned char*& p, const unsigned char* end, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const unsigned char byte = *p++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return true;
  }
  return false;
}

// The questions holding one pair while they are gathered: the IDs ascend,
// each written as its distance from the one before.
struct Gathered {
  std::int64_t count = 0;
  std::uint32_t last = 0;
  std::string steps;

  void Add(std::uint32_t coded) {
    PutNumber(steps, count == 0 ? coded : coded - last);
    last = coded;
    ++count;
  }
  std::string Blob() const {
    std::string blob;
    PutNumber(blob, static_cast<std::uint64_t>(count));
    PutNumber(blob, last);
    return blob + steps;
  }
};

// A stored list with the gathered IDs, all above its own, added at its end:
// the steps stored are kept as they are. A damaged list is replaced by the
// new IDs alone.
std::string Appended(const void* data, int size, const Gathered& fresh) {
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + std::max(size, 0);
  std::uint64_t count = 0, last = 0;
  if (!data || !GetNumber(p, end, count) || !GetNumber(p, end, last) || count == 0 ||
      last >= fresh.last)
    return fresh.Blob();
  std::string blob;
  PutNumber(blob, count + static_cast<std::uint64_t>(fresh.count));
  PutNumber(blob, fresh.last);
  blob.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  // The first new ID was written as itself; here it follows the old last one.
  const auto* q = reinterpret_cast<const unsigned char*>(fresh.steps.data());
  const auto* const freshEnd = q + fresh.steps.size();
  std::uint64_t first = 0;
  if (!GetNumber(q, freshEnd, first) || first <= last) return fresh.Blob();
  PutNumber(blob, first - last);
  blob.append(reinterpret_cast<const char*>(q), static_cast<std::size_t>(freshEnd - q));
  return blob;
}

// A stored list read back; empty when the bytes are damaged.
Holders Decode(const void* data, int size) {
  Holders holders;
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + std::max(size, 0);
  std::uint64_t count = 0, last = 0;
  if (!data || !GetNumber(p, end, count) || !GetNumber(p, end, last)) return {};
  // Every ID takes a byte at least: a count beyond the bytes is damage.
  if (count > static_cast<std::uint64_t>(end - p)) return {};
  holders.ids.reserve(static_cast<std::size_t>(count));
  std::uint64_t id = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint64_t step = 0;
    if (!GetNumber(p, end, step)) return {};
    id = k == 0 ? step : id + step;
    if (id > std::numeric_limits<std::uint32_t>::max()) return {};
    holders.ids.push_back(Decoded(id));
  }
  if (id != last) return {};
  holders.count = static_cast<std::int64_t>(count);
  return holders;
}

struct State {
  std::int64_t questions = 0;
  std::int64_t lastId = kLeastId - 1;
};

// The state of an index made by today's rules; none when there is no such
// index.
std::optional<State> ReadState(sqlite3* db) {
  const Statement select = Prepare(db, "SELECT rules, questions, last_id FROM forgiving_state");
  if (!select || sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
  if (sqlite3_column_int64(select.get(), 0) != kRules) return std::nullopt;
  // The pairs table must be there too.
  if (!Prepare(db, "SELECT pair, questions FROM forgiving_pairs LIMIT 0")) return std::nullopt;
  return State{sqlite3_column_int64(select.get(), 1), sqlite3_column_int64(select.get(), 2)};
}

// The pairs of the questions with IDs above `after`, the questions counted
// and the highest ID seen. False when the table cannot be read.
struct Gathering {
  std::unordered_map<std::uint32_t, Gathered> pairs;
  std::int64_t questions = 0;
  std::int64_t lastId = kLeastId - 1;
};

bool Gather(sqlite3* db, std::int64_t after, Gathering& out) {
  const Statement select = Prepare(
      db, "SELECT rowid, subject, ProblemOption FROM study WHERE rowid > ? ORDER BY rowid");
  if (!select) return false;
  sqlite3_bind_int64(select.get(), 1, after);
  likeness::QuestionForm form;
  std::vector<std::uint32_t> keys;
  auto column = [&](int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), i));
    return text ? Utf8ToGbk(std::string_view(text, sqlite3_column_bytes(select.get(), i)))
                : Text();
  };
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    const std::int64_t id = sqlite3_column_int64(select.get(), 0);
    out.lastId = std::max(out.lastId, id);
    ++out.questions;
    if (!Indexable(id)) continue;
    likeness::MakeQuestionForm(column(1), text::Split(column(2), "/pelox/"), form, false);
    keys.clear();
    for (std::size_t k = 0; k + 1 < form.units.size(); ++k) {
      if (likeness::IsPair(form.units[k], form.units[k + 1]))
        keys.push_back(likeness::PairKey(form.units[k], form.units[k + 1]));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::uint32_t key : keys) out.pairs[key].Add(Coded(id));
  }
  return rc == SQLITE_DONE;
}

bool WriteState(sqlite3* db, const State& state) {
  const Statement update =
      Prepare(db, "UPDATE forgiving_state SET rules = ?, questions = ?, last_id = ?");
  if (!update) return false;
  sqlite3_bind_int64(update.get(), 1, kRules);
  sqlite3_bind_int64(update.get(), 2, state.questions);
  sqlite3_bind_int64(update.get(), 3, state.lastId);
  return sqlite3_step(update.get()) == SQLITE_DONE && sqlite3_changes(db) == 1;
}

// The whole index anew from what was gathered, in one transaction.
bool WriteIndex(sqlite3* db, const Gathering& gathered) {
  WriteTransaction transaction(db);
  if (!transaction.Open()) return false;
  if (!Run(db,
           "DROP TABLE IF EXISTS forgiving_pairs;"
           "DROP TABLE IF EXISTS forgiving_state;"
           "CREATE TABLE forgiving_pairs (pair INTEGER PRIMARY KEY, questions BLOB NOT NULL);"
           "CREATE TABLE forgiving_state (rules INTEGER NOT NULL, questions INTEGER NOT NULL,"
           " last_id INTEGER NOT NULL);"
           "INSERT INTO forgiving_state VALUES (0, 0, 0)"))
    return false;
  const Statement insert = Prepare(db, "INSERT INTO forgiving_pairs VALUES (?, ?)");
  if (!insert) return false;
  // In the order of the table's key, so every row lands at the end of it.
  std::vector<std::uint32_t> keys;
  keys.reserve(gathered.pairs.size());
  for (const auto& entry : gathered.pairs) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  for (std::uint32_t key : keys) {
    const std::string blob = gathered.pairs.at(key).Blob();
    sqlite3_bind_int64(insert.get(), 1, key);
    sqlite3_bind_blob(insert.get(), 2, blob.data(), static_cast<int>(blob.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return false;
    sqlite3_reset(insert.get());
  }
  return WriteState(db, {gathered.questions, gathered.lastId}) && transaction.Commit();
}

// The questions above the index's highest ID added to it, in one transaction.
bool AddNewRows(sqlite3* db) {
  WriteTransaction transaction(db);
  if (!transaction.Open()) return false;
  // Read again under the lock: another connection may have caught up since.
  const std::optional<State> state = ReadState(db);
  if (!state) return false;
  Gathering added;
  if (!Gather(db, state->lastId, added)) return false;
  if (added.questions == 0) return transaction.Commit();
  const Statement select = Prepare(db, "SELECT questions FROM forgiving_pairs WHERE pair = ?");
  const Statement store = Prepare(db, "INSERT OR REPLACE INTO forgiving_pairs VALUES (?, ?)");
  if (!select || !store) return false;
  for (const auto& [key, fresh] : added.pairs) {
    sqlite3_bind_int64(select.get(), 1, key);
    std::string blob;
    if (sqlite3_step(select.get()) == SQLITE_ROW) {
      blob = Appended(sqlite3_column_blob(select.get(), 0), sqlite3_column_bytes(select.get(), 0),
                      fresh);
    } else {
      blob = fresh.Blob();
    }
    sqlite3_reset(select.get());
    sqlite3_bind_int64(store.get(), 1, key);
    sqlite3_bind_blob(store.get(), 2, blob.data(), static_cast<int>(blob.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(store.get()) != SQLITE_DONE) return false;
    sqlite3_reset(store.get());
  }
  return WriteState(db, {state->questions + added.questions, added.lastId}) &&
         transaction.Commit();
}

// The number of rows of `study` and how many stand above `after`.
bool CountRows(sqlite3* db, std::int64_t after, std::int64_t& all, std::int64_t& above) {
  const Statement count = Prepare(
      db, "SELECT (SELECT count(*) FROM study), (SELECT count(*) FROM study WHERE rowid > ?)");
  if (!count) return false;
  sqlite3_bind_int64(count.get(), 1, after);
  if (sqlite3_step(count.get()) != SQLITE_ROW) return false;
  all = sqlite3_column_int64(count.get(), 0);
  above = sqlite3_column_int64(count.get(), 1);
  return true;
}

bool CatchUpOn(sqlite3* db) {
  std::optional<State> state = ReadState(db);
  if (state) {
    std::int64_t all = 0, above = 0;
    if (!CountRows(db, state->lastId, all, above)) return false;
    // Rows are only ever added above the highest ID, as far as the index can
    // tell; anything else (rows taken out, rows added below) makes it anew.
    if (state->questions + above == all) {
      if (above == 0) return true;
      if (above <= std::max(kMostAdded, state->questions / 4)) return AddNewRows(db);
    }
  }
  Gathering all;
  if (!Gather(db, kLeastId - 1, all)) return false;
  return WriteIndex(db, all);
}

// The index as stored, one pair read at a time.
class StoredPairs : public PairSource {
 public:
  StoredPairs(sqlite3* db, std::int64_t questions)
      : questions_(questions),
        select_(Prepare(db, "SELECT questions FROM forgiving_pairs WHERE pair = ?")) {}
  std::int64_t Questions() const override { return questions_; }
  Holders Find(std::uint32_t pair) override {
    if (!select_) return {};
    sqlite3_bind_int64(select_.get(), 1, pair);
    Holders holders;
    if (sqlite3_step(select_.get()) == SQLITE_ROW)
      holders = Decode(sqlite3_column_blob(select_.get(), 0), sqlite3_column_bytes(select_.get(), 0));
    sqlite3_reset(select_.get());
    return holders;
  }

 private:
  std::int64_t questions_;
  Statement select_;
};

// An index made in memory, for a bank whose own cannot be written.
class GatheredPairs : public PairSource {
 public:
  explicit GatheredPairs(Gathering gathered) : gathered_(std::move(gathered)) {}
  std::int64_t Questions() const override { return gathered_.questions; }
  Holders Find(std::uint32_t pair) override {
    const auto found = gathered_.pairs.find(pair);
    if (found == gathered_.pairs.end()) return {};
    const std::string blob = found->second.Blob();
    return Decode(blob.data(), static_cast<int>(blob.size()));
  }

 private:
  Gathering gathered_;
};

}  // namespace

struct IndexedBank::Handles {
  Db db;
  Statement row;
  bool reading = false;
  ~Handles() {
    if (reading) Run(db.get(), "COMMIT");
  }
};

IndexedBank::IndexedBank() : handles_(std::make_unique<Handles>()) {}
IndexedBank::~IndexedBank() {
  pairs_.reset();  // its statement goes before the connection closes
}

std::unique_ptr<IndexedBank> IndexedBank::Open(const std::filesystem::path& file,
                                               std::chrono::milliseconds wait) {
  std::unique_ptr<IndexedBank> bank(new IndexedBank());
  Handles& handles = *bank->handles_;
  handles.db = OpenDb(file, wait);
  if (!handles.db) return nullptr;
  sqlite3* db = handles.db.get();
  const bool caughtUp = CatchUpOn(db);
  // One read transaction for the whole search: the rows and the index seen
  // as they stood together, and no lock taken again for every lookup.
  handles.reading = Run(db, "BEGIN");
  std::optional<State> state = ReadState(db);
  if (state) {
    bank->pairs_ = std::make_unique<StoredPairs>(db, state->questions);
  } else {
    Gathering gathered;
    if (!Gather(db, kLeastId - 1, gathered)) return nullptr;
    bank->pairs_ = std::make_unique<GatheredPairs>(std::move(gathered));
  }
  (void)caughtUp;  // an index behind the table still finds what it holds
  handles.row =
      Prepare(db, "SELECT subject, ProblemOption, Answer, type FROM study WHERE rowid = ?");
  if (!handles.row) return nullptr;
  return bank;
}

bool IndexedBank::ReadRow(std::int64_t id, Row& row) {
  sqlite3_stmt* select = handles_->row.get();
  sqlite3_bind_int64(select, 1, id);
  const bool found = sqlite3_step(select) == SQLITE_ROW;
  if (found) {
    auto column = [&](int i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
      return text ? Utf8ToGbk(std::string_view(text, sqlite3_column_bytes(select, i))) : Text();
    };
    row.id = id;
    row.subject = column(0);
    row.problemOption = column(1);
    row.answer = column(2);
    row.type = column(3);
  }
  sqlite3_reset(select);
  return found;
}

bool CatchUp(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  const Db db = OpenDb(file, wait);
  return db && CatchUpOn(db.get());
}

bool CatchUp(const Connection& bank) {
  const std::filesystem::path file = ConnectedFile(bank);
  return !file.empty() && CatchUp(file, kWaitOnWorker);
}

}  // namespace forgiving
