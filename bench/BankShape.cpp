/*
 * Reads a source bank and writes benchmark banks from it. FromBank loads the table definition, the
 * rows in ID order and every Han character of their subjects, options and answers. Generate picks
 * a source row and Perturb swaps characters in it, both driven by one SplitMix64 state seeded from
 * k alone. WriteBank and WriteGeneratedBank hand rows through one callback to WriteRows, which
 * builds the file under a ".part" name and renames it only after the commit.
 */
#include "bench/BankShape.h"

#include <sqlite3.h>

#include <QChar>
#include <QList>
#include <QString>
#include <cstdio>
#include <functional>

namespace bench {

namespace {

// SplitMix64: small, fast and fully specified, so the banks are the same on
// every machine and with every standard library.
std::uint64_t Next(std::uint64_t& state) {
  // The state moves on by a fixed step each call, so the same starting state always gives the same
  // sequence of draws.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string Column(sqlite3_stmt* statement, int column) {
  // Copied at once: the text pointer holds only until the statement steps or is finalized. NULL
  // gives an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

// Only Han characters are collected or swapped; digits, letters and punctuation keep their place.
bool IsChinese(char32_t c) { return QChar::script(c) == QChar::Script_Han; }

void Complain(const std::filesystem::path& file, sqlite3* db) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), db ? sqlite3_errmsg(db) : "cannot open");
}

// Writes the rows that `next` hands out (until it answers false) into a new
// bank at `file`.
bool WriteRows(const std::filesystem::path& file, const std::string& tableSql,
               const std::function<bool(Question&)>& next) {
  std::filesystem::path temporary = file;
  temporary += ".part";
  std::error_code error;
  // A ".part" left by an earlier broken run is removed first, so the bank is built in a new file.
  std::filesystem::remove(temporary, error);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(temporary.c_str(), &db) == SQLITE_OK;
  // Nothing here needs to survive a crash until the rename: the journal
  // would only slow the writing of a million rows.
  ok = ok && sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
                          nullptr) == SQLITE_OK;
  ok = ok && sqlite3_exec(db, tableSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO study (ID, subject, ProblemOption, Answer, type)"
                                " VALUES (?, ?, ?, ?, ?)",
                                -1, &insert, nullptr) == SQLITE_OK;
  Question q;
  while (ok && next(q)) {
    sqlite3_bind_int64(insert, 1, q.id);
    // SQLITE_STATIC binds q's buffers without a copy; next refills q only after the step and the
    // reset.
    sqlite3_bind_text(insert, 2, q.subject.data(), static_cast<int>(q.subject.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, q.problemOption.data(), static_cast<int>(q.problemOption.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, q.answer.data(), static_cast<int>(q.answer.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, q.type.data(), static_cast<int>(q.type.size()), SQLITE_STATIC);
    // A failed step ends the loop. Ok is then false, so the commit is skipped and the ".part" is
    // removed.
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  // When the prepare failed, insert is null and finalizing it does nothing.
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) Complain(temporary, db);
  sqlite3_close(db);
  if (ok) {
    // Rename runs only once the whole bank is committed. A failed rename counts as failure, and
    // the ".part" is then removed.
    std::filesystem::rename(temporary, file, error);
    ok = !error;
    if (!ok) std::fprintf(stderr, "%s: %s\n", file.c_str(), error.message().c_str());
  }
  if (!ok) std::filesystem::remove(temporary, error);
  return ok;
}

}  // namespace

BankShape BankShape::FromBank(const std::filesystem::path& bank) {
  BankShape shape;
  sqlite3* db = nullptr;
  // Read only, so a missing bank is not created. The handle a failed open gives is still closed.
  if (sqlite3_open_v2(bank.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    Complain(bank, db);
    sqlite3_close(db);
    return shape;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'study'",
                         -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    shape.tableSql_ = Column(statement, 0);
  sqlite3_finalize(statement);
  statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT ID, subject, ProblemOption, Answer, type FROM study ORDER BY ID",
                         -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      shape.sources_.push_back({sqlite3_column_int64(statement, 0), Column(statement, 1),
                                Column(statement, 2), Column(statement, 3), Column(statement, 4)});
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  // Without a study table there are no sources, so Empty() is true even if rows were read.
  if (shape.tableSql_.empty()) shape.sources_.clear();

  // The type column feeds no characters and is never perturbed.
  for (const Question& q : shape.sources_) {
    for (const std::string* text : {&q.subject, &q.problemOption, &q.answer}) {
      for (char32_t c : QString::fromStdString(*text).toUcs4())
        if (IsChinese(c)) shape.characters_.push_back(c);
    }
  }
  // With no Han characters Perturb would take a draw modulo zero, so the shape is made empty
  // instead.
  if (shape.characters_.empty()) shape.sources_.clear();
  return shape;
}

std::string BankShape::Perturb(const std::string& text, std::uint64_t& state) const {
  QList<uint> characters = QString::fromStdString(text).toUcs4();
  for (uint& c : characters) {
    // Each Han character is swapped on one chance in two, the low bit of one draw. A swap takes a
    // second draw, so how far the state moves depends on the text.
    if (!IsChinese(c) || (Next(state) & 1) == 0) continue;
    // Repeats in characters_ make frequent source characters as frequent in the output.
    c = characters_[Next(state) % characters_.size()];
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                           characters.size())
      .toStdString();
}

Question BankShape::Generate(std::uint64_t k, std::int64_t id) const {
  // Seeded from k alone, so question k is the same whatever other questions are generated, or in
  // what order.
  std::uint64_t state = k * 0xD1B54A32D192ED03ULL + 0x5A4B3C2D1E0F1234ULL;
  // The first draw picks the row. The same state then runs through subject, option and answer, so
  // this order fixes the bank's contents.
  const Question& source = sources_[Next(state) % sources_.size()];
  Question q;
  q.id = id;
  q.type = source.type;
  q.subject = Perturb(source.subject, state);
  q.problemOption = Perturb(source.problemOption, state);
  // The letters of a choice answer stay; the words of a fill-in answer change
  // like the question around them.
  q.answer = Perturb(source.answer, state);
  return q;
}

bool WriteBank(const std::filesystem::path& file, const BankShape& shape,
               const std::vector<Question>& rows) {
  std::size_t i = 0;
  return WriteRows(file, shape.TableDefinition(), [&](Question& q) {
    // Answers false once every row was handed out; empty rows give a bank with the table alone.
    if (i == rows.size()) return false;
    q = rows[i++];
    return true;
  });
}

bool WriteGeneratedBank(const std::filesystem::path& file, const BankShape& shape,
                        std::int64_t rows) {
  std::int64_t id = 0;
  return WriteRows(file, shape.TableDefinition(), [&](Question& q) {
    // Row n is Generate(n-1, n): IDs run from 1 while k runs from 0, and rows of 0 gives only the
    // table.
    if (id == rows) return false;
    ++id;
    q = shape.Generate(static_cast<std::uint64_t>(id - 1), id);
    return true;
  });
}

std::int64_t CountRows(const std::filesystem::path& bank) {
  sqlite3* db = nullptr;
  // Stays -1 when the open, the prepare or the step fails, a bank without study for one. The
  // finalize and close below run either way, null handles included.
  std::int64_t count = -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(bank.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM study", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    count = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

}  // namespace bench
