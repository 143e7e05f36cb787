// The trigram index against the plain reading of the whole table: the same
// rows in the same order for every keyword, however the table changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bank/Database.h"
#include "bank/SearchIndex.h"
#include "support/Gbk.h"
#include "support/TempDir.h"

namespace {

// Another program's connection to the bank: plain SQLite, UTF-8 texts.
class OtherProgram {
 public:
  explicit OtherProgram(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~OtherProgram() { sqlite3_close(db_); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool Run(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // A null text is stored as NULL.
  bool Insert(long long id, const std::string* subject, const std::string* options) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_,
                       "INSERT INTO study(ID, subject, ProblemOption, Answer, type) "
                       "VALUES (?, ?, ?, 'A', '单选题')",
                       -1, &insert, nullptr);
    sqlite3_bind_int64(insert, 1, id);
    if (subject) sqlite3_bind_text(insert, 2, subject->c_str(), -1, SQLITE_TRANSIENT);
    if (options) sqlite3_bind_text(insert, 3, options->c_str(), -1, SQLITE_TRANSIENT);
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_finalize(insert);
    return done;
  }
  std::string One(const std::string& sql) {
    sqlite3_stmt* query = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW && sqlite3_column_text(query, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    sqlite3_finalize(query);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

const char* const kSchema =
    "CREATE TABLE study (ID INTEGER PRIMARY KEY NOT NULL, subject TEXT, ProblemOption TEXT, "
    "Answer TEXT, type TEXT)";

// Pieces the generated texts are made of: the bank's own script, letters
// whose case LIKE folds (ASCII) and letters whose case it does not (Greek,
// Cyrillic, full width, Latin with marks), the index's query syntax, LIKE's
// wildcards, quotes, the replacement character a broken GBK byte becomes,
// and characters outside GBK and outside the Basic Multilingual Plane.
const char* const kPieces[] = {
    "明月",    "几时", "有",  "把酒",  "问青天", "床前",         "光",   "____", "、",
    "/pelox/", "A、",  "Abc", "aBC",   "ABC",    "abc",          "Zhi",  "ZHI",  "Σ",
    "σ",       "Д",    "д",   "Ａ",    "ａ",     "Ｂ",           "ｂ",   "é",    "É",
    "ä",       "Ä",    "K",   "k",     "ß",      "ss",           "\"",   "'",    "*",
    "^",       "(",    ")",   " AND ", " OR ",   "NOT",          "NEAR", ":",    "-",
    "+",       "{",    "}",   "%",     "_",      "\xEF\xBF\xBD", "😀",    " ",    "\\",
    "。",      "，"};

std::string RandomText(std::mt19937& random, int most) {
  std::string text;
  const int pieces = std::uniform_int_distribution<int>(1, most)(random);
  for (int i = 0; i < pieces; ++i)
    text += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
  return text;
}

// The rows the search opened, in order: ID and the two texts searched.
std::vector<std::string> Rows(RecordSet& records) {
  std::vector<std::string> rows;
  Text id, subject, options;
  for (MoveFirst(records); !AtEnd(records); MoveNext(records)) {
    ReadText(records, "ID", &id);
    ReadText(records, "subject", &subject);
    ReadText(records, "ProblemOption", &options);
    rows.push_back(id + "|" + subject + "|" + options);
  }
  Close(records);
  return rows;
}

std::vector<std::string> Scanned(RecordSet& records, SearchColumn column, const Text& keyword) {
  OpenQuery(records,
            column == SearchColumn::Subject
                ? "SELECT * FROM study WHERE subject like '%' || ? || '%'"
                : "SELECT * FROM study WHERE ProblemOption like '%' || ? || '%'",
            {keyword});
  return Rows(records);
}

// Whether the index is meant to answer: three characters or more, as the
// bank holds them, and no LIKE wildcard.
bool Indexable(const Text& keyword) {
  const std::string utf8 = U(keyword);
  int characters = 0;
  for (char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters >= 3 && utf8.find_first_of("%_") == std::string::npos;
}

class SearchIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OtherProgram maker(bank_);
    ASSERT_TRUE(maker.Run(kSchema));
    ASSERT_TRUE(maker.Run("BEGIN"));
    std::mt19937 random(20);
    for (long long id = 1; id <= 3000; ++id) {
      if (id % 97 == 0) continue;  // numbers left out, for rows added later
      const std::string subject = id % 211 == 0 ? "" : RandomText(random, 8);
      const std::string options = id % 17 == 0 ? "" : RandomText(random, 6);
      ASSERT_TRUE(
          maker.Insert(id, id % 211 == 0 ? nullptr : &subject, id % 13 == 0 ? nullptr : &options));
      texts_.push_back(subject);
    }
    ASSERT_TRUE(maker.Run("COMMIT"));
    Open();
  }

  void Open() {
    ASSERT_TRUE(Connect(connection_, bank_));
    BindRecordSet(records_, connection_);
  }

  // Both searches of a keyword give what the scan gives; `indexed` is whether
  // the index is expected to have answered them.
  void ExpectSameAsScan(const Text& keyword, bool indexed) {
    for (SearchColumn column : {SearchColumn::Subject, SearchColumn::ProblemOption}) {
      const bool answered = OpenKeywordQuery(records_, column, keyword);
      const std::vector<std::string> found = Rows(records_);
      EXPECT_EQ(found, Scanned(records_, column, keyword)) << U(keyword);
      EXPECT_EQ(answered, indexed) << U(keyword);
    }
  }
  void ExpectSameAsScan(const Text& keyword) { ExpectSameAsScan(keyword, Indexable(keyword)); }

  TempDir dir_;
  std::filesystem::path bank_ = dir_ / "study.mdb";
  std::vector<std::string> texts_;  // the subjects, UTF-8
  Connection connection_;
  RecordSet records_;
};

TEST_F(SearchIndexTest, GivesTheScansRowsForEveryKeyword) {
  const std::vector<Text> chosen = {
      G("明月几时"),
      G("明月"),
      G("明"),
      G("问青天"),
      G("互联网"),
      G("abc"),
      G("ABC"),
      G("aBc"),
      G("zhi明"),
      G("ZHI明月"),
      G("Σ明月"),
      G("σ明月"),
      G("Д明月"),
      G("д明月"),
      G("ａｂ明"),
      G("ＡＢ明"),
      G("\"明月"),
      G("明\"月"),
      G("\"\"\""),
      G("*明月"),
      G("明月*"),
      G("^明月"),
      G("(明月)"),
      G("AND"),
      G(" AND "),
      G("NOT"),
      G("NEAR"),
      G(" OR 明"),
      G("{明月}"),
      G("明:月"),
      G("-明月"),
      G("+明月"),
      G("'明月"),
      G("' or '1'='1"),
      G("明%月"),
      G("明_月"),
      G("%"),
      G("____"),
      G("/pelox/"),
      G("A、明"),
      G("。，明"),
      G("   "),
      G("\\明月"),
      // A broken GBK byte, which the bank holds as the replacement character.
      G("明") + "\x81" + G("月"),
      "\x81",
      G("几时") + "\x81",
  };
  for (const Text& keyword : chosen) ExpectSameAsScan(keyword);

  // Pieces of the questions as they stand, their ASCII letters' case flipped
  // at random, and keywords made like the texts.
  std::mt19937 random(2024);
  for (int i = 0; i < 300; ++i) {
    const std::string& text =
        texts_[std::uniform_int_distribution<std::size_t>(0, texts_.size() - 1)(random)];
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at)
      if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    starts.push_back(text.size());
    if (starts.size() < 2) continue;
    const std::size_t first =
        std::uniform_int_distribution<std::size_t>(0, starts.size() - 2)(random);
    const std::size_t last = std::min(
        starts.size() - 1, first + std::uniform_int_distribution<std::size_t>(1, 8)(random));
    std::string piece = text.substr(starts[first], starts[last] - starts[first]);
    for (char& c : piece) {
      if (std::isalpha(static_cast<unsigned char>(c)) && random() % 2) c ^= 0x20;
    }
    ExpectSameAsScan(G(piece));
    ExpectSameAsScan(G(RandomText(random, 3)));
  }
}

// What another program does to the table, with the program's connection open
// or closed meanwhile, is found by the next search.
struct Change {
  const char* name;
  const char* sql;  // run by the other program
  const char* keyword;
};

const Change kChanges[] = {
    {"AddedAfterTheLast",
     "INSERT INTO study VALUES (5000, '新加的一行明月几时', '', 'A', '填空题')", "新加的一行"},
    {"AddedInAGap", "INSERT INTO study VALUES (97, '补上的一行明月几时', '', 'A', '填空题')",
     "补上的一行"},
    {"QuestionChanged", "UPDATE study SET subject = '改过的题目' WHERE ID = 5", "改过的题目"},
    {"OptionsChanged", "UPDATE study SET ProblemOption = 'A、改过的选项/pelox/' WHERE ID = 7",
     "改过的选项"},
    {"Deleted", "DELETE FROM study WHERE ID = 8", "明月几时"},
    {"ManyAdded",
     "INSERT INTO study SELECT ID + 10000, subject || '多出来', ProblemOption, Answer, type "
     "FROM study",
     "多出来"},
    {"Emptied", "DELETE FROM study", "明月几时"},
};

void PrintTo(const Change& change, std::ostream* os) { *os << change.name; }

class TableChangeTest : public SearchIndexTest, public ::testing::WithParamInterface<Change> {};

TEST_P(TableChangeTest, IsFoundWithTheProgramRunning) {
  // The old texts too: a changed or deleted row must not be found by them.
  const std::vector<Text> keywords = {G(GetParam().keyword), G(texts_[4]), G(texts_[7]),
                                      G("明月几时")};
  for (const Text& keyword : keywords) ExpectSameAsScan(keyword);
  OtherProgram other(bank_);
  ASSERT_TRUE(other.Run(GetParam().sql));
  for (const Text& keyword : keywords) ExpectSameAsScan(keyword);
}

TEST_P(TableChangeTest, IsFoundAfterARestart) {
  ExpectSameAsScan(G("明月几时"));
  connection_ = Connection();
  records_ = RecordSet();
  {
    OtherProgram other(bank_);
    ASSERT_TRUE(other.Run(GetParam().sql));
  }
  Open();
  for (const Text& keyword : {G(GetParam().keyword), G(texts_[4]), G(texts_[7])})
    ExpectSameAsScan(keyword);
}

INSTANTIATE_TEST_SUITE_P(Changes, TableChangeTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows this program stores on its own connection, outside the update, are
// found as well, and the catch-up adds them without waiting for a search.
TEST_F(SearchIndexTest, RowsStoredThroughTheProgramsOwnConnection) {
  ExpectSameAsScan(G("明月几时"));
  ASSERT_TRUE(Execute(connection_,
                      "INSERT INTO study(ID, subject, ProblemOption, Answer, type) "
                      "VALUES (?, ?, '', 'A', ?)",
                      {"194", G("自己存的明月几时"), G("填空题")}));
  ExpectSameAsScan(G("自己存的"));

  ASSERT_TRUE(Execute(connection_,
                      "INSERT INTO study(ID, subject, ProblemOption, Answer, type) "
                      "VALUES (?, ?, '', 'A', ?)",
                      {"6000", G("后来存的明月几时"), G("填空题")}));
  CatchUpSearchIndex(connection_);
  // The record of what the index holds has both rows without a search since.
  OtherProgram other(bank_);
  const std::string held = other.One("SELECT value FROM study_fts_state WHERE name = 'rows'");
  EXPECT_NE(held.find(" 98:290 "), std::string::npos) << held;
  EXPECT_TRUE(held.ends_with(" 2911:3000 6000:6000")) << held;
}

// Once the bank is connected, a worker of its own brings the index up to date
// with what another program added while the program was closed, so the first
// search need not check a large table itself. A bank without an index is
// left as it is until a search needs one.
TEST_F(SearchIndexTest, ConnectingBringsTheIndexUpToDateOnAWorker) {
  ExpectSameAsScan(G("明月几时"));
  connection_ = Connection();
  records_ = RecordSet();
  const std::string subject = "关着时加的明月几时", options;
  {
    OtherProgram other(bank_);
    ASSERT_TRUE(other.Insert(7000, &subject, &options));
  }
  Open();
  PrepareSearchIndex(connection_);
  OtherProgram other(bank_);
  std::string held;
  for (int wait = 0; wait < 200 && !held.ends_with(" 7000:7000"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held = other.One("SELECT value FROM study_fts_state WHERE name = 'rows'");
  }
  EXPECT_TRUE(held.ends_with(" 2911:3000 7000:7000")) << held;
  ExpectSameAsScan(G("关着时加的"));
}

TEST(SearchIndexWorker, LeavesABankWithoutAnIndexAsItIs) {
  TempDir dir;
  std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, dir / "study.mdb");
  const std::string before = ReadFile(dir / "study.mdb");
  {
    Connection connection;
    ASSERT_TRUE(Connect(connection, dir / "study.mdb"));
    PrepareSearchIndex(connection);
  }  // the worker is waited for here
  EXPECT_EQ(ReadFile(dir / "study.mdb"), before);
}

// A question table with a column named rowid has hidden the row numbers the
// index is keyed by: it is read whole, in its own order.
TEST(SearchIndexBank, ATableThatHidesItsRowNumbersIsReadWhole) {
  TempDir dir;
  {
    OtherProgram maker(dir / "study.mdb");
    ASSERT_TRUE(
        maker.Run("CREATE TABLE study (ID INTEGER PRIMARY KEY, subject TEXT, ProblemOption TEXT, "
                  "Answer TEXT, type TEXT, rowid INTEGER);"
                  "INSERT INTO study VALUES (1, '明月几时有', '', 'A', '填空题', 2),"
                  " (2, '明月几时有？', '', 'A', '填空题', 1);"));
  }
  Connection connection;
  RecordSet records;
  ASSERT_TRUE(Connect(connection, dir / "study.mdb"));
  BindRecordSet(records, connection);
  EXPECT_FALSE(OpenKeywordQuery(records, SearchColumn::Subject, G("明月几时")));
  const std::vector<std::string> found = Rows(records);
  EXPECT_EQ(found, Scanned(records, SearchColumn::Subject, G("明月几时")));
  EXPECT_EQ(found.size(), 2u);
}

// A bank that cannot be written cannot take an index: the searches read the
// table, with the same results, and the file stays as it was.
TEST_F(SearchIndexTest, ABankThatCannotBeWrittenIsReadWhole) {
  ASSERT_TRUE(Execute(connection_, "PRAGMA query_only = 1"));
  const std::string before = ReadFile(bank_);
  for (const char* keyword : {"明月几时", "问青天", "abc"}) ExpectSameAsScan(G(keyword), false);
  EXPECT_EQ(ReadFile(bank_), before);
}

// The bank with its index, opened by an SQLite that lacks FTS5 (here: the
// index's module renamed away): the question table reads and takes rows as
// before, and the program, finding an index it cannot use, reads the table.
TEST_F(SearchIndexTest, TheBankStaysAnOrdinaryBankForOtherPrograms) {
  ExpectSameAsScan(G("明月几时"));
  connection_ = Connection();
  records_ = RecordSet();
  {
    OtherProgram other(bank_);
    ASSERT_TRUE(other.Run("PRAGMA writable_schema = ON"));
    ASSERT_TRUE(
        other.Run("UPDATE sqlite_master SET sql = replace(sql, 'USING fts5', "
                  "'USING not_here') WHERE name = 'study_fts'"));
  }
  OtherProgram other(bank_);
  EXPECT_EQ(other.One("SELECT count(*) FROM study"), "2970");
  const std::string subject = "另一个程序的明月几时", options;
  EXPECT_TRUE(other.Insert(9000, &subject, &options));
  EXPECT_EQ(other.One("SELECT subject FROM study WHERE ID = 9000"), "另一个程序的明月几时");
  EXPECT_FALSE(other.Run("SELECT * FROM study_fts"));

  Open();
  for (const char* keyword : {"明月几时", "另一个程序"}) ExpectSameAsScan(G(keyword), false);
}

}  // namespace
