#pragma once
// The index the forgiving search looks questions up by: for every pair of
// neighbouring characters of the questions' normal forms (bank/Likeness.h),
// the questions that hold it. It lives in study.mdb beside `study`, in tables
// of its own, so `study` keeps its columns and rows for other tools, and
// another program that adds rows to `study` (it knows nothing of the index)
// loses nothing: the index catches up with rows it has not seen.
//
//   forgiving_pairs(pair INTEGER PRIMARY KEY, questions BLOB)
//     the questions holding the pair: their number, the last ID, then the IDs
//     in ascending order, each as its distance from the one before
//   forgiving_state(rules, questions, last_id)
//     one row: the version of the rules the index was made by, how many
//     questions it holds and the highest ID among them
//
// Every call opens a connection of its own on the file, so the index is
// written in transactions of its own, never inside another's, and SQLite's
// locks keep it apart from the update's inserts and from other programs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "text/Text.h"

class Connection;

namespace forgiving {

// How long a call waits for a bank another connection is writing to.
inline constexpr std::chrono::milliseconds kWaitOnWindow{250};
inline constexpr std::chrono::milliseconds kWaitOnWorker{5000};

// The IDs of the questions holding one pair.
struct Holders {
  std::int64_t count = 0;
  std::vector<std::int64_t> ids;  // ascending
};

// What the index holds, wherever it was read from.
class PairSource {
 public:
  virtual ~PairSource() = default;
  // The number of questions the index was made of.
  virtual std::int64_t Questions() const = 0;
  // The questions holding `pair` (none when no question holds it).
  virtual Holders Find(std::uint32_t pair) = 0;
};

// One question's row as the search shows it, texts in GBK.
struct Row {
  std::int64_t id = 0;
  Text subject, problemOption, answer, type;
};

// An open question bank with its index, for one search.
class IndexedBank {
 public:
  ~IndexedBank();
  IndexedBank(const IndexedBank&) = delete;
  IndexedBank& operator=(const IndexedBank&) = delete;

  // The bank at `file`, its index caught up first. When the index cannot be
  // written (a read-only or locked bank) and none is there, one is made in
  // memory for this search. Null when the bank cannot be read at all.
  static std::unique_ptr<IndexedBank> Open(const std::filesystem::path& file,
                                           std::chrono::milliseconds wait);

  PairSource& Pairs() { return *pairs_; }
  // The row of the question with this ID; false when there is none.
  bool ReadRow(std::int64_t id, Row& row);

 private:
  struct Handles;
  IndexedBank();
  std::unique_ptr<Handles> handles_;
  std::unique_ptr<PairSource> pairs_;
};

// Brings the index of the bank at `file` up to date: made anew when it is
// missing, made by other rules or no longer matches the table's row count
// (rows another program took out or added below the highest ID); otherwise the
// rows above the highest ID it holds are added. False when it could not be
// written (it is then left as it was).
bool CatchUp(const std::filesystem::path& file, std::chrono::milliseconds wait);

// CatchUp for the bank a connection is open on, from the update's worker once
// its rows are stored.
bool CatchUp(const Connection& bank);

}  // namespace forgiving
