#pragma once
// The database component the program asks its question bank through: one
// connection to study.mdb and record sets over it, an SQLite database behind
// the same small set of operations the rest of the program was written for.
// Texts go in and come out as GBK; the file holds UTF-8.
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "text/Text.h"

struct DatabaseHandle;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;

  bool IsOpen() const { return handle_ != nullptr; }

 private:
  friend bool Connect(Connection&, const std::filesystem::path&, const Text&);
  friend bool BindRecordSet(class RecordSet&, Connection&);
  friend bool Execute(Connection&, const Text&, const std::vector<Text>&);
  friend Connection SharedConnection(const Connection&);
  friend std::filesystem::path ConnectedFile(const Connection&);
  friend class Transaction;
  friend struct DatabaseAccess;
  std::shared_ptr<DatabaseHandle> handle_;
};

// Another hold on the same open connection (or on none): a worker keeps it for
// as long as it needs the bank, however soon the window's own hold goes.
// Calls through either are serialised by the connection.
Connection SharedConnection(const Connection& connection);

class RecordSet {
 public:
  RecordSet();
  ~RecordSet();
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;
  // Moved, for a worker that takes a record set of its own to its thread.
  RecordSet(RecordSet&&) noexcept;
  RecordSet& operator=(RecordSet&&) noexcept;

 private:
  struct Cursor;
  friend bool BindRecordSet(RecordSet&, Connection&);
  friend bool OpenQuery(RecordSet&, const Text&, const std::vector<Text>&);
  friend void MoveFirst(RecordSet&);
  friend bool AtEnd(const RecordSet&);
  friend void MoveNext(RecordSet&);
  friend void ReadText(const RecordSet&, std::string_view, Text*);
  friend void Close(RecordSet&);
  friend struct DatabaseAccess;
  std::shared_ptr<DatabaseHandle> handle_;
  std::unique_ptr<Cursor> cursor_;
};

// Opens an existing question bank: true only for a real SQLite database that
// holds the table `study` with the columns ID, subject, ProblemOption, Answer
// and type, and that can be read now (a bank another program holds locked
// fails once the wait for it is over). Nothing is created and a failed file is
// left as it was. SQLite files carry no password, so a non-empty one fails.
bool Connect(Connection& connection, const std::filesystem::path& file, const Text& password = {});

// The file the connection is open on; empty when it is not open.
std::filesystem::path ConnectedFile(const Connection& connection);

// Later queries of the record set run on this connection.
bool BindRecordSet(RecordSet& records, Connection& connection);

// Runs one SQL statement on the record set's connection. `parameters` are
// bound to the statement's "?" in order, as texts, so a value never becomes
// SQL. A statement that fails leaves the record set without a current row.
bool OpenQuery(RecordSet& records, const Text& sql, const std::vector<Text>& parameters = {});
void MoveFirst(RecordSet& records);
// True when there is no current row: past the end, for an empty or failed
// query, and for a closed record set.
bool AtEnd(const RecordSet& records);
void MoveNext(RecordSet& records);
// The current row's value of the column (name compared without regard to
// ASCII case) as text; the empty text for NULL, an unknown column or no row.
void ReadText(const RecordSet& records, std::string_view column, Text* value);
void Close(RecordSet& records);

// Carries out exactly one statement; true on success. Text after the first
// statement makes the call fail without running anything.
bool Execute(Connection& connection, const Text& sql, const std::vector<Text>& parameters = {});

// A write transaction (BEGIN IMMEDIATE) for as long as it lives: undone when
// it goes out of scope without a successful Commit, on every path. One at a
// time per connection: a second one, on another thread, waits until the first
// is committed or undone.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Whether the transaction is open: it was begun, and the engine has not
  // given it up since; false once committed. A statement that fails only
  // undoes itself, but some failures (a full disk, an I/O error) make the
  // engine give up the whole transaction: then nothing done since it began is
  // stored.
  bool Open();
  // Stores everything done since it began; false (and all of it undone) when
  // that fails or the transaction is no longer open.
  bool Commit();

 private:
  void Release();
  Connection& connection_;
  std::shared_ptr<DatabaseHandle> writing_;  // whose writer this holds, while it holds it
  bool open_ = false;
};
