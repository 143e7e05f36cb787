#pragma once
// Question banks of any size in the shipped bank's shape, for the benchmarks.
// A generated question is a question of the source bank with about half of its
// Chinese characters swapped for characters drawn from the source's own
// character mix: types, option counts, answers, lengths, punctuation and
// character frequencies stay those of the source, while the texts differ from
// row to row. Question k depends on k and the source alone, so every machine
// builds the same banks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// One row of the table `study`, texts in UTF-8.
struct Question {
  std::int64_t id = 0;
  std::string subject, problemOption, answer, type;
};

class BankShape {
 public:
  // Reads the rows and the table definition of a question bank. Empty when
  // the file cannot be read or holds no question.
  static BankShape FromBank(const std::filesystem::path& bank);

  bool Empty() const { return sources_.empty(); }
  const std::string& TableDefinition() const { return tableSql_; }
  const std::vector<Question>& Sources() const { return sources_; }

  // The k-th generated question (k from 0), numbered `id`.
  Question Generate(std::uint64_t k, std::int64_t id) const;

 private:
  std::string Perturb(const std::string& text, std::uint64_t& state) const;

  std::string tableSql_;
  std::vector<Question> sources_;
  std::vector<char32_t> characters_;  // every Chinese character of the source, repeats kept
};

// Creates `file` anew with the table of `shape` and the rows, in one
// transaction; written beside the name and renamed, so a broken run leaves no
// half bank. False, with the reason on standard error, on failure.
bool WriteBank(const std::filesystem::path& file, const BankShape& shape,
               const std::vector<Question>& rows);

// Creates `file` with `rows` generated questions numbered 1 to `rows`.
bool WriteGeneratedBank(const std::filesystem::path& file, const BankShape& shape,
                        std::int64_t rows);

// The number of rows of the table `study`, or -1.
std::int64_t CountRows(const std::filesystem::path& bank);

}  // namespace bench
