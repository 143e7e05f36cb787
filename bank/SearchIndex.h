#pragma once
// The keyword searches through a trigram index of the question and option
// texts, kept in the bank beside `study`, with exactly the rows and the order
// that reading the whole table with LIKE gives.
//
// The index (`study_fts`, an FTS5 table that holds no copy of the texts, and
// `study_fts_state`, what it was made from) leaves `study` as it is: no
// trigger, no column, so any other program may read and write the table as
// before, and an SQLite without FTS5 still reads the bank. Rows another
// program adds or changes are found by the check each search makes before it
// trusts the index: the index gives only candidates, which the scan's own LIKE
// then decides on.
#include <atomic>
#include <functional>

#include "text/Text.h"

class Connection;
class RecordSet;

enum class SearchColumn { Subject, ProblemOption };

// Opens on `records` the rows of `study` whose `column` holds `keyword`, as
//   SELECT * FROM study WHERE <column> like '%' || keyword || '%'
// gives them: the same rows, in the table's order, the same letter-case rule.
// A keyword of three characters or more without a LIKE wildcard ("%", "_") is
// looked up in the index once it is up to date with the table; every other
// keyword reads the table whole, and so does every search while the index
// cannot answer: none yet, a large catch-up or its making anew under way on
// the index's worker (which the search starts: the index is made on first
// need), a bank that cannot be written, a lock held, an update storing rows.
// A search itself adds at most a thousand rows to the index, and never makes
// it. Runs on the window's thread and never waits for another thread of the
// program. True when the index answered.
bool OpenKeywordQuery(RecordSet& records, SearchColumn column, const Text& keyword);

// Brings the bank's index, if it has one, up to date with the table: the rows
// this program or another stored since, whatever their numbers (a few
// thousand here, more on the index's worker), and a fresh index (on the
// worker) when rows it holds have changed. Run by the update once its rows
// are stored; waits for a search or a transaction in progress on the
// connection.
void CatchUpSearchIndex(Connection& connection);

// The same, on the index's worker, so that the first search of a run finds
// the index up to date rather than checking it against a large table itself
// (it reads the table meanwhile); a bank without an index is left without.
// Run once the bank is connected.
//
// The worker makes the index or catches it up on a connection of its own, in
// short transactions, so that the window's reads wait for a commit at most.
// One at a time per connection; it is stopped between two of its
// transactions and waited for when the connection closes.
void PrepareSearchIndex(Connection& connection);

// Waits until the index's worker, if one is at work, has ended. The program
// never does; the tests and the benchmarks do, to see the index it made.
void WaitForSearchIndex(Connection& connection);

// For the tests: called on the index's worker with each of its transactions
// that adds rows still open (the rows added, the record of what the index
// holds written), with its number in this worker's run from 1 and the flag
// that tells the worker to stop. Empty, as it starts: nothing is called.
using SearchIndexChunkHook = std::function<void(int chunk, const std::atomic<bool>& stopping)>;
void SetSearchIndexChunkHook(SearchIndexChunkHook hook);
