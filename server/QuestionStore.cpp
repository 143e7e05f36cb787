/*
 * Opens a question bank read-only and reads its questions on one shared connection. Open checks
 * that the file holds the table study before it hands back a store. Count and From each prepare
 * their own statement, which is finalized when the call returns, so no prepared statement outlives
 * a call.
 */
#include "server/QuestionStore.h"

#include <sqlite3.h>

namespace {

// Owns one prepared statement. A null handle means the SQL could not be prepared, and every caller
// checks for that before stepping.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &handle, nullptr) != SQLITE_OK) {
      sqlite3_finalize(handle);
      handle = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

// Reads the column by its byte count, not up to the first zero byte, so a text holding a zero
// comes through whole. A NULL value gives the empty string.
std::string Column(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

}  // namespace

std::unique_ptr<QuestionStore> QuestionStore::Open(const std::filesystem::path& file,
                                                   std::string* error) {
  sqlite3* db = nullptr;
  // Serialized mode: the server answers several clients at once on this one
  // connection.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // When the open fails, db may still hold a connection with the message, and that connection
    // must be closed too.
    if (error) *error = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Waits up to two seconds for a lock held by a writer instead of failing at once.
  sqlite3_busy_timeout(db, 2000);
  bool hasTable = false;
  {
    Statement probe(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'study'");
    hasTable = probe.handle && sqlite3_step(probe.handle) == SQLITE_ROW;
  }
  if (!hasTable) {
    if (error) *error = "not a question bank (no table study)";
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::unique_ptr<QuestionStore>(new QuestionStore(db));
}

QuestionStore::~QuestionStore() { sqlite3_close_v2(db_); }

std::int64_t QuestionStore::Count() {
  Statement count(db_, "SELECT COUNT(*) FROM study");
  if (!count.handle || sqlite3_step(count.handle) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(count.handle, 0);
}

std::vector<QuestionRow> QuestionStore::From(std::int64_t firstId, int limit, bool* complete) {
  std::vector<QuestionRow> rows;
  if (complete) *complete = false;
  Statement select(db_,
                   "SELECT ID, subject, ProblemOption, Answer, type FROM study "
                   "WHERE ID >= ?1 ORDER BY ID LIMIT ?2");
  if (!select.handle) return rows;
  sqlite3_bind_int64(select.handle, 1, firstId);
  sqlite3_bind_int(select.handle, 2, limit);
  int step;
  while ((step = sqlite3_step(select.handle)) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int64(select.handle, 0), Column(select.handle, 1),
                    Column(select.handle, 2), Column(select.handle, 3), Column(select.handle, 4)});
  }
  // Only SQLITE_DONE means the rows ran out. Say a limit of 100 stops on an error after 40 rows:
  // the caller gets those 40 rows and complete is false.
  if (complete) *complete = step == SQLITE_DONE;
  return rows;
}
