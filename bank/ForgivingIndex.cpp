#include "bank/ForgivingIndex.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "bank/Database.h"
#include "bank/Likeness.h"
#include "bank/SqliteCalls.h"
#include "text/TextRules.h"

namespace forgiving {

namespace {

// Raised whenever the normal form, the layout of a question or the encoding
// of the table changes: an index made by other rules is made anew.
constexpr std::int64_t kRules = 1;

// More new rows than this are indexed as a whole new index, read before the
// write lock is taken, rather than added inside one transaction.
constexpr std::int64_t kMostAdded = 20000;

SqliteDb OpenDb(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  SqliteDb db = OpenBankFile(file.c_str(), SQLITE_OPEN_NOMUTEX);
  if (db) sqlite3_busy_timeout(db.get(), static_cast<int>(wait.count()));
  return db;
}

// IDs are kept as their distance from the least ID of the bank when the index
// was made (its base), so they ascend as unsigned numbers and stay small.
// Rows added later have higher IDs; an ID below the base makes it anew.
constexpr std::int64_t kNoId = std::numeric_limits<std::int64_t>::min();
std::uint32_t Coded(std::int64_t id, std::int64_t base) {
  return static_cast<std::uint32_t>(id - base);
}
std::int64_t Decoded(std::uint64_t coded, std::int64_t base) {
  return static_cast<std::int64_t>(coded) + base;
}
bool Indexable(std::int64_t id, std::int64_t base) {
  return id >= base &&
         static_cast<std::uint64_t>(id - base) <= std::numeric_limits<std::uint32_t>::max();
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

// The lists of many pairs in one piece, the pairs in ascending order: for
// each its number of questions, its last ID and the steps from one ID to the
// next (the first ID written as itself), all steps in one arena.
struct PairLists {
  std::vector<std::uint32_t> keys;
  std::vector<std::uint64_t> counts;
  std::vector<std::uint32_t> lasts;
  std::vector<std::size_t> ends;  // where each list's steps end in the arena
  std::string arena;

  std::size_t size() const { return keys.size(); }
  std::string_view Steps(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(arena).substr(begin, ends[i] - begin);
  }
  // The list as stored: its number, its last ID, then the steps.
  void Blob(std::size_t i, std::string& blob) const {
    blob.clear();
    PutNumber(blob, counts[i]);
    PutNumber(blob, lasts[i]);
    blob.append(Steps(i));
  }
  // The list of `key`, or size() when there is none.
  std::size_t Find(std::uint32_t key) const {
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    return at != keys.end() && *at == key ? static_cast<std::size_t>(at - keys.begin()) : size();
  }
  // A list whose IDs all lie above those of the list added before it with
  // the same key (or the first of its key).
  void Add(std::uint32_t key, std::uint64_t count, std::uint32_t last, std::string_view steps,
           std::uint32_t first) {
    if (!keys.empty() && keys.back() == key) {
      // The first ID was written as itself; here it follows the last one.
      std::string_view rest = steps;
      const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
      std::uint64_t ignored = 0;
      GetNumber(p, p + rest.size(), ignored);
      rest.remove_prefix(
          static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(steps.data())));
      PutNumber(arena, first - lasts.back());
      arena.append(rest);
      counts.back() += count;
      lasts.back() = last;
      ends.back() = arena.size();
      return;
    }
    keys.push_back(key);
    counts.push_back(count);
    lasts.push_back(last);
    arena.append(steps);
    ends.push_back(arena.size());
  }
};

// A stored list read back; empty when the bytes are damaged.
Holders Decode(const void* data, int size, std::int64_t base) {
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
    holders.ids.push_back(Decoded(id, base));
  }
  if (id != last) return {};
  holders.count = static_cast<std::int64_t>(count);
  return holders;
}

// A stored list with a gathered one whose IDs all lie above its own added at
// its end: the stored steps are kept as they are. A damaged stored list is
// replaced by the gathered one alone.
void Appended(const void* data, int size, const PairLists& fresh, std::size_t i,
              std::string& blob) {
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + std::max(size, 0);
  std::uint64_t count = 0, last = 0, first = 0;
  const std::string_view steps = fresh.Steps(i);
  const auto* q = reinterpret_cast<const unsigned char*>(steps.data());
  const auto* const stepsEnd = q + steps.size();
  if (!data || !GetNumber(p, end, count) || !GetNumber(p, end, last) || count == 0 ||
      !GetNumber(q, stepsEnd, first) || first <= last) {
    fresh.Blob(i, blob);
    return;
  }
  blob.clear();
  PutNumber(blob, count + fresh.counts[i]);
  PutNumber(blob, fresh.lasts[i]);
  blob.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  PutNumber(blob, first - last);
  blob.append(reinterpret_cast<const char*>(q), static_cast<std::size_t>(stepsEnd - q));
}

struct State {
  std::int64_t questions = 0;
  std::int64_t lastId = kNoId;
  std::int64_t base = 0;
};

// The state of an index made by today's rules; none when there is no such
// index.
std::optional<State> ReadState(sqlite3* db) {
  const Statement select =
      Prepare(db, "SELECT rules, questions, last_id, base FROM forgiving_state");
  if (!select || sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
  if (sqlite3_column_int64(select.get(), 0) != kRules) return std::nullopt;
  // The pairs table must be there too.
  if (!Prepare(db, "SELECT pair, questions FROM forgiving_pairs LIMIT 0")) return std::nullopt;
  return State{sqlite3_column_int64(select.get(), 1), sqlite3_column_int64(select.get(), 2),
               sqlite3_column_int64(select.get(), 3)};
}

// The pairs of the questions with IDs above `after`, the questions counted
// and the highest ID seen.
struct Gathering {
  PairLists pairs;
  std::int64_t questions = 0;
  std::int64_t lastId = kNoId;
  std::int64_t base = 0;
};

// At most this many (pair, question) entries are sorted at once; the lists of
// each batch are added to those before, so a large bank never holds all its
// entries unpacked.
constexpr std::size_t kBatchEntries = std::size_t{1} << 23;

// The entries, each a pair's key above a coded ID, sorted by key; the IDs of
// one key keep their ascending order (a stable sort on the key's two halves),
// then packed into lists and added to `out`.
void PackBatch(std::vector<std::uint64_t>& entries, std::vector<std::uint64_t>& spare,
               PairLists& out) {
  spare.resize(entries.size());
  for (int shift : {32, 48}) {
    std::vector<std::size_t> starts(0x10001, 0);
    for (std::uint64_t e : entries) ++starts[((e >> shift) & 0xFFFF) + 1];
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    for (std::uint64_t e : entries) spare[starts[(e >> shift) & 0xFFFF]++] = e;
    entries.swap(spare);
  }
  std::string steps;
  for (std::size_t i = 0; i < entries.size();) {
    const auto key = static_cast<std::uint32_t>(entries[i] >> 32);
    const auto first = static_cast<std::uint32_t>(entries[i]);
    steps.clear();
    std::uint32_t last = 0;
    std::uint64_t count = 0;
    for (; i < entries.size() && static_cast<std::uint32_t>(entries[i] >> 32) == key; ++i) {
      const auto id = static_cast<std::uint32_t>(entries[i]);
      PutNumber(steps, count == 0 ? id : id - last);
      last = id;
      ++count;
    }
    out.Add(key, count, last, steps, first);
  }
  entries.clear();
}

// Adds the lists of `batch` to `all`, key by key; the IDs of `batch` all lie
// above those of `all`.
void MergeLists(PairLists& all, const PairLists& batch) {
  if (all.size() == 0) {
    all = batch;
    return;
  }
  PairLists merged;
  merged.arena.reserve(all.arena.size() + batch.arena.size());
  std::size_t a = 0, b = 0;
  auto firstOf = [](const PairLists& lists, std::size_t i) {
    const std::string_view steps = lists.Steps(i);
    const auto* p = reinterpret_cast<const unsigned char*>(steps.data());
    std::uint64_t first = 0;
    GetNumber(p, p + steps.size(), first);
    return static_cast<std::uint32_t>(first);
  };
  while (a < all.size() || b < batch.size()) {
    if (b == batch.size() || (a < all.size() && all.keys[a] <= batch.keys[b])) {
      merged.Add(all.keys[a], all.counts[a], all.lasts[a], all.Steps(a), firstOf(all, a));
      ++a;
    } else {
      merged.Add(batch.keys[b], batch.counts[b], batch.lasts[b], batch.Steps(b), firstOf(batch, b));
      ++b;
    }
  }
  all = std::move(merged);
}

// The rows above `after` (all of them for kNoId), their IDs counted from
// `out.base`.
bool Gather(sqlite3* db, std::int64_t after, Gathering& out) {
  const Statement select =
      Prepare(db, "SELECT rowid, subject, ProblemOption FROM study WHERE rowid > ? ORDER BY rowid");
  if (!select) return false;
  sqlite3_bind_int64(select.get(), 1, after);
  likeness::QuestionForm form;
  std::vector<std::uint32_t> keys;
  std::vector<std::uint64_t> entries, spare;
  auto pack = [&] {
    if (out.pairs.size() == 0) {
      PackBatch(entries, spare, out.pairs);
    } else {
      PairLists batch;
      PackBatch(entries, spare, batch);
      MergeLists(out.pairs, batch);
    }
  };
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    const std::int64_t id = sqlite3_column_int64(select.get(), 0);
    out.lastId = std::max(out.lastId, id);
    ++out.questions;
    if (!Indexable(id, out.base)) continue;
    likeness::MakeQuestionForm(ColumnText(select.get(), 1),
                               text::Split(ColumnText(select.get(), 2), "/pelox/"), form, false);
    keys.clear();
    for (std::size_t k = 0; k + 1 < form.units.size(); ++k) {
      if (likeness::IsPair(form.units[k], form.units[k + 1]))
        keys.push_back(likeness::PairKey(form.units[k], form.units[k + 1]));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::uint32_t key : keys)
      entries.push_back(std::uint64_t{key} << 32 | Coded(id, out.base));
    if (entries.size() >= kBatchEntries) pack();
  }
  if (!entries.empty()) pack();
  return rc == SQLITE_DONE;
}

// Every row, counted from the least ID.
bool GatherAll(sqlite3* db, Gathering& out) {
  const Statement least = Prepare(db, "SELECT min(rowid) FROM study");
  if (!least || sqlite3_step(least.get()) != SQLITE_ROW) return false;
  out.base = sqlite3_column_int64(least.get(), 0);  // 0 for an empty table
  return Gather(db, kNoId, out);
}

bool WriteState(sqlite3* db, const State& state) {
  const Statement update =
      Prepare(db, "UPDATE forgiving_state SET rules = ?, questions = ?, last_id = ?, base = ?");
  if (!update) return false;
  sqlite3_bind_int64(update.get(), 1, kRules);
  sqlite3_bind_int64(update.get(), 2, state.questions);
  sqlite3_bind_int64(update.get(), 3, state.lastId);
  sqlite3_bind_int64(update.get(), 4, state.base);
  return sqlite3_step(update.get()) == SQLITE_DONE && sqlite3_changes(db) == 1;
}

// The whole index anew from what was gathered, in one transaction.
bool WriteIndex(sqlite3* db, const Gathering& gathered) {
  if (!Exec(db, "BEGIN IMMEDIATE")) return false;
  Undo transaction(db);
  if (!Exec(db,
            "DROP TABLE IF EXISTS forgiving_pairs;"
            "DROP TABLE IF EXISTS forgiving_state;"
            "CREATE TABLE forgiving_pairs (pair INTEGER PRIMARY KEY, questions BLOB NOT NULL);"
            "CREATE TABLE forgiving_state (rules INTEGER NOT NULL, questions INTEGER NOT NULL,"
            " last_id INTEGER NOT NULL, base INTEGER NOT NULL);"
            "INSERT INTO forgiving_state VALUES (0, 0, 0, 0)"))
    return false;
  const Statement insert = Prepare(db, "INSERT INTO forgiving_pairs VALUES (?, ?)");
  if (!insert) return false;
  // In the order of the table's key, so every row lands at the end of it.
  std::string blob;
  for (std::size_t i = 0; i < gathered.pairs.size(); ++i) {
    gathered.pairs.Blob(i, blob);
    sqlite3_bind_int64(insert.get(), 1, gathered.pairs.keys[i]);
    sqlite3_bind_blob(insert.get(), 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return false;
    sqlite3_reset(insert.get());
  }
  return WriteState(db, {gathered.questions, gathered.lastId, gathered.base}) &&
         transaction.Commit();
}

// The questions above the index's highest ID added to it, in one transaction.
bool AddNewRows(sqlite3* db) {
  if (!Exec(db, "BEGIN IMMEDIATE")) return false;
  Undo transaction(db);
  // Read again under the lock: another connection may have caught up since.
  const std::optional<State> state = ReadState(db);
  if (!state) return false;
  Gathering added;
  added.base = state->base;
  if (!Gather(db, state->lastId, added)) return false;
  if (added.questions == 0) return transaction.Commit();
  const Statement select = Prepare(db, "SELECT questions FROM forgiving_pairs WHERE pair = ?");
  const Statement store = Prepare(db, "INSERT OR REPLACE INTO forgiving_pairs VALUES (?, ?)");
  if (!select || !store) return false;
  std::string blob;
  for (std::size_t i = 0; i < added.pairs.size(); ++i) {
    const std::uint32_t key = added.pairs.keys[i];
    sqlite3_bind_int64(select.get(), 1, key);
    if (sqlite3_step(select.get()) == SQLITE_ROW) {
      Appended(sqlite3_column_blob(select.get(), 0), sqlite3_column_bytes(select.get(), 0),
               added.pairs, i, blob);
    } else {
      added.pairs.Blob(i, blob);
    }
    sqlite3_reset(select.get());
    sqlite3_bind_int64(store.get(), 1, key);
    sqlite3_bind_blob(store.get(), 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    if (sqlite3_step(store.get()) != SQLITE_DONE) return false;
    sqlite3_reset(store.get());
  }
  return WriteState(db, {state->questions + added.questions, added.lastId, state->base}) &&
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

// Brings the index up to date. When it has to be made anew but cannot be
// written, what was gathered for it is left in `unwritten`.
bool CatchUpOn(sqlite3* db, std::optional<Gathering>* unwritten = nullptr) {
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
  Gathering gathered;
  if (!GatherAll(db, gathered)) return false;
  if (WriteIndex(db, gathered)) return true;
  if (unwritten) *unwritten = std::move(gathered);
  return false;
}

// The index as stored, one pair read at a time.
class StoredPairs : public PairSource {
 public:
  StoredPairs(sqlite3* db, const State& state)
      : questions_(state.questions),
        base_(state.base),
        select_(Prepare(db, "SELECT questions FROM forgiving_pairs WHERE pair = ?")) {}
  std::int64_t Questions() const override { return questions_; }
  Holders Find(std::uint32_t pair) override {
    if (!select_) return {};
    sqlite3_bind_int64(select_.get(), 1, pair);
    Holders holders;
    if (sqlite3_step(select_.get()) == SQLITE_ROW)
      holders = Decode(sqlite3_column_blob(select_.get(), 0),
                       sqlite3_column_bytes(select_.get(), 0), base_);
    sqlite3_reset(select_.get());
    return holders;
  }

 private:
  std::int64_t questions_;
  std::int64_t base_;
  Statement select_;
};

// An index made in memory, for a bank whose own cannot be written.
class GatheredPairs : public PairSource {
 public:
  explicit GatheredPairs(Gathering gathered) : gathered_(std::move(gathered)) {}
  std::int64_t Questions() const override { return gathered_.questions; }
  Holders Find(std::uint32_t pair) override {
    const std::size_t i = gathered_.pairs.Find(pair);
    if (i == gathered_.pairs.size()) return {};
    std::string blob;
    gathered_.pairs.Blob(i, blob);
    return Decode(blob.data(), static_cast<int>(blob.size()), gathered_.base);
  }

 private:
  Gathering gathered_;
};

}  // namespace

struct IndexedBank::Handles {
  SqliteDb db;
  Statement row;
  bool reading = false;
  ~Handles() {
    if (reading) Exec(db.get(), "COMMIT");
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
  std::optional<Gathering> unwritten;
  CatchUpOn(db, &unwritten);
  // One read transaction for the whole search: the rows and the index seen
  // as they stood together, and no lock taken again for every lookup.
  handles.reading = Exec(db, "BEGIN");
  if (unwritten) {
    // Made for this search only: the bank would not take it.
    bank->pairs_ = std::make_unique<GatheredPairs>(std::move(*unwritten));
  } else if (const std::optional<State> state = ReadState(db)) {
    // Caught up, or as it stands when it could not be (the bank is being
    // written by another program): it still finds what it holds.
    bank->pairs_ = std::make_unique<StoredPairs>(db, *state);
  } else {
    Gathering gathered;
    if (!GatherAll(db, gathered)) return nullptr;
    bank->pairs_ = std::make_unique<GatheredPairs>(std::move(gathered));
  }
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
    row.id = id;
    row.subject = ColumnText(select, 0);
    row.problemOption = ColumnText(select, 1);
    row.answer = ColumnText(select, 2);
    row.type = ColumnText(select, 3);
  }
  sqlite3_reset(select);
  return found;
}

bool CatchUp(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  const SqliteDb db = OpenDb(file, wait);
  return db && CatchUpOn(db.get());
}

bool CatchUp(const Connection& bank) {
  const std::filesystem::path file = ConnectedFile(bank);
  return !file.empty() && CatchUp(file, kWaitOnWorker);
}

}  // namespace forgiving
