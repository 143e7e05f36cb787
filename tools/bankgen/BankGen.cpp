// Builds the question bank database from its text source.
//
//   zhilan-bankgen [--lenient] questions.txt [more.txt ...] study.mdb
//
// Several sources are read in order into one table (the demo server's bank is
// the shipped bank plus its own rows); an ID may appear in only one of them.
// Each source is UTF-8: records of five "key: value" lines (ID, type, subject,
// ProblemOption, Answer, in that order) separated by empty lines; lines
// starting with "#" are comments. The database holds the table `study` with
// the texts as UTF-8. Unless --lenient is given (test fixtures that hold odd
// rows on purpose), the rows are also checked for the stored forms the program
// expects, so a typing mistake in the bank fails the build instead of showing
// a wrong answer.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One record of a source. The IDs of all sources go into one table, so the set in main is shared
// across every source.
struct Question {
  long long id = 0;
  std::string type, subject, options, answer;
  std::string source;
  // The line of the record's first key line, so every later report from Check or Write points at
  // the ID line rather than the faulty field.
  int line = 0;
};

// The order the five lines must come in; Parse picks the expected key by how many fields the
// record already holds.
const char* const kKeys[] = {"ID", "type", "subject", "ProblemOption", "Answer"};
// Ends every option, e.g. "A、x/pelox/B、y/pelox/" holds two options.
const std::string kSeparator = "/pelox/";
const std::string kComma = "\xE3\x80\x81";  // 、

// Stops the whole program at the first problem with status 1; a problem tied to no line prints as
// FILE:0.
[[noreturn]] void Fail(const std::string& file, int line, const std::string& message) {
  std::cerr << file << ":" << line << ": " << message << "\n";
  std::exit(1);
}

std::vector<Question> Parse(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file, 0, "cannot read");
  std::vector<Question> questions;
  std::vector<std::string> fields;
  int lineNo = 0, recordLine = 0;
  // Runs on each empty line and at end of file; several empty lines in a row make no empty
  // records.
  auto finish = [&] {
    if (fields.empty()) return;
    // A record of three lines followed by an empty line fails here, at its first line.
    if (fields.size() != 5) Fail(file, recordLine, "a record needs exactly five lines");
    Question q;
    q.line = recordLine;
    q.source = file;
    try {
      std::size_t used = 0;
      // The whole field must be the number: for "12a" used is 2 of 3 bytes, so the throw below
      // sends it to the same report as a non-number.
      q.id = std::stoll(fields[0], &used);
      if (used != fields[0].size()) throw std::invalid_argument("id");
    } catch (const std::exception&) {
      Fail(file, recordLine, "ID is not a number: " + fields[0]);
    }
    q.type = fields[1];
    q.subject = fields[2];
    q.options = fields[3];
    q.answer = fields[4];
    questions.push_back(q);
    fields.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      finish();
      continue;
    }
    // Comment lines inside a record are skipped without ending it, so the record starts at its
    // first non-comment line.
    if (fields.empty()) recordLine = lineNo;
    // A sixth line before the empty line fails at that line, not at the record's start.
    if (fields.size() >= 5) Fail(file, lineNo, "a record needs exactly five lines");
    const std::string key = kKeys[fields.size()];
    if (line.compare(0, key.size() + 1, key + ":") != 0)
      Fail(file, lineNo, "expected \"" + key + ":\"");
    std::string value = line.substr(key.size() + 1);
    // One space after the colon is dropped, so "ID: 42" and "ID:42" both give "42"; any further
    // spaces stay in the value.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    fields.push_back(value);
  }
  finish();
  return questions;
}

// No piece is made after a final separator, so "A、x/pelox/B、y/pelox/" gives two pieces and an
// empty text gives none; two separators in a row give an empty piece.
std::vector<std::string> SplitOptions(const std::string& options) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = options.find(kSeparator, start)) != std::string::npos;) {
    pieces.push_back(options.substr(start, at - start));
    start = at + kSeparator.size();
  }
  if (start < options.size()) pieces.push_back(options.substr(start));
  return pieces;
}

// The IDs of earlier sources are in ids, so a repeat in a later source is caught too.
void Check(const std::string& file, const std::vector<Question>& questions,
           std::set<long long>& ids) {
  for (const Question& q : questions) {
    auto fail = [&](const std::string& message) { Fail(file, q.line, message); };
    if (!ids.insert(q.id).second) fail("ID used twice");
    if (q.id < 1 || q.id > 2147483647) fail("ID out of range");
    if (q.subject.empty()) fail("empty subject");
    for (const std::string* text : {&q.subject, &q.options, &q.answer})
      if (text->find('\'') != std::string::npos || text->find('\t') != std::string::npos)
        fail("quote or tab in a text");
    const bool choice = q.type == "单选题" || q.type == "多选题" || q.type == "挑战题";
    if (!choice && q.type != "填空题") fail("unknown type " + q.type);
    if (!choice) {
      if (!q.options.empty()) fail("a fill-in question has no options");
      if (q.subject.find("____") == std::string::npos) fail("a fill-in question needs a blank");
      if (q.answer.empty()) fail("a fill-in question needs its words");
      continue;
    }
    // A text without the final separator would leave its last option unterminated.
    if (q.options.size() < kSeparator.size() ||
        q.options.compare(q.options.size() - kSeparator.size(), kSeparator.size(), kSeparator))
      fail("options must end in /pelox/");
    const auto pieces = SplitOptions(q.options);
    if (pieces.size() < 2 || pieces.size() > 6) fail("choice questions have 2 to 6 options");
    std::string letters;
    std::set<std::string> texts;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const char letter = static_cast<char>('A' + k);
      // Each piece must open with its own letter and the three-byte 、 and have text after it; "A、"
      // alone, four bytes, fails.
      if (pieces[k].compare(0, 1 + kComma.size(), std::string(1, letter) + kComma) ||
          pieces[k].size() == 1 + kComma.size())
        fail(std::string("option ") + letter + " must read \"" + letter + "、text\"");
      if (!texts.insert(pieces[k].substr(1 + kComma.size())).second)
        fail(std::string("option ") + letter + " repeats an earlier option");
      letters += letter;
    }
    if (q.answer.empty()) fail("a choice question needs its letters");
    // Holds one past the index of the previous letter, so the letters must rise: "AC" passes,
    // while "CA" fails at A (0 < 3) and "AA" fails at the second A (0 < 1).
    std::size_t last = 0;
    for (char c : q.answer) {
      const std::size_t at = letters.find(c);
      if (at == std::string::npos || (last && at < last))
        fail("answer letters must be options, in order");
      last = at + 1;
    }
    // Single-choice and challenge questions take exactly one letter; multiple-choice takes two or
    // more.
    if (q.type != "多选题" && q.answer.size() != 1)
      fail("single and challenge questions have one letter");
    if (q.type == "多选题" && q.answer.size() < 2)
      fail("multiple-choice questions have two letters or more");
  }
}

void Write(const std::string& file, const std::vector<Question>& questions) {
  // Removes any earlier output so the table is created in an empty database; every row then goes
  // in one transaction.
  std::remove(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail(file, 0, sqlite3_errmsg(db));
  auto exec = [&](const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Fail(file, 0, error);
  };
  // ID is the question number, never made up by the database; Answer and type
  // keep the 255-character limit the bank has always had.
  exec(
      "CREATE TABLE study ("
      " ID INTEGER PRIMARY KEY NOT NULL CHECK (ID BETWEEN -2147483648 AND 2147483647),"
      " subject TEXT,"
      " ProblemOption TEXT,"
      " Answer TEXT CHECK (length(Answer) <= 255),"
      " type TEXT CHECK (length(type) <= 255))");
  exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO study (ID, subject, ProblemOption, Answer, type) "
                     "VALUES (?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  for (const Question& q : questions) {
    sqlite3_bind_int64(insert, 1, q.id);
    // The strings live in questions until the step, so SQLite need not copy them; -1 takes the
    // text up to its first NUL.
    sqlite3_bind_text(insert, 2, q.subject.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, q.options.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, q.answer.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, q.type.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail(q.source, q.line, sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  exec("VACUUM");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool lenient = false;
  if (!args.empty() && args[0] == "--lenient") {
    lenient = true;
    args.erase(args.begin());
  }
  if (args.size() < 2) {
    std::cerr << "usage: zhilan-bankgen [--lenient] questions.txt [more.txt ...] study.mdb\n";
    return 2;
  }
  // The last argument is always the output; --lenient counts only as the first argument.
  const std::string output = args.back();
  args.pop_back();
  std::vector<Question> questions;
  std::set<long long> ids;
  for (const std::string& source : args) {
    auto more = Parse(source);
    // With --lenient the ID checks are skipped too; a repeated ID or one beyond the 32-bit range
    // is still refused by the table when it is written.
    if (!lenient) Check(source, more, ids);
    questions.insert(questions.end(), more.begin(), more.end());
  }
  // Every source is parsed and checked before this call, so a problem found there exits before the
  // output file is touched.
  Write(output, questions);
  std::cout << questions.size() << " questions written to " << output << "\n";
  return 0;
}
