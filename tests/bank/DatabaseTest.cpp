/*
 * Tests the bank's database layer against a fresh copy of the fixture bank. A test connects, binds
 * a record set to that connection, then opens queries on it, or runs statements through Execute.
 * Results are walked with MoveFirst, AtEnd, MoveNext and ReadText and then closed. The tests cover
 * empty, malformed and unbound cases, values passed apart from the SQL, reuse of kept statements,
 * and Connect refusing files that hold no question table.
 */
#include <gtest/gtest.h>

#include "bank/Database.h"
#include "support/Gbk.h"
#include "support/TempDir.h"

namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  // Each test copies the fixture into its own TempDir, so inserts and drops never reach the shared
  // file. Connect must succeed before BindRecordSet can tie records_ to the connection.
  void SetUp() override {
    std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, file_);
    ASSERT_TRUE(Connect(connection_, file_));
    ASSERT_TRUE(BindRecordSet(records_, connection_));
  }

  // Walks the current result the way every caller does and gives the IDs.
  std::vector<std::string> Walk() {
    std::vector<std::string> ids;
    // Rewinds first, so a walk starts at the first row even if an earlier loop left the cursor
    // elsewhere.
    MoveFirst(records_);
    while (!AtEnd(records_)) {
      Text id;
      ReadText(records_, "ID", &id);
      ids.push_back(id);
      MoveNext(records_);
    }
    // Closes after the walk, so callers see a closed set; the check after the first walk relies on
    // this.
    Close(records_);
    return ids;
  }

  // dir_ must be declared before file_, because file_'s initializer uses dir_ and members
  // initialize in declaration order.
  TempDir dir_;
  std::filesystem::path file_ = dir_ / "study.mdb";
  Connection connection_;
  RecordSet records_;
};

TEST_F(DatabaseTest, OpenWalkAndCloseACursor) {
  ASSERT_TRUE(OpenQuery(records_, G("SELECT * FROM study WHERE subject like '%直辖市%'")));
  EXPECT_EQ(Walk(), (std::vector<std::string>{"7", "8"}));
  EXPECT_TRUE(AtEnd(records_)) << "a closed record set has no current row";

  // The same record set opens again, and MoveFirst after walking starts over.
  ASSERT_TRUE(OpenQuery(records_, "select * from study"));
  int rows = 0;
  while (!AtEnd(records_)) ++rows, MoveNext(records_);
  MoveFirst(records_);
  Text subject, type, answer, options;
  ReadText(records_, "subject", &subject);
  // Column names are given in mixed case ("TYPE", "Answer") and still read, so lookup ignores
  // case.
  ReadText(records_, "TYPE", &type);
  ReadText(records_, "Answer", &answer);
  ReadText(records_, "ProblemOption", &options);
  EXPECT_EQ(rows, 25);
  EXPECT_EQ(U(subject), "我国的首都是____。");
  EXPECT_EQ(U(type), "单选题");
  EXPECT_EQ(answer, "B");
  EXPECT_EQ(U(options), "A、上海/pelox/B、北京/pelox/C、广州/pelox/D、深圳/pelox/");
  Text unknown = "stale";
  // An unknown column clears the output instead of leaving "stale" in it.
  ReadText(records_, "nope", &unknown);
  EXPECT_EQ(unknown, "");
  Close(records_);
}

TEST_F(DatabaseTest, EmptyAndFailingQueriesReadAsAtEnd) {
  // A query that matches nothing still opens successfully; only AtEnd shows that it is empty.
  EXPECT_TRUE(OpenQuery(records_, G("SELECT * FROM study WHERE subject like '%没有这道题%'")));
  MoveFirst(records_);
  EXPECT_TRUE(AtEnd(records_));
  Close(records_);

  // A keyword holding a quote breaks a statement built by pasting.
  EXPECT_FALSE(OpenQuery(records_, "SELECT * FROM study WHERE subject like '%'%'"));
  // After a failed open, the set acts as empty: AtEnd is true and ReadText clears the value.
  MoveFirst(records_);
  EXPECT_TRUE(AtEnd(records_));
  Text value = "stale";
  ReadText(records_, "subject", &value);
  EXPECT_EQ(value, "");
  Close(records_);

  // A record set never bound to a connection cannot open a query.
  RecordSet unbound;
  EXPECT_FALSE(OpenQuery(unbound, "select * from study"));
  EXPECT_TRUE(AtEnd(unbound));
}

TEST_F(DatabaseTest, ParametersAreValuesNotSql) {
  // The quote is passed as a value, so it matches the one question whose subject holds a quote (ID
  // 5).
  ASSERT_TRUE(OpenQuery(records_, "SELECT * FROM study WHERE subject like '%' || ? || '%'", {"'"}));
  EXPECT_EQ(Walk(), std::vector<std::string>{"5"});
  ASSERT_TRUE(OpenQuery(records_, "SELECT * FROM study WHERE subject like '%' || ? || '%'",
                        {"' or '1'='1"}));
  EXPECT_EQ(Walk(), std::vector<std::string>{});
  // A wrong number of values is a failed statement, not a guess.
  EXPECT_FALSE(OpenQuery(records_, "SELECT * FROM study WHERE ID = ?", {}));
}

TEST_F(DatabaseTest, ExecuteCarriesOutOneStatement) {
  const Text insert =
      G("insert into study(id,subject,ProblemOption,Answer,type) "
        "values ('100','新题','A、是/pelox/B、否/pelox/','A','单选题')");
  EXPECT_TRUE(Execute(connection_, insert));
  EXPECT_FALSE(Execute(connection_, insert)) << "the ID is the primary key";
  EXPECT_FALSE(Execute(connection_, G("insert into study(id,subject) values ('abc','x')")))
      << "ID is a number";
  // The unescaped quote in 'it's' breaks the statement, so Execute fails.
  EXPECT_FALSE(Execute(connection_, G("insert into study(id,subject) values ('101','it's')")));
  // Only one statement runs: a second one behind it is refused whole.
  EXPECT_FALSE(
      Execute(connection_, "insert into study(id,subject) values ('102','x'); DROP TABLE study"));
  // Only 100 is found, so neither 101 nor the two-statement 102 was inserted.
  ASSERT_TRUE(OpenQuery(records_, "select * from study where ID >= 100"));
  EXPECT_EQ(Walk(), std::vector<std::string>{"100"});
}

// Execute keeps the statements it prepared for the next call with the same
// text; each call still runs with its own values and answers for itself.
TEST_F(DatabaseTest, ExecuteRunsTheSameStatementAgainWithNewValues) {
  const Text insert = "insert into study(id,subject) values (?,?)";
  for (int id = 200; id < 205; ++id)
    EXPECT_TRUE(Execute(connection_, insert, {std::to_string(id), "s" + std::to_string(id)}));
  EXPECT_FALSE(Execute(connection_, insert, {"200", "again"})) << "the ID is taken";
  EXPECT_FALSE(Execute(connection_, insert, {"205"})) << "one value short";
  EXPECT_FALSE(Execute(connection_, insert, {"abc", "x"})) << "ID is a number";
  // After the failed calls, the kept statement still inserts 205.
  EXPECT_TRUE(Execute(connection_, insert, {"205", "s205"}));
  // More different statements than are kept: each still runs.
  for (int id = 206; id < 220; ++id) {
    EXPECT_TRUE(Execute(
        connection_, "insert into study(id,subject) values (?, 's' || " + std::to_string(id) + ")",
        {std::to_string(id)}));
  }
  ASSERT_TRUE(OpenQuery(records_, "select ID, subject from study where ID >= 200 order by ID"));
  int expected = 200;
  for (MoveFirst(records_); !AtEnd(records_); MoveNext(records_), ++expected) {
    Text id, subject;
    ReadText(records_, "ID", &id);
    ReadText(records_, "subject", &subject);
    EXPECT_EQ(id, std::to_string(expected));
    EXPECT_EQ(subject, "s" + std::to_string(expected));
  }
  // Ending at 220 shows that all twenty rows, 200 to 219, came back in order.
  EXPECT_EQ(expected, 220);
  Close(records_);
  // A kept statement follows the table when it changes.
  ASSERT_TRUE(Execute(connection_, "ALTER TABLE study ADD COLUMN extra TEXT"));
  // The kept insert still runs after ALTER adds a column, and fails once the table is dropped.
  EXPECT_TRUE(Execute(connection_, insert, {"220", "s220"}));
  ASSERT_TRUE(Execute(connection_, "DROP TABLE study"));
  EXPECT_FALSE(Execute(connection_, insert, {"221", "s221"}));
}

TEST(DatabaseConnect, RefusesWhatIsNotAQuestionBank) {
  TempDir dir;
  const std::string junk = "this is not a database, just some text\n";
  WriteFile(dir / "junk.mdb", junk);
  WriteFile(dir / "empty.mdb", "");
  {
    // A real SQLite database without the question table.
    Connection other;
    std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, dir / "other.mdb");
    ASSERT_TRUE(Connect(other, dir / "other.mdb"));
    ASSERT_TRUE(Execute(other, "DROP TABLE study"));
  }
  // Read after the inner block has ended, as the bytes a failed Connect must leave untouched.
  const std::string other = ReadFile(dir / "other.mdb");

  Connection connection;
  EXPECT_FALSE(Connect(connection, dir / "junk.mdb"));
  EXPECT_FALSE(Connect(connection, dir / "empty.mdb"));
  EXPECT_FALSE(Connect(connection, dir / "other.mdb"));
  EXPECT_FALSE(Connect(connection, dir / "missing.mdb"));
  // After four refusals the connection is still closed, and Execute on it fails.
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_FALSE(Execute(connection, "select 1"));

  EXPECT_EQ(ReadFile(dir / "junk.mdb"), junk);
  EXPECT_EQ(ReadFile(dir / "empty.mdb"), "");
  EXPECT_EQ(ReadFile(dir / "other.mdb"), other);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.mdb")) << "a failed connect creates nothing";
  // The three files are junk, empty and other; missing.mdb was never made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
      << "no journal or other file left behind";

  std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, dir / "study.mdb");
  // The same file is refused when a third argument is given and opens without it.
  EXPECT_FALSE(Connect(connection, dir / "study.mdb", "secret"));
  EXPECT_TRUE(Connect(connection, dir / "study.mdb"));
}

}  // namespace
