#include "bank/Database.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bank/DatabaseHandle.h"
#include "text/GbkCodec.h"
#include "text/TextRules.h"

struct RecordSet::Cursor {
  Statement statement;
  bool hasRow = false;
  bool onFirstRow = false;
  // The column names, read once per run of the statement: asking SQLite for
  // them costs a lock and a lookup per column, and a search reads three
  // columns of every row it shows.
  std::vector<std::string> names;
  bool namesRead = false;

  const std::vector<std::string>& Names() {
    if (!namesRead) {
      names.clear();
      const int columns = sqlite3_column_count(statement.get());
      for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement.get(), i);
        names.emplace_back(name ? name : "");
      }
      namesRead = true;
    }
    return names;
  }

  void Step() {
    hasRow = sqlite3_step(statement.get()) == SQLITE_ROW;
    onFirstRow = false;
  }
};

namespace {

// Binds the values to the statement's "?" in order; false when their number
// differs.
bool Bind(sqlite3_stmt* statement, const std::vector<Text>& parameters) {
  if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(statement)) return false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const std::string value = GbkToUtf8(parameters[i]);
    sqlite3_bind_text(statement, static_cast<int>(i + 1), value.data(),
                      static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  return true;
}

// Prepares exactly one statement with its parameters bound, or gives null.
Statement PrepareOne(sqlite3* db, const Text& sql, const std::vector<Text>& parameters) {
  const std::string utf8 = GbkToUtf8(sql);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, utf8.c_str(), static_cast<int>(utf8.size()), &raw, &tail);
  Statement statement(raw);
  if (rc != SQLITE_OK || !statement) return nullptr;
  // A second statement behind the first is refused: the caller asked for one.
  for (const char* p = tail; p && *p; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return nullptr;
  }
  if (!Bind(statement.get(), parameters)) return nullptr;
  return statement;
}

// Whether a transaction is open on the connection: false once the engine has
// given it up.
bool InTransaction(const std::shared_ptr<DatabaseHandle>& handle) {
  return handle && sqlite3_get_autocommit(handle->db.get()) == 0;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view other) {
  if (a.size() != other.size()) return false;
  // ASCII letters only, whatever the process locale says.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::FoldAscii(a[i]) != text::FoldAscii(other[i])) return false;
  }
  return true;
}

}  // namespace

Connection::Connection() = default;
Connection::~Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;

Connection SharedConnection(const Connection& connection) {
  Connection shared;
  shared.handle_ = connection.handle_;
  return shared;
}
RecordSet::RecordSet() = default;
RecordSet::~RecordSet() = default;
RecordSet::RecordSet(RecordSet&&) noexcept = default;
RecordSet& RecordSet::operator=(RecordSet&&) noexcept = default;

bool Connect(Connection& connection, const std::filesystem::path& file, const Text& password) {
  connection.handle_.reset();
  if (!password.empty()) return false;
  auto handle = std::make_shared<DatabaseHandle>();
  // A missing file is a failed connect.
  handle->db = OpenBankFile(file.c_str(), SQLITE_OPEN_FULLMUTEX);
  if (!handle->db) return false;
  sqlite3* db = handle->db.get();
  sqlite3_busy_timeout(db, 2000);
  // SQLite opens lazily; reading the schema is what proves the file is a
  // database. It must hold the question table with the columns the program
  // reads and writes (named without regard to ASCII case, as SQL names them);
  // further columns are left alone.
  const Statement probe = PrepareOne(
      db,
      "SELECT count(*) FROM sqlite_master, pragma_table_info('study') AS c "
      "WHERE sqlite_master.type = 'table' AND sqlite_master.name = 'study' "
      "AND lower(c.name) IN ('id', 'subject', 'problemoption', 'answer', 'type')",
      {});
  const int columns =
      probe && sqlite3_step(probe.get()) == SQLITE_ROW ? sqlite3_column_int(probe.get(), 0) : 0;
  if (columns != 5) return false;
  connection.handle_ = std::move(handle);
  return true;
}

std::filesystem::path ConnectedFile(const Connection& connection) {
  if (!connection.handle_) return {};
  const char* file = sqlite3_db_filename(connection.handle_->db.get(), "main");
  return file ? std::filesystem::path(file) : std::filesystem::path();
}

bool BindRecordSet(RecordSet& records, Connection& connection) {
  Close(records);
  records.handle_ = connection.handle_;
  return records.handle_ != nullptr;
}

bool OpenQuery(RecordSet& records, const Text& sql, const std::vector<Text>& parameters) {
  Close(records);
  if (!records.handle_) return false;
  Statement statement = PrepareOne(records.handle_->db.get(), sql, parameters);
  if (!statement) return false;
  records.cursor_ = std::make_unique<RecordSet::Cursor>();
  records.cursor_->statement = std::move(statement);
  records.cursor_->Step();
  records.cursor_->onFirstRow = true;
  return true;
}

void MoveFirst(RecordSet& records) {
  auto* cursor = records.cursor_.get();
  if (!cursor || cursor->onFirstRow) return;
  sqlite3_reset(cursor->statement.get());
  cursor->namesRead = false;  // a statement run again may have been prepared again
  cursor->Step();
  cursor->onFirstRow = true;
}

bool AtEnd(const RecordSet& records) { return !records.cursor_ || !records.cursor_->hasRow; }

void MoveNext(RecordSet& records) {
  if (!AtEnd(records)) records.cursor_->Step();
}

void ReadText(const RecordSet& records, std::string_view column, Text* value) {
  if (!value) return;
  value->clear();
  if (AtEnd(records)) return;
  sqlite3_stmt* statement = records.cursor_->statement.get();
  const std::vector<std::string>& names = records.cursor_->Names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!SameNameIgnoringCase(column, names[i])) continue;
    *value = ColumnText(statement, static_cast<int>(i));
    return;
  }
}

void Close(RecordSet& records) { records.cursor_.reset(); }

DatabaseHandle* DatabaseAccess::Of(const Connection& connection) {
  return connection.handle_.get();
}

DatabaseHandle* DatabaseAccess::Of(const RecordSet& records) { return records.handle_.get(); }

void DatabaseAccess::Open(RecordSet& records, Statement statement, bool hasRow) {
  Close(records);
  records.cursor_ = std::make_unique<RecordSet::Cursor>();
  records.cursor_->statement = std::move(statement);
  records.cursor_->hasRow = hasRow;
  records.cursor_->onFirstRow = true;
}

bool Execute(Connection& connection, const Text& sql, const std::vector<Text>& parameters) {
  if (!connection.handle_) return false;
  DatabaseHandle& handle = *connection.handle_;
  Statement statement;
  {
    const std::lock_guard lock(handle.preparedMutex);
    if (auto kept = handle.prepared.find(sql); kept != handle.prepared.end()) {
      statement = std::move(kept->second);
      handle.prepared.erase(kept);
    }
  }
  if (statement) {
    sqlite3_clear_bindings(statement.get());
    if (!Bind(statement.get(), parameters)) return false;
  } else {
    statement = PrepareOne(handle.db.get(), sql, parameters);
    if (!statement) return false;
  }
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  sqlite3_reset(statement.get());
  {
    const std::lock_guard lock(handle.preparedMutex);
    if (handle.prepared.size() < DatabaseHandle::kPreparedKept && !handle.prepared.contains(sql))
      handle.prepared.emplace(sql, std::move(statement));
  }
  return rc == SQLITE_DONE;
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  if (!connection.handle_) return;
  connection.handle_->writer.lock();
  writing_ = connection.handle_;
  open_ = Execute(connection, "BEGIN IMMEDIATE");
  if (!open_) Release();
}

Transaction::~Transaction() {
  if (Open()) Execute(connection_, "ROLLBACK");
  Release();
}

void Transaction::Release() {
  if (writing_) writing_->writer.unlock();
  writing_.reset();
}

bool Transaction::Open() {
  // Once the engine has given it up it stays closed, whatever begins later.
  if (open_ && !InTransaction(connection_.handle_)) {
    open_ = false;
    Release();
  }
  return open_;
}

bool Transaction::Commit() {
  if (!Open()) return false;
  open_ = false;
  bool committed = Execute(connection_, "COMMIT");
  // A commit that fails (the disk full, the bank locked past the wait) leaves
  // the transaction open: it is undone, so nothing half-stored remains.
  if (!committed && InTransaction(connection_.handle_)) Execute(connection_, "ROLLBACK");
  Release();
  return committed;
}
