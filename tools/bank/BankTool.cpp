// zhilan-bank: makes a question bank from its reviewable text source, or adds
// the questions of such a source to a bank that exists.
//
//   zhilan-bank build [--lenient] BANK SOURCE...   a new bank of the sources
//   zhilan-bank import [--lenient] BANK SOURCE...  the sources' questions added
//   zhilan-bank check [--lenient] SOURCE...        the sources checked only
//
// A source is UTF-8: records of five "key: value" lines (ID, type, subject,
// ProblemOption, Answer, in that order) separated by empty lines; lines
// starting with "#" are comments. Several sources are read in order; an ID may
// appear once in all of them, and on import not in the bank either.
//
// Every record is checked before anything is written, and every problem is
// reported as FILE:LINE: reason, not only the first. Unless --lenient is given
// (test fixtures that hold odd rows on purpose) the rows must also have the
// stored forms the program expects, so a typing mistake fails instead of
// showing a wrong answer. A bank is changed only when all of it goes in: build
// writes a new file and puts it in place at the end, import adds every row in
// one transaction.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringDecoder>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "text/GbkCodec.h"

namespace {

const char* const kKeys[] = {"ID", "type", "subject", "ProblemOption", "Answer"};
enum Field { kId, kType, kSubject, kOptions, kAnswer, kFieldCount };
const std::string kSeparator = "/pelox/";
const std::string kComma = "\xE3\x80\x81";  // 、

struct Question {
  long long id = 0;
  std::string text[kFieldCount];  // as written, by field
  std::string source;
  int line[kFieldCount] = {};  // where each field stands
};

// Everything wrong with the sources and the bank, in the order found.
class Problems {
 public:
  void Add(const std::string& file, int line, const std::string& reason) {
    std::cerr << file;
    if (line > 0) std::cerr << ":" << line;
    std::cerr << ": " << reason << "\n";
    ++count_;
  }
  int Count() const { return count_; }

 private:
  int count_ = 0;
};

// The records of one source. A record that breaks the layout is reported and
// skipped up to the next empty line, so the records after it are still read.
std::vector<Question> Parse(const std::string& file, Problems& problems) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problems.Add(file, 0, "cannot be read");
    return {};
  }
  std::vector<Question> questions;
  Question current;
  int fields = 0;
  bool broken = false;  // the record in hand is already reported
  auto finish = [&](int lineNo) {
    if (fields > 0 && !broken) {
      if (fields != kFieldCount) {
        problems.Add(file, lineNo,
                     "the record ends after " + std::to_string(fields) + " of its five lines (" +
                         kKeys[fields] + " is missing)");
      } else {
        current.source = file;
        questions.push_back(current);
      }
    }
    current = Question();
    fields = 0;
    broken = false;
  };
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      finish(lineNo - 1);
      continue;
    }
    if (broken) continue;
    if (fields == kFieldCount) {
      problems.Add(file, lineNo, "a record has five lines; an empty line must end it");
      broken = true;
      continue;
    }
    const std::string key = kKeys[fields];
    if (line.compare(0, key.size() + 1, key + ":") != 0) {
      problems.Add(file, lineNo, "expected \"" + key + ":\"");
      broken = true;
      continue;
    }
    std::string value = line.substr(key.size() + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    current.text[fields] = value;
    current.line[fields] = lineNo;
    ++fields;
  }
  finish(lineNo);
  return questions;
}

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

// Why a text cannot be stored as it is, or empty. The program shows the bank's
// texts in GBK, so a character outside GBK would show as "?".
std::string TextProblem(const std::string& text) {
  if (text.find('\0') != std::string::npos) return "a NUL byte";
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (utf8.hasError()) return "not UTF-8";
  if (GbkToUtf8(Utf8ToGbk(text)) == text) return {};
  for (qsizetype i = 0; i < decoded.size();) {
    const char32_t c = decoded.at(i).isHighSurrogate() && i + 1 < decoded.size()
                           ? QChar::surrogateToUcs4(decoded.at(i), decoded.at(i + 1))
                           : decoded.at(i).unicode();
    const qsizetype width = c > 0xFFFF ? 2 : 1;
    const std::string one = decoded.mid(i, width).toStdString();
    if (GbkToUtf8(Utf8ToGbk(one)) != one) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return "the character " + one + " (" + code + ") is not in GBK and would show as \"?\"";
    }
    i += width;
  }
  return "a character is not in GBK";
}

// The checks every bank needs: its table takes the row as it is.
void CheckRow(Question& q, std::set<long long>& ids, Problems& problems) {
  auto fail = [&](Field field, const std::string& reason) {
    problems.Add(q.source, q.line[field], reason);
  };
  const std::string& idText = q.text[kId];
  std::size_t used = 0;
  bool number = !idText.empty() && (std::isdigit(static_cast<unsigned char>(idText[0])) ||
                                    (idText[0] == '-' && idText.size() > 1));
  try {
    if (number) q.id = std::stoll(idText, &used);
  } catch (const std::exception&) {
    number = false;
  }
  if (!number || used != idText.size()) {
    fail(kId, "ID is not a number: " + idText);
  } else if (q.id < 1 || q.id > 2147483647) {
    fail(kId, "ID " + idText + " is out of range (1 to 2147483647)");
  } else if (!ids.insert(q.id).second) {
    fail(kId, "ID " + idText + " is used twice");
  }
  for (int f = kType; f < kFieldCount; ++f) {
    if (const std::string why = TextProblem(q.text[f]); !why.empty())
      fail(static_cast<Field>(f), std::string(kKeys[f]) + ": " + why);
  }
  // The table's limit for the two short columns, in characters.
  for (Field f : {kType, kAnswer}) {
    const QString text = QString::fromUtf8(q.text[f]);
    if (text.size() > 255) fail(f, std::string(kKeys[f]) + " is longer than 255 characters");
  }
}

// The stored forms the program expects of a question.
void CheckForms(const Question& q, Problems& problems) {
  auto fail = [&](Field field, const std::string& reason) {
    problems.Add(q.source, q.line[field], reason);
  };
  const std::string& type = q.text[kType];
  const std::string& subject = q.text[kSubject];
  const std::string& options = q.text[kOptions];
  const std::string& answer = q.text[kAnswer];
  if (subject.empty()) fail(kSubject, "empty subject");
  for (Field f : {kSubject, kOptions, kAnswer})
    if (q.text[f].find('\'') != std::string::npos || q.text[f].find('\t') != std::string::npos)
      fail(f, std::string("a quote or a tab in ") + kKeys[f]);
  const bool choice = type == "单选题" || type == "多选题" || type == "挑战题";
  if (!choice && type != "填空题") {
    fail(kType, "unknown type " + type + " (单选题, 多选题, 填空题 or 挑战题)");
    return;
  }
  if (!choice) {
    if (!options.empty()) fail(kOptions, "a fill-in question has no options");
    if (subject.find("____") == std::string::npos)
      fail(kSubject, "a fill-in question needs a blank (____)");
    if (answer.empty()) fail(kAnswer, "a fill-in question needs its words");
    return;
  }
  if (options.size() < kSeparator.size() ||
      options.compare(options.size() - kSeparator.size(), kSeparator.size(), kSeparator)) {
    fail(kOptions, "options must end in /pelox/");
    return;
  }
  const auto pieces = SplitOptions(options);
  if (pieces.size() < 2 || pieces.size() > 6) {
    fail(kOptions, "a choice question has 2 to 6 options");
    return;
  }
  std::string letters;
  std::set<std::string> texts;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const char letter = static_cast<char>('A' + k);
    if (pieces[k].compare(0, 1 + kComma.size(), std::string(1, letter) + kComma) ||
        pieces[k].size() == 1 + kComma.size()) {
      fail(kOptions, std::string("option ") + letter + " must read \"" + letter + "、text\"");
      return;
    }
    if (!texts.insert(pieces[k].substr(1 + kComma.size())).second)
      fail(kOptions, std::string("option ") + letter + " repeats an earlier option");
    letters += letter;
  }
  if (answer.empty()) {
    fail(kAnswer, "a choice question needs its letters");
    return;
  }
  std::size_t last = 0;
  for (char c : answer) {
    const std::size_t at = letters.find(c);
    if (at == std::string::npos || (last && at < last)) {
      fail(kAnswer, "the answer's letters must be options, in order (" + letters + ")");
      return;
    }
    last = at + 1;
  }
  if (type != "多选题" && answer.size() != 1)
    fail(kAnswer, "a single-choice or challenge question has one letter");
  if (type == "多选题" && answer.size() < 2)
    fail(kAnswer, "a multiple-choice question has two letters or more");
}

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

bool Exec(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// ID is the question number, never made up by the database; Answer and type
// keep the 255-character limit the bank has always had.
const char* const kCreateTable =
    "CREATE TABLE study ("
    " ID INTEGER PRIMARY KEY NOT NULL CHECK (ID BETWEEN -2147483648 AND 2147483647),"
    " subject TEXT,"
    " ProblemOption TEXT,"
    " Answer TEXT CHECK (length(Answer) <= 255),"
    " type TEXT CHECK (length(type) <= 255))";

// Inserts the questions inside the caller's transaction; false with the
// problem reported at the row that failed.
bool Insert(sqlite3* db, const std::vector<Question>& questions, Problems& problems) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO study (ID, subject, ProblemOption, Answer, type) "
                         "VALUES (?, ?, ?, ?, ?)",
                         -1, &insert, nullptr) != SQLITE_OK) {
    problems.Add("zhilan-bank", 0, sqlite3_errmsg(db));
    return false;
  }
  bool ok = true;
  for (const Question& q : questions) {
    auto bind = [&](int column, Field field) {
      sqlite3_bind_text(insert, column, q.text[field].data(),
                        static_cast<int>(q.text[field].size()), SQLITE_STATIC);
    };
    sqlite3_bind_int64(insert, 1, q.id);
    bind(2, kSubject);
    bind(3, kOptions);
    bind(4, kAnswer);
    bind(5, kType);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      problems.Add(q.source, q.line[kId], sqlite3_errmsg(db));
      ok = false;
      break;
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return ok;
}

// A new bank of the questions, put in place of BANK only once it is whole.
int Build(const std::string& bank, const std::vector<Question>& questions, Problems& problems) {
  std::string temporary = bank + ".new-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    problems.Add(bank, 0, "cannot write a new file beside it");
    return 1;
  }
  // Readable by all, as a file made the ordinary way would be: a server run
  // under a user of its own reads it.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open(temporary.c_str(), &raw);
  Database db(raw);
  std::string error;
  const bool ok = opened == SQLITE_OK && Exec(db.get(), kCreateTable, &error) &&
                  Exec(db.get(), "BEGIN", &error) && Insert(db.get(), questions, problems) &&
                  Exec(db.get(), "COMMIT", &error) && Exec(db.get(), "VACUUM", &error);
  if (opened != SQLITE_OK) error = sqlite3_errmsg(db.get());
  db.reset();
  std::error_code renamed;
  if (ok) std::filesystem::rename(temporary, bank, renamed);
  if (!ok || renamed) {
    if (!error.empty()) problems.Add(bank, 0, error);
    if (renamed) problems.Add(bank, 0, "cannot be replaced: " + renamed.message());
    std::filesystem::remove(temporary, renamed);
    return 1;
  }
  std::cout << questions.size() << " questions written to " << bank << "\n";
  return 0;
}

// The questions added to BANK in one transaction, or nothing at all: nothing
// when the sources had problems before, or the bank holds one of their IDs.
int Import(const std::string& bank, const std::vector<Question>& questions, Problems& problems) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(bank.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Database db(raw);
  if (opened != SQLITE_OK) {
    problems.Add(bank, 0,
                 std::string("cannot be opened: ") + sqlite3_errmsg(db.get()) +
                     " (zhilan-bank build makes a new bank)");
    return 1;
  }
  // Another program may be writing the bank; wait for it a little.
  sqlite3_busy_timeout(db.get(), 5000);
  std::string error;
  sqlite3_stmt* probe = nullptr;
  const bool isBank =
      sqlite3_prepare_v2(db.get(), "SELECT ID, subject, ProblemOption, Answer, type FROM study", -1,
                         &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (!isBank) {
    problems.Add(bank, 0,
                 std::string("is not a question bank (a table study with ID, subject, "
                             "ProblemOption, Answer and type): ") +
                     sqlite3_errmsg(db.get()));
    return 1;
  }
  if (!Exec(db.get(), "BEGIN IMMEDIATE", &error)) {
    problems.Add(bank, 0, "cannot be written: " + error);
    return 1;
  }
  // The bank's own questions, looked at inside the transaction so none can
  // come in between.
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT 1 FROM study WHERE ID = ?", -1, &find, nullptr);
  for (const Question& q : questions) {
    sqlite3_bind_int64(find, 1, q.id);
    if (sqlite3_step(find) == SQLITE_ROW)
      problems.Add(q.source, q.line[kId], "ID " + std::to_string(q.id) + " is already in " + bank);
    sqlite3_reset(find);
  }
  sqlite3_finalize(find);
  if (problems.Count() == 0 && Insert(db.get(), questions, problems) &&
      Exec(db.get(), "COMMIT", &error)) {
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM study", -1, &count, nullptr);
    const long long total = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    std::cout << questions.size() << " questions added to " << bank << ", which now holds " << total
              << "\n";
    return 0;
  }
  if (!error.empty()) problems.Add(bank, 0, error);
  Exec(db.get(), "ROLLBACK", &error);
  return 1;
}

int Usage() {
  std::cerr << "usage: zhilan-bank build [--lenient] BANK SOURCE...\n"
               "       zhilan-bank import [--lenient] BANK SOURCE...\n"
               "       zhilan-bank check [--lenient] SOURCE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  if (args[0] == "--help" || args[0] == "-h") {
    Usage();
    return 0;
  }
  const std::string mode = args[0];
  args.erase(args.begin());
  if (mode != "build" && mode != "import" && mode != "check") return Usage();
  bool lenient = false;
  if (!args.empty() && args[0] == "--lenient") {
    lenient = true;
    args.erase(args.begin());
  }
  std::string bank;
  if (mode != "check") {
    if (args.empty()) return Usage();
    bank = args[0];
    args.erase(args.begin());
  }
  if (args.empty()) return Usage();

  Problems problems;
  std::vector<Question> questions;
  std::set<long long> ids;
  for (const std::string& source : args) {
    for (Question& q : Parse(source, problems)) {
      CheckRow(q, ids, problems);
      if (!lenient) CheckForms(q, problems);
      questions.push_back(std::move(q));
    }
  }
  int result = 0;
  // An import looks for questions the bank holds already even when a source
  // has problems, so that all of them are told at once.
  if (mode == "import") result = Import(bank, questions, problems);
  if (problems.Count() == 0) {
    if (mode == "build") result = Build(bank, questions, problems);
    if (mode == "check") std::cout << questions.size() << " questions checked\n";
  }
  if (problems.Count() > 0) {
    std::cerr << "zhilan-bank: " << problems.Count()
              << (problems.Count() == 1 ? " problem" : " problems");
    if (!bank.empty()) std::cerr << "; " << bank << " is unchanged";
    std::cerr << "\n";
    return 1;
  }
  return result;
}
