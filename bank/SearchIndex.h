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
#include "text/Text.h"

class Connection;
class RecordSet;

enum class SearchColumn { Subject, ProblemOption };

// Opens on `records` the rows of `study` whose `column` holds `keyword`, as
//   SELECT * FROM study WHERE <column> like '%' || keyword || '%'
// gives them: the same rows, in the table's order, the same letter-case rule.
// A keyword of three characters or more without a LIKE wildcard ("%", "_") is
// looked up in the index, which is made on first need and brought up to date
// with the table first; every other keyword, and a bank whose index cannot be
// made or trusted at the moment (read-only, locked, an update storing rows),
// reads the table whole. Runs on the window's thread and never waits for
// another thread of the program. True when the index answered.
bool OpenKeywordQuery(RecordSet& records, SearchColumn column, const Text& keyword);

// Brings the bank's index, if it has one, up to date with the table: the rows
// this program or another stored since, whatever their numbers, and a fresh
// index when rows it holds have changed. Run by the update once its rows are
// stored; waits for a search or a transaction in progress on the connection.
void CatchUpSearchIndex(Connection& connection);

// The same, once, on a worker of its own, so that the first search of a run
// finds the index up to date rather than checking it against a large table
// itself (it reads the table meanwhile). Run once the bank is connected. The
// worker is stopped and waited for when the connection closes.
void PrepareSearchIndex(Connection& connection);
