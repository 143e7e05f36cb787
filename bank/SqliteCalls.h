#pragma once
// The few SQLite calls every file of bank/ that talks to SQLite itself makes
// (the database component, the two indexes), in one place: handles let go on
// every path, the bank file opened one way, a transaction undone unless it
// was committed. Internal to bank/: the public headers keep sqlite3.h out.
#include <sqlite3.h>

#include <memory>
#include <string_view>

#include "text/GbkCodec.h"
#include "text/Text.h"

// A prepared statement, finalized on every path that lets go of it.
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, CloseDatabase>;

// The question bank at `file` (UTF-8), to read and write but never created:
// a missing bank stays missing, not a new empty one. Null when it cannot be
// opened. `threading` is SQLITE_OPEN_FULLMUTEX for a connection threads
// share, SQLITE_OPEN_NOMUTEX for one a single thread at a time uses.
inline SqliteDb OpenBankFile(const char* file, int threading) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file, &raw, SQLITE_OPEN_READWRITE | threading, nullptr);
  SqliteDb db(raw);  // a failed open still gives a handle to close
  if (opened != SQLITE_OK) return nullptr;
  return db;
}

// The first statement of `sql` prepared, or null.
inline Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return Statement(raw);
}

// Runs `sql`, any number of statements, its rows unread; true on success.
inline bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Undoes the transaction open on `db` when it goes out of scope, unless it
// was committed: made right after the BEGIN, it covers every way out. A
// transaction the engine gave up on its own (a full disk, an I/O error) is
// not open any more; its Commit fails.
class Undo {
 public:
  explicit Undo(sqlite3* db) : db_(db) {}
  ~Undo() {
    if (sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK");
  }
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;

  // False when it failed; what was done is then undone as the guard goes.
  bool Commit() { return Exec(db_, "COMMIT"); }

 private:
  sqlite3* db_;
};

// A column of the statement's current row as text in GBK (the file holds
// UTF-8); empty for NULL.
inline Text ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? Utf8ToGbk(std::string_view(text, sqlite3_column_bytes(statement, column))) : Text();
}
