#pragma once
// The SQLite connection behind a Connection, for the files of bank/ that need
// more of SQLite than the component's operations give (the search index).
// Internal to bank/: the public headers keep sqlite3.h out.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "bank/Database.h"
#include "bank/SqliteCalls.h"

struct SearchIndexState;  // bank/SearchIndex.cpp

struct DatabaseHandle {
  // Members are destroyed from the last up: whatever holds statements is
  // declared after the database, so they are finalized before it closes.
  SqliteDb db;

  // Statements Execute has prepared, by their text, ready to run again: an
  // update runs the same insert thousands of times, and preparing it anew each
  // time costs more than the insert. A statement is taken out while it runs.
  std::mutex preparedMutex;
  std::map<Text, Statement> prepared;
  static constexpr std::size_t kPreparedKept = 8;

  // Held for as long as a write transaction is open on the connection. The
  // connection serialises single calls, but a transaction is the
  // connection's, not the caller's: a second writer on another thread would
  // find its BEGIN refused, or its statements inside the first one's
  // transaction.
  std::mutex writer;

  // What the search index knows of this connection, made on first use.
  std::mutex searchIndexMade;
  std::shared_ptr<SearchIndexState> searchIndex;
};

struct DatabaseAccess {
  // The handle behind an open connection or a bound record set; null for none.
  static DatabaseHandle* Of(const Connection& connection);
  static DatabaseHandle* Of(const RecordSet& records);
  // The record set's rows become those of `statement`, which has been stepped
  // once: `hasRow` tells whether that step gave a row.
  static void Open(RecordSet& records, Statement statement, bool hasRow);
};
