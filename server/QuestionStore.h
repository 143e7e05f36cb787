#pragma once
// The server's view of a question bank: an SQLite file in the program's own
// schema, opened read-only, so serving it can never change it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// One question as the bank holds it; the texts are UTF-8.
struct QuestionRow {
  std::int64_t id = 0;
  std::string subject, problemOption, answer, type;
};

class QuestionStore {
 public:
  // The bank in `file`, or null with the reason in `error`: the file must
  // exist and hold the table `study`.
  static std::unique_ptr<QuestionStore> Open(const std::filesystem::path& file, std::string* error);
  ~QuestionStore();
  QuestionStore(const QuestionStore&) = delete;
  QuestionStore& operator=(const QuestionStore&) = delete;

  // The number of questions, or -1 when the bank cannot be read.
  std::int64_t Count();
  // At most `limit` questions whose ID is `firstId` or more, in ID order.
  // `complete` (when given) tells whether the bank could be read to the end
  // of them; if not, the rows are those read before it failed.
  std::vector<QuestionRow> From(std::int64_t firstId, int limit, bool* complete = nullptr);

 private:
  explicit QuestionStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};
