// The question bank the program carries and the demo server's bank: their
// committed text sources obey the stored forms row by row, over every row, and
// the banks the build makes hold exactly those rows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Program.h"
#include "bank/Database.h"
#include "bank/EmbeddedBank.h"
#include "bank/StartPage.h"
#include "support/Gbk.h"
#include "support/MemoryControls.h"
#include "support/TempDir.h"

namespace {

// One question as both the text sources and the built banks hold it; the defaulted == compares all
// five fields, so a bank row and a source row compare directly.
struct Row {
  long long id = 0;
  std::string type, subject, options, answer;
  bool operator==(const Row&) const = default;
};

// Lets gtest failure messages print a whole row, with options and answer set off by " | ".
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.id << " " << row.type << " " << row.subject << " | " << row.options << " | "
             << row.answer;
}

// Both directories come from build definitions, so the test reads the same sources and outputs the
// build used.
const std::filesystem::path kSources = ZHILAN_BANK_SOURCES;
const std::filesystem::path kBuilt = ZHILAN_BUILT_BANKS;
// Ends every option, e.g. "A、甲/pelox/B、乙/pelox/" holds two options.
const std::string kSeparator = "/pelox/";
const std::string kComma = "、";

// The records of a source: five "key: value" lines each, empty lines between,
// "#" lines are comments. A record that breaks the layout fails the test.
std::vector<Row> ReadSource(const std::filesystem::path& file) {
  // Binary mode keeps a trailing CR in each line, so the CR check below sees it instead of having
  // it stripped.
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  // The key a line must carry is keys[number of fields already read], so the five lines must come
  // in this order.
  static const char* const keys[] = {"ID", "type", "subject", "ProblemOption", "Answer"};
  std::vector<Row> rows;
  std::vector<std::string> fields;
  int lineNo = 0;
  // Closes a record: nothing happens if no field was read (as with repeated blank lines); a record
  // with fewer than five fields is reported and dropped.
  auto finish = [&] {
    if (fields.empty()) return;
    EXPECT_EQ(fields.size(), 5u) << file << " record ending at line " << lineNo;
    if (fields.size() == 5) {
      Row row;
      row.id = std::stoll(fields[0]);
      // The round trip rejects IDs that parse but are written differently, e.g. "007" parses to 7
      // but prints as "7".
      EXPECT_EQ(std::to_string(row.id), fields[0]) << file << ":" << lineNo;
      row.type = fields[1], row.subject = fields[2], row.options = fields[3];
      row.answer = fields[4];
      rows.push_back(row);
    }
    fields.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    EXPECT_TRUE(line.empty() || line.back() != '\r') << file << ":" << lineNo << " ends in CR";
    if (line.empty()) {
      finish();
      continue;
    }
    // Comment lines are skipped even inside a record and do not count as one of its five lines.
    if (line[0] == '#') continue;
    // A sixth line is reported and ignored; the record still finishes with its first five fields.
    if (fields.size() >= 5) {
      ADD_FAILURE() << file << ":" << lineNo << " a sixth line in a record";
      continue;
    }
    const std::string key = std::string(keys[fields.size()]) + ":";
    if (line.compare(0, key.size(), key) != 0) {
      ADD_FAILURE() << file << ":" << lineNo << " expected " << key;
      // An empty field is pushed so that later lines are matched against the keys that follow, not
      // against this one again.
      fields.push_back("");
      continue;
    }
    std::string value = line.substr(key.size());
    // At most one space after the colon is dropped: "ID: 12" and "ID:12" both give "12".
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    fields.push_back(value);
  }
  // Flushes the last record when the file does not end in a blank line.
  finish();
  return rows;
}

// Splits on the separator; a final separator leaves no empty last piece, while text after the last
// separator becomes a piece of its own, e.g. "A、甲/pelox/B、乙" gives two pieces.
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

// Every rule a shipped row keeps; the messages name the rule.
std::vector<std::string> Faults(const Row& row) {
  std::vector<std::string> faults;
  // Records the rule text when a condition fails, so one row can collect several faults.
  auto check = [&](bool ok, const char* rule) {
    if (!ok) faults.push_back(rule);
  };
  for (const std::string* text : {&row.subject, &row.options, &row.answer}) {
    // A text passes only if converting it to GBK and back gives it unchanged.
    check(GbkToUtf8(Utf8ToGbk(*text)) == *text, "every character has a GBK form");
    check(text->find_first_of("'\t\r\n") == std::string::npos, "no quote, tab or line break");
  }
  check(!row.subject.empty(), "a subject");
  // Blanks are runs of exactly four underscores.
  for (std::size_t at = 0; (at = row.subject.find('_', at)) != std::string::npos;) {
    const std::size_t end = row.subject.find_first_not_of('_', at);
    check((end == std::string::npos ? row.subject.size() : end) - at == 4, "blanks are ____");
    if (end == std::string::npos) break;
    at = end;
  }
  // Fill-in rows are checked only by these rules and return before the option rules.
  if (row.type == "填空题") {
    check(row.options.empty(), "a fill-in question has no options");
    check(row.subject.find("____") != std::string::npos, "a fill-in question has a blank");
    check(!row.answer.empty(), "a fill-in question has its words");
    check(row.answer.find('_') == std::string::npos, "the words are no blank");
    return faults;
  }
  // Inclusive minimum and maximum option counts per type, e.g. a 挑战题 needs three or four options.
  const std::map<std::string, std::pair<std::size_t, std::size_t>> counts = {
      {"单选题", {2, 4}}, {"多选题", {2, 6}}, {"挑战题", {3, 4}}};
  const auto range = counts.find(row.type);
  // Any other type skips the option rules, since no option count is defined for it.
  if (range == counts.end()) {
    faults.push_back("one of the four types");
    return faults;
  }
  // The options must be longer than the separator alone and end with it.
  check(row.options.size() > kSeparator.size() &&
            row.options.compare(row.options.size() - kSeparator.size(), kSeparator.size(),
                                kSeparator) == 0,
        "options end in the separator");
  const auto pieces = SplitOptions(row.options);
  check(pieces.size() >= range->second.first && pieces.size() <= range->second.second,
        "the number of options suits the type");
  std::string letters;
  std::set<std::string> texts;
  // k stops at 6, so letters run from A to at most F; more pieces than that already fail the count
  // rule.
  for (std::size_t k = 0; k < pieces.size() && k < 6; ++k) {
    const std::string prefix = std::string(1, static_cast<char>('A' + k)) + kComma;
    check(pieces[k].compare(0, prefix.size(), prefix) == 0,
          "options read A、 B、 C、 ... in order");
    // min keeps substr from throwing on a piece shorter than its prefix.
    const std::string text = pieces[k].substr(std::min(prefix.size(), pieces[k].size()));
    check(!text.empty(), "an option has a text");
    check(texts.insert(text).second, "no two options alike");
    letters += static_cast<char>('A' + k);
  }
  // last is one past the previous answer letter's position, so each letter must come strictly
  // later. For letters "ABC", "AC" gives A at 0 (1>0, last=1) and then C at 2 (3>1), which passes;
  // in "AA" the second A gives 1>1, which fails.
  std::size_t last = 0;
  for (char c : row.answer) {
    const std::size_t at = letters.find(c);
    check(at != std::string::npos && at + 1 > last, "answer letters are options, in order");
    if (at != std::string::npos) last = at + 1;
  }
  // A multiple choice needs at least two letters and fewer letters than options.
  if (row.type == "多选题")
    check(row.answer.size() >= 2 && row.answer.size() < pieces.size(),
          "a multiple choice has two right options or more, not all");
  else
    check(row.answer.size() == 1, "single and challenge questions have one letter");
  return faults;
}

// The rows of a bank file, in ID order, read as the program reads them.
std::vector<Row> ReadBank(const std::filesystem::path& file) {
  // Reads through the program's own database layer, so rows compare as the program sees them.
  Connection connection;
  RecordSet records;
  std::vector<Row> rows;
  EXPECT_TRUE(Connect(connection, file)) << file;
  EXPECT_TRUE(BindRecordSet(records, connection));
  EXPECT_TRUE(OpenQuery(records, "SELECT * FROM study ORDER BY ID"));
  for (MoveFirst(records); !AtEnd(records); MoveNext(records)) {
    Text id, type, subject, options, answer;
    ReadText(records, "ID", &id);
    ReadText(records, "type", &type);
    ReadText(records, "subject", &subject);
    ReadText(records, "ProblemOption", &options);
    ReadText(records, "Answer", &answer);
    rows.push_back({std::stoll(id), U(type), U(subject), U(options), U(answer)});
  }
  Close(records);
  return rows;
}

class ShippedBankTest : public ::testing::Test {
 protected:
  // Both sources are read once per suite into heap vectors shared by every test, and freed in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    shipped_ = new std::vector<Row>(ReadSource(kSources / "questions.txt"));
    extra_ = new std::vector<Row>(ReadSource(kSources / "demo-extra.txt"));
  }
  static void TearDownTestSuite() {
    delete shipped_;
    delete extra_;
  }
  static std::vector<Row>* shipped_;
  static std::vector<Row>* extra_;
};
std::vector<Row>* ShippedBankTest::shipped_ = nullptr;
std::vector<Row>* ShippedBankTest::extra_ = nullptr;

TEST_F(ShippedBankTest, ThousandsOfQuestionsOfTheFourTypesNumberedInOrder) {
  const std::vector<Row>& rows = *shipped_;
  // These counts are floors, so adding questions keeps the test passing.
  ASSERT_GE(rows.size(), 4000u);
  std::map<std::string, int> types;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // IDs must run 1, 2, 3... in file order, with no gaps or repeats.
    EXPECT_EQ(rows[i].id, static_cast<long long>(i + 1));
    ++types[rows[i].type];
  }
  EXPECT_EQ(types.size(), 4u);
  EXPECT_GE(types["单选题"], 1500);
  EXPECT_GE(types["多选题"], 900);
  EXPECT_GE(types["填空题"], 1600);
  EXPECT_GE(types["挑战题"], 15);

  // The demo server's further rows take the following numbers.
  ASSERT_GE(extra_->size(), 500u);
  // The demo rows continue the numbering, starting at the shipped row count plus one.
  for (std::size_t i = 0; i < extra_->size(); ++i)
    EXPECT_EQ((*extra_)[i].id, static_cast<long long>(rows.size() + i + 1));
}

TEST_F(ShippedBankTest, EveryRowIsWellFormedAndAskedOnce) {
  std::set<std::string> subjects;
  int bad = 0;
  // One subject set spans both sources, so a question repeated across the two files also fails.
  for (const std::vector<Row>* rows : {shipped_, extra_}) {
    for (const Row& row : *rows) {
      const auto faults = Faults(row);
      for (const std::string& fault : faults) ADD_FAILURE() << fault << ": " << row;
      // bad counts rows, not faults, so a row breaking three rules adds one.
      bad += !faults.empty();
      if (!subjects.insert(row.subject).second) {
        ADD_FAILURE() << "the same question twice: " << row;
        ++bad;
      }
      // FAIL returns from the test, bounding the output when a source is badly broken.
      if (bad > 20) FAIL() << "giving up after 20 bad rows";
    }
  }
  // The sizes match only if no subject was seen twice.
  EXPECT_EQ(subjects.size(), shipped_->size() + extra_->size());
}

// The rule check itself finds each kind of broken row.
TEST_F(ShippedBankTest, TheRowRulesCatchBrokenRows) {
  // Two rows that pass; each case below breaks one rule of a passing row.
  const Row good = {1, "多选题", "下列诗句中，出自李白的有？",
                    "A、床前明月光/pelox/B、春眠不觉晓/pelox/C、举头望明月/pelox/", "AC"};
  ASSERT_TRUE(Faults(good).empty());
  const Row fill = {2, "填空题", "床前明月光，____。", "", "疑是地上霜"};
  ASSERT_TRUE(Faults(fill).empty());
  struct Case {
    const char* name;
    Row row;
  };
  const Case cases[] = {
      {"no final separator", {1, "单选题", "问", "A、甲/pelox/B、乙", "A"}},
      {"letters out of order", {1, "单选题", "问", "A、甲/pelox/C、乙/pelox/", "A"}},
      {"two options alike", {1, "单选题", "问", "A、甲/pelox/B、甲/pelox/", "A"}},
      {"empty option", {1, "单选题", "问", "A、甲/pelox/B、/pelox/", "A"}},
      {"answer not an option", {1, "单选题", "问", "A、甲/pelox/B、乙/pelox/", "C"}},
      {"two letters for one", {1, "单选题", "问", "A、甲/pelox/B、乙/pelox/", "AB"}},
      {"one letter for many", {1, "多选题", "问", "A、甲/pelox/B、乙/pelox/C、丙/pelox/", "B"}},
      {"letters backwards", {1, "多选题", "问", "A、甲/pelox/B、乙/pelox/C、丙/pelox/", "CA"}},
      {"every option right", {1, "多选题", "问", "A、甲/pelox/B、乙/pelox/", "AB"}},
      {"challenge with two options", {1, "挑战题", "问", "A、甲/pelox/B、乙/pelox/", "A"}},
      {"unknown type", {1, "判断题", "问", "A、对/pelox/B、错/pelox/", "A"}},
      {"fill-in without blank", {2, "填空题", "床前明月光。", "", "疑是地上霜"}},
      {"fill-in with options", {2, "填空题", "____", "A、甲/pelox/", "甲"}},
      {"fill-in without words", {2, "填空题", "____", "", ""}},
      {"three underscores", {2, "填空题", "床前___光，____。", "", "明月"}},
      {"no GBK form", {2, "填空题", "____\xF0\x9F\x98\x80", "", "甲"}},
      {"quote", {2, "填空题", "it's ____", "", "甲"}},
  };
  // Only checks that some fault is found, not which one.
  for (const Case& c : cases) EXPECT_FALSE(Faults(c.row).empty()) << c.name;
}

TEST_F(ShippedBankTest, TheCarriedBankHoldsExactlyTheCommittedRows) {
  // A first start writes the carried bank out; the program then reads it.
  TempDir dir;
  MemoryControls ui;
  Program program{ui};
  program.bank.ResultPagePath = dir / "index.html";
  program.bank.DatabasePath = dir / "study.mdb";
  WriteStartPage(program.ui, program.bank);
  ASSERT_TRUE(std::filesystem::exists(program.bank.DatabasePath));
  const std::vector<Row> rows = ReadBank(program.bank.DatabasePath);
  ASSERT_EQ(rows.size(), shipped_->size());
  // ASSERT stops at the first differing row instead of listing thousands.
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], (*shipped_)[i]) << "row " << i;
  // The embedded bytes must equal the study.mdb the build made.
  EXPECT_EQ(EmbeddedQuestionBank().toStdString(), ReadFile(kBuilt / "study.mdb"));
}

TEST_F(ShippedBankTest, TheDemoBankIsTheShippedBankAndItsFurtherRows) {
  // The demo bank must hold the shipped rows first and then the extra rows.
  std::vector<Row> expected = *shipped_;
  expected.insert(expected.end(), extra_->begin(), extra_->end());
  const std::vector<Row> rows = ReadBank(kBuilt / "demo.mdb");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << "row " << i;
}

}  // namespace
