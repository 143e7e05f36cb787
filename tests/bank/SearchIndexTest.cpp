// The trigram index against the plain reading of the whole table: the same
// rows in the same order for every keyword, however the table changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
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

// How many rows a record of the index's rows ("1:96 98:193 …") holds.
long long HeldRows(const std::string& runs) {
  long long rows = 0;
  long long first = 0, last = 0;
  char colon = 0;
  std::istringstream in(runs);
  while (in >> first >> colon >> last) rows += last - first + 1;
  return rows;
}

// Holds the index's worker in its chunk `at` (its rows added, not committed)
// until let go or told to stop. When the gate goes, the worker is let go and
// waited for, and the hook taken away, before what the hook uses is gone.
class ChunkGate {
 public:
  ChunkGate(Connection& connection, int at) : connection_(connection), at_(at) {
    SetSearchIndexChunkHook([this](int chunk, const std::atomic<bool>& stopping) {
      std::unique_lock lock(mutex_);
      worker_ = std::this_thread::get_id();
      chunks_ = chunk;
      if (chunk != at_) return;
      held_ = true;
      changed_.notify_all();
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!open_ && !stopping) {
        if (changed_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                          std::chrono::milliseconds(10))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= until) {
          timedOut_ = true;
          break;
        }
      }
    });
  }
  ~ChunkGate() {
    Open();
    WaitForSearchIndex(connection_);
    SetSearchIndexChunkHook({});
  }
  ChunkGate(const ChunkGate&) = delete;
  ChunkGate& operator=(const ChunkGate&) = delete;

  // Whether the worker came to the chunk (a minute at most, so that a fault
  // fails the test rather than hanging it).
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return held_; });
  }
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::thread::id Worker() {
    const std::lock_guard lock(mutex_);
    return worker_;
  }
  int Chunks() {
    const std::lock_guard lock(mutex_);
    return chunks_;
  }
  // The gate was never let go while the worker stood in it.
  bool TimedOut() {
    const std::lock_guard lock(mutex_);
    return timedOut_;
  }

 private:
  Connection& connection_;
  const int at_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, open_ = false, timedOut_ = false;
  int chunks_ = 0;
  std::thread::id worker_;
};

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
  // the index is expected to have answered them (nothing: either may be, the
  // index's worker at work meanwhile).
  void ExpectSameAsScan(const Text& keyword, std::optional<bool> indexed) {
    for (SearchColumn column : {SearchColumn::Subject, SearchColumn::ProblemOption}) {
      const bool answered = OpenKeywordQuery(records_, column, keyword);
      const std::vector<std::string> found = Rows(records_);
      EXPECT_EQ(found, Scanned(records_, column, keyword)) << U(keyword);
      if (indexed) {
        EXPECT_EQ(answered, *indexed) << U(keyword);
      }
    }
  }
  void ExpectSameAsScan(const Text& keyword) { ExpectSameAsScan(keyword, Indexable(keyword)); }

  // The first search that needs the index starts its making and reads the
  // table; once the worker is done, the index answers.
  void MakeIndex() {
    EXPECT_FALSE(OpenKeywordQuery(records_, SearchColumn::Subject, G("明月几时")));
    Close(records_);
    WaitForSearchIndex(connection_);
    ExpectSameAsScan(G("明月几时"), true);
  }

  std::string HeldRuns() {
    OtherProgram other(bank_);
    return other.One("SELECT value FROM study_fts_state WHERE name = 'rows'");
  }

  TempDir dir_;
  std::filesystem::path bank_ = dir_ / "study.mdb";
  std::vector<std::string> texts_;  // the subjects, UTF-8
  Connection connection_;
  RecordSet records_;
};

TEST_F(SearchIndexTest, GivesTheScansRowsForEveryKeyword) {
  MakeIndex();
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
// A row or two added the search takes in itself; thousands added, or a row
// the index holds changed or gone, are left to the index's worker, the
// searches reading the table until it is done.
struct Change {
  const char* name;
  const char* sql;  // run by the other program
  const char* keyword;
  bool takenInBySearch;
};

const Change kChanges[] = {
    {"AddedAfterTheLast",
     "INSERT INTO study VALUES (5000, '新加的一行明月几时', '', 'A', '填空题')", "新加的一行",
     true},
    {"AddedInAGap", "INSERT INTO study VALUES (97, '补上的一行明月几时', '', 'A', '填空题')",
     "补上的一行", true},
    {"QuestionChanged", "UPDATE study SET subject = '改过的题目' WHERE ID = 5", "改过的题目",
     false},
    {"OptionsChanged", "UPDATE study SET ProblemOption = 'A、改过的选项/pelox/' WHERE ID = 7",
     "改过的选项", false},
    {"Deleted", "DELETE FROM study WHERE ID = 8", "明月几时", false},
    {"ManyAdded",
     "INSERT INTO study SELECT ID + 10000, subject || '多出来', ProblemOption, Answer, type "
     "FROM study",
     "多出来", false},
    {"Emptied", "DELETE FROM study", "明月几时", false},
};

void PrintTo(const Change& change, std::ostream* os) { *os << change.name; }

class TableChangeTest : public SearchIndexTest, public ::testing::WithParamInterface<Change> {
 protected:
  // The searches after the change: the first takes it in or starts the
  // worker, those while it works read the table, and all give the scan's
  // rows; once it is done, the index answers again.
  void ExpectFoundAfterTheChange(const std::vector<Text>& keywords) {
    const Text& first = keywords.front();
    const bool answered = OpenKeywordQuery(records_, SearchColumn::Subject, first);
    const std::vector<std::string> found = Rows(records_);
    EXPECT_EQ(found, Scanned(records_, SearchColumn::Subject, first));
    EXPECT_EQ(answered, GetParam().takenInBySearch);
    for (const Text& keyword : keywords)
      ExpectSameAsScan(
          keyword, GetParam().takenInBySearch ? std::optional(Indexable(keyword)) : std::nullopt);
    WaitForSearchIndex(connection_);
    for (const Text& keyword : keywords) ExpectSameAsScan(keyword);
  }
};

TEST_P(TableChangeTest, IsFoundWithTheProgramRunning) {
  MakeIndex();
  // The old texts too: a changed or deleted row must not be found by them.
  const std::vector<Text> keywords = {G(GetParam().keyword), G(texts_[4]), G(texts_[7]),
                                      G("明月几时")};
  for (const Text& keyword : keywords) ExpectSameAsScan(keyword);
  OtherProgram other(bank_);
  ASSERT_TRUE(other.Run(GetParam().sql));
  ExpectFoundAfterTheChange(keywords);
}

TEST_P(TableChangeTest, IsFoundAfterARestart) {
  MakeIndex();
  connection_ = Connection();
  records_ = RecordSet();
  {
    OtherProgram other(bank_);
    ASSERT_TRUE(other.Run(GetParam().sql));
  }
  Open();
  ExpectFoundAfterTheChange({G(GetParam().keyword), G(texts_[4]), G(texts_[7])});
}

INSTANTIATE_TEST_SUITE_P(Changes, TableChangeTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows this program stores on its own connection, outside the update, are
// found as well, and the catch-up adds them without waiting for a search.
TEST_F(SearchIndexTest, RowsStoredThroughTheProgramsOwnConnection) {
  MakeIndex();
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

// More rows than an update stores at a time are not taken in on the update's
// worker, which holds the program's connection meanwhile: the catch-up hands
// them to the index's worker and returns.
TEST_F(SearchIndexTest, ACatchUpOfManyRowsIsLeftToTheWorker) {
  MakeIndex();
  for (const char* offset : {"10000", "20000"}) {
    ASSERT_TRUE(Execute(connection_, G(std::string("INSERT INTO study SELECT ID + ") + offset +
                                       ", subject || '又一批', ProblemOption, Answer, type "
                                       "FROM study WHERE ID <= 3000")));
  }
  {
    ChunkGate gate(connection_, 1);
    CatchUpSearchIndex(connection_);
    ASSERT_TRUE(gate.WaitUntilHeld());
    EXPECT_NE(gate.Worker(), std::this_thread::get_id());
    EXPECT_TRUE(HeldRuns().ends_with(" 2911:3000")) << HeldRuns();
  }
  EXPECT_TRUE(HeldRuns().ends_with(" 22911:23000")) << HeldRuns();
  for (const Text& keyword : {G("又一批"), G("明月几时"), G(texts_[40])}) ExpectSameAsScan(keyword);
}

// Once the bank is connected, a worker of its own brings the index up to date
// with what another program added while the program was closed, so the first
// search need not check a large table itself. A bank without an index is
// left as it is until a search needs one.
TEST_F(SearchIndexTest, ConnectingBringsTheIndexUpToDateOnAWorker) {
  MakeIndex();
  connection_ = Connection();
  records_ = RecordSet();
  const std::string subject = "关着时加的明月几时", options;
  {
    OtherProgram other(bank_);
    ASSERT_TRUE(other.Insert(7000, &subject, &options));
  }
  Open();
  PrepareSearchIndex(connection_);
  WaitForSearchIndex(connection_);
  const std::string held = HeldRuns();
  EXPECT_TRUE(held.ends_with(" 2911:3000 7000:7000")) << held;
  ExpectSameAsScan(G("关着时加的"));
}

// A bank without the index: the first search reads the table and returns;
// the index is made on a worker, a chunk of rows at a time, each committed
// with the record of what the index then holds, while the searches go on
// reading the table with the same answers. Only once the worker is done does
// the index answer.
TEST_F(SearchIndexTest, TheFirstSearchLeavesTheMakingToAWorker) {
  const std::vector<Text> keywords = {G("明月几时"), G("问青天"), G("abc"), G(texts_[40])};
  ChunkGate gate(connection_, 2);
  EXPECT_FALSE(OpenKeywordQuery(records_, SearchColumn::Subject, G("明月几时")));
  const std::vector<std::string> found = Rows(records_);
  EXPECT_EQ(found, Scanned(records_, SearchColumn::Subject, G("明月几时")));
  // The search has returned with the worker held in its second chunk: the
  // first is in the file, the second not yet.
  ASSERT_TRUE(gate.WaitUntilHeld());
  EXPECT_NE(gate.Worker(), std::this_thread::get_id());
  EXPECT_EQ(HeldRows(HeldRuns()), 1000);
  for (const Text& keyword : keywords) ExpectSameAsScan(keyword, false);

  gate.Open();
  WaitForSearchIndex(connection_);
  EXPECT_FALSE(gate.TimedOut());
  EXPECT_EQ(gate.Chunks(), 3);
  const std::string held = HeldRuns();
  EXPECT_TRUE(held.starts_with("1:96 98:193 ")) << held;
  EXPECT_TRUE(held.ends_with(" 2911:3000")) << held;
  for (const Text& keyword : keywords) ExpectSameAsScan(keyword);
}

// The program closes while the worker makes the index: it stops between two
// chunks and is waited for. The next run neither trusts what was left nor
// loses it: it completes the index, or makes it anew when another program
// has changed a row it holds meanwhile.
class StoppedBuildTest : public SearchIndexTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedBuildTest, IsCompletedByTheNextRun) {
  {
    ChunkGate gate(connection_, 2);
    EXPECT_FALSE(OpenKeywordQuery(records_, SearchColumn::Subject, G("明月几时")));
    Close(records_);
    ASSERT_TRUE(gate.WaitUntilHeld());
    // Closed on another thread: this one lets the worker go once it is told to stop.
    std::thread closer([this] {
      connection_ = Connection();
      records_ = RecordSet();
    });
    closer.join();
    EXPECT_EQ(gate.Chunks(), 2);
    EXPECT_FALSE(gate.TimedOut());
  }
  const long long held = HeldRows(HeldRuns());
  EXPECT_GE(held, 1000);
  EXPECT_LT(held, 2970);
  if (*GetParam()) {
    OtherProgram other(bank_);
    ASSERT_TRUE(other.Run(GetParam()));
  }
  Open();
  const std::vector<Text> keywords = {G("明月几时"), G("问青天"), G(texts_[4]), G(texts_[40])};
  for (const Text& keyword : keywords) ExpectSameAsScan(keyword, std::nullopt);
  WaitForSearchIndex(connection_);
  for (const Text& keyword : keywords) ExpectSameAsScan(keyword);
  EXPECT_TRUE(HeldRuns().ends_with(" 2911:3000"));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedBuildTest,
                         ::testing::Values("", "UPDATE study SET subject = '改过的' WHERE ID = 5"),
                         [](const auto& info) {
                           return std::string(*info.param ? "AHeldRowChanged" : "NothingElse");
                         });

// Questions long enough that one chunk's trigrams take many times the pages
// SQLite keeps in memory by default: written out before the commit, they
// would lock the file, and the reads on the program's connection would wait
// out their 2 seconds and find nothing. With the worker held inside such a
// chunk, the program's searches and another program's reads go on.
TEST(SearchIndexLongQuestions, ReadsGoOnWhileTheWorkerIsInTheMiddleOfAChunk) {
  TempDir dir;
  const auto bank = dir / "study.mdb";
  std::string keyword;
  {
    OtherProgram maker(bank);
    ASSERT_TRUE(maker.Run(kSchema));
    ASSERT_TRUE(maker.Run("BEGIN"));
    std::mt19937 random(7);
    std::uniform_int_distribution<unsigned> han(0x4E00, 0x4E00 + 3000);
    for (long long id = 1; id <= 1200; ++id) {
      std::string subject;
      for (int i = 0; i < 1200; ++i) {
        const unsigned c = han(random);
        subject += static_cast<char>(0xE0 | (c >> 12));
        subject += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        subject += static_cast<char>(0x80 | (c & 0x3F));
      }
      if (id == 600) keyword = subject.substr(300, 12);  // four characters
      const std::string options = "A、甲/pelox/B、乙/pelox/";
      ASSERT_TRUE(maker.Insert(id, &subject, &options));
    }
    ASSERT_TRUE(maker.Run("COMMIT"));
  }
  Connection connection;
  RecordSet records;
  ASSERT_TRUE(Connect(connection, bank));
  BindRecordSet(records, connection);
  // The rows by their IDs: the texts are long.
  auto ids = [](const std::vector<std::string>& rows) {
    std::vector<std::string> ids;
    for (const std::string& row : rows) ids.push_back(row.substr(0, row.find('|')));
    return ids;
  };
  const std::vector<std::string> expected =
      ids(Scanned(records, SearchColumn::Subject, G(keyword)));
  ASSERT_FALSE(expected.empty());

  ChunkGate gate(connection, 1);
  EXPECT_FALSE(OpenKeywordQuery(records, SearchColumn::Subject, G(keyword)));
  EXPECT_EQ(ids(Rows(records)), expected);
  ASSERT_TRUE(gate.WaitUntilHeld());
  EXPECT_FALSE(OpenKeywordQuery(records, SearchColumn::Subject, G(keyword)));
  EXPECT_EQ(ids(Rows(records)), expected);
  OtherProgram other(bank);
  EXPECT_EQ(other.One("SELECT count(*) FROM study"), "1200");

  gate.Open();
  WaitForSearchIndex(connection);
  EXPECT_TRUE(OpenKeywordQuery(records, SearchColumn::Subject, G(keyword)));
  EXPECT_EQ(ids(Rows(records)), expected);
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
  WaitForSearchIndex(connection_);  // nor has a worker of its own written it
  EXPECT_EQ(ReadFile(bank_), before);
}

// The bank with its index, opened by an SQLite that lacks FTS5 (here: the
// index's module renamed away): the question table reads and takes rows as
// before, and the program, finding an index it cannot use, reads the table.
TEST_F(SearchIndexTest, TheBankStaysAnOrdinaryBankForOtherPrograms) {
  MakeIndex();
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
