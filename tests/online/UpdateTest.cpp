// The update: the questions after the local ones, from the server into the
// local bank, row by row.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "online/Online.h"
#include "online/QuestionCounts.h"
#include "online/Update.h"
#include "bank/Search.h"
#include "bank/SearchIndex.h"
#include "support/Banks.h"
#include "support/FixtureProgram.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"
#include "support/Processes.h"
#include "support/ServerProcess.h"

namespace {

const std::string kApostrophe = "Which of these isn't a noble gas? It's a trick: ' OR 1=1 --";

class UpdateTest : public FixtureProgram {
 protected:
  // The update on a worker, as the click runs it, while this thread goes on
  // handling events as the window's thread does; returns once it has ended.
  void RunUpdateOnAWorker() {
    QEventLoop loop;
    std::thread worker([this, &loop] {
      UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
  }
  // What the status line and the button show halfway through the wait, which
  // only a window that stays alive can tell.
  void LookDuringTheWait() {
    QTimer::singleShot(500, [this] {
      duringWait_ = ui_.GetText(Control::透明标签1);
      buttonDuringWait_ = ui_.Visible(Control::图形按钮3);
      looked_ = true;
    });
  }
  Text duringWait_;
  bool buttonDuringWait_ = true;
  bool looked_ = false;
};

TEST_F(UpdateTest, FetchesTheQuestionsAfterTheLocalOnesAndReportsEach) {
  // The server has three new questions, one with a quote in it; the local
  // bank lacks question 20, so it asks from 25, which it already holds.
  TempDir serverDir;
  ASSERT_TRUE(MakeBank(serverDir / "bank.mdb",
                       {{"26", kApostrophe, "A、氦/pelox/B、氖/pelox/C、氮/pelox/", "C", "单选题"},
                        {"27", "“知岚”的岚字指山间的____。", "", "雾气", "填空题"},
                        {"28", "1+1=?", "A、1/pelox/B、2/pelox/", "B", "挑战题"}}));
  ServerProcess server(serverDir / "bank.mdb");
  ASSERT_NE(server.port(), 0);
  ASSERT_TRUE(Execute(program_.bank.数据库连接1, "DELETE FROM study WHERE ID = 20"));
  const auto localBefore = BankRows(program_.bank.DatabasePath);
  program_.online.OnlineFlag = 1;
  program_.online.ServerBase = server.base();

  CountWorker(program_.online.access, RecordsOf(program_.bank.数据库连接1));
  EXPECT_EQ(ui_.StatusTexts().back(), "本地:24条/网络:28条");
  ASSERT_TRUE(ui_[Control::图形按钮3].visible);

  ui_.ClearLog();
  LookDuringTheWait();
  RunUpdateOnAWorker();

  EXPECT_EQ(ui_.Log(), (std::vector<std::string>{
                           "透明标签1.text=正在更新第25条失败！",
                           "透明标签1.text=正在更新第26条成功！",
                           "透明标签1.text=正在更新第27条成功！",
                           "透明标签1.text=正在更新第28条成功！",
                           "透明标签1.text=更新完成4条试题",
                           "图形按钮3.hidden",
                           "透明标签1.text=本地:28条/网络:28条",
                       }));
  EXPECT_EQ(program_.online.LocalQuestionCount, 28);
  ASSERT_TRUE(looked_) << "the window was not kept alive during the wait";
  EXPECT_EQ(U(duringWait_), "更新完成4条试题");
  EXPECT_FALSE(buttonDuringWait_);

  const auto log = server.LogLines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.find("\"GET /DataBase/id.php?id=25\"") != line.npos;
                          }),
            1);

  // Question 25 stays as it was; the three new ones are stored as sent.
  auto expected = localBefore;
  expected.push_back("26|" + kApostrophe + "|A、氦/pelox/B、氖/pelox/C、氮/pelox/|C|单选题");
  expected.push_back("27|“知岚”的岚字指山间的____。||雾气|填空题");
  expected.push_back("28|1+1=?|A、1/pelox/B、2/pelox/|B|挑战题");
  EXPECT_EQ(BankRows(program_.bank.DatabasePath), expected);

  // The forgiving search's index took the new rows in on the worker.
  RecordSet records = RecordsOf(program_.bank.数据库连接1);
  OpenQuery(records, "SELECT questions || ' ' || last_id AS v FROM forgiving_state");
  Text indexed;
  ReadText(records, "v", &indexed);
  EXPECT_EQ(indexed, "27 28");
}

TEST_F(UpdateTest, RepliesWithoutQuestionsInsertNothingAndStillFinish) {
  std::string body;
  std::string asked;
  LoopbackHttpServer server;
  server.routes().Get("/DataBase/id.php",
                      [&](const httplib::Request& request, httplib::Response& response) {
                        asked = request.target;
                        response.set_content(body, "application/json");
                      });
  server.Start();
  program_.online.ServerBase = server.Url("");
  program_.online.ServerCountText = "30";
  const auto before = BankRows(program_.bank.DatabasePath);

  for (const std::string reply :
       {"", "this is not JSON", R"({"study":"none"})", R"({"other":[]})"}) {
    program_.online.LocalQuestionCount = 25;
    ui_[Control::图形按钮3].visible = true;
    ui_.ClearLog();
    body = reply;
    UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
    EXPECT_EQ(asked, "/DataBase/id.php?id=26") << reply;
    EXPECT_EQ(ui_.StatusTexts(),
              (std::vector<std::string>{"更新完成0条试题", "本地:25条/网络:30条"}))
        << reply;
    EXPECT_FALSE(ui_[Control::图形按钮3].visible) << reply;
  }
  EXPECT_EQ(BankRows(program_.bank.DatabasePath), before);
}

TEST_F(UpdateTest, MissingMembersGoInAsEmptyTexts) {
  LoopbackHttpServer server;
  server.routes().Get("/DataBase/id.php", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        G(R"({"study":[{"id":"31","subject":"只有题目的题"},{"subject":"没有题号"}]})"),
        "application/json");
  });
  server.Start();
  program_.online.ServerBase = server.Url("");
  program_.online.LocalQuestionCount = 30;
  program_.online.ServerCountText = "32";
  UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
  EXPECT_EQ(ui_.StatusTexts(),
            (std::vector<std::string>{"正在更新第31条成功！", "正在更新第条失败！",
                                      "更新完成2条试题", "本地:32条/网络:32条"}));
  EXPECT_EQ(BankRows(program_.bank.DatabasePath).back(), "31|只有题目的题|||");
}

// The IDs of the rows in the bank.
std::set<std::string> StoredIds(const std::filesystem::path& bank) {
  std::set<std::string> ids;
  for (const std::string& row : BankRows(bank)) ids.insert(row.substr(0, row.find('|')));
  return ids;
}

// What the status line reported for each row: ID and whether it was stored.
std::vector<std::pair<std::string, bool>> RowReports(const std::vector<std::string>& texts) {
  static const std::regex report("正在更新第(.*)条(成功|失败)！");
  std::vector<std::pair<std::string, bool>> reports;
  std::smatch match;
  for (const std::string& text : texts) {
    if (std::regex_match(text, match, report)) reports.emplace_back(match[1], match[2] == "成功");
  }
  return reports;
}

// The disk fills up in the middle of an update: whatever the engine keeps or
// gives up, every row reported as stored is in the bank and every row
// reported as failed is not.
TEST_F(UpdateTest, ADiskThatFillsUpGetsTruthfulReports) {
  ASSERT_NO_FATAL_FAILURE(ServeQuestionsUpTo(425));
  ASSERT_TRUE(Execute(program_.bank.数据库连接1, "UPDATE study SET subject = subject"));
  program_.online.LocalQuestionCount = 25;
  RecordSet pages;
  BindRecordSet(pages, program_.bank.数据库连接1);
  OpenQuery(pages, "PRAGMA page_count");
  Text pageCount;
  ReadText(pages, "page_count", &pageCount);
  Close(pages);
  // Room for some of the 400 rows, not for all.
  ASSERT_TRUE(Execute(program_.bank.数据库连接1,
                      "PRAGMA max_page_count = " + std::to_string(std::stoi(pageCount) + 3)));

  UpdateFromServer(program_.online.access, program_.bank.数据库连接1);

  const auto reports = RowReports(ui_.StatusTexts());
  ASSERT_EQ(reports.size(), 400u);
  const auto stored = StoredIds(program_.bank.DatabasePath);
  int storedCount = 0;
  for (const auto& [id, reportedStored] : reports) {
    EXPECT_EQ(stored.count(id) == 1, reportedStored) << id;
    storedCount += reportedStored;
  }
  EXPECT_GT(storedCount, 0);
  EXPECT_LT(storedCount, 400);
  EXPECT_EQ(program_.online.LocalQuestionCount, 425);
}

// Searches go on on the window's thread while the update stores its rows on
// its worker: each search shows its page, and every row the update reports as
// stored is in the bank.
TEST_F(UpdateTest, SearchesDuringTheUpdateDisturbNeither) {
  ASSERT_NO_FATAL_FAILURE(ServeQuestionsUpTo(5025));
  program_.online.LocalQuestionCount = 25;
  program_.online.ServerCountText = "5025";

  std::atomic<bool> done{false};
  std::thread worker([this, &done] {
    UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
    done = true;
  });
  int searches = 0;
  do {
    ui_.Type(Control::编辑框1, "首都");
    StartSearch(ui_, program_.bank);
    ++searches;
  } while (!done);
  worker.join();

  const auto texts = ui_.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "共查到1条试题"), searches);
  const auto reports = RowReports(texts);
  ASSERT_EQ(reports.size(), 5000u);
  EXPECT_TRUE(std::all_of(reports.begin(), reports.end(), [](const auto& r) { return r.second; }));
  EXPECT_EQ(BankRows(program_.bank.DatabasePath).size(), 5025u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "本地:5025条/网络:5025条"), 1);
}

// With the search index in use: searches looked up in it go on while the
// update stores its rows (each meanwhile reads the table, or the index as it
// stood), and the new questions are then found through it.
TEST_F(UpdateTest, SearchesThroughTheIndexDuringTheUpdateDisturbNeither) {
  ASSERT_NO_FATAL_FAILURE(ServeQuestionsUpTo(5025));
  program_.online.LocalQuestionCount = 25;
  program_.online.ServerCountText = "5025";
  // The first search that needs the index starts its making.
  ui_.Type(Control::编辑框1, "我国的首都");
  StartSearch(ui_, program_.bank);
  WaitForSearchIndex(program_.bank.数据库连接1);
  int searches = 1;

  std::atomic<bool> done{false};
  std::thread worker([this, &done] {
    UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
    done = true;
  });
  do {
    ui_.Type(Control::编辑框1, "我国的首都");
    StartSearch(ui_, program_.bank);
    ++searches;
  } while (!done);
  worker.join();

  const auto texts = ui_.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "共查到1条试题"), searches);
  EXPECT_EQ(RowReports(texts).size(), 5000u);
  ui_.Type(Control::编辑框1, "question 4321");
  StartSearch(ui_, program_.bank);
  EXPECT_EQ(ui_.StatusTexts().back(), "共查到1条试题");
}

// The update itself brings the index up to date, so no search after it has
// to: the index's record holds every row before any search is made.
TEST_F(UpdateTest, TheUpdateBringsTheSearchIndexUpToDate) {
  ASSERT_NO_FATAL_FAILURE(ServeQuestionsUpTo(125));
  program_.online.LocalQuestionCount = 25;
  ui_.Type(Control::编辑框1, "我国的首都");
  StartSearch(ui_, program_.bank);
  WaitForSearchIndex(program_.bank.数据库连接1);

  UpdateFromServer(program_.online.access, program_.bank.数据库连接1);

  RecordSet record = RecordsOf(program_.bank.数据库连接1);
  OpenQuery(record, "SELECT value FROM study_fts_state WHERE name = 'rows'");
  Text held;
  ReadText(record, "value", &held);
  Close(record);
  EXPECT_EQ(held, "1:125");
}

// The program is killed while it stores an update: no row it reported as
// stored may be missing from the bank afterwards.
TEST(UpdateKilled, RowsReportedAsStoredSurvive) {
  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "server.mdb"));
  ASSERT_TRUE(AddNumberedRows(dir / "server.mdb", 26, 5025));
  ServerProcess server(dir / "server.mdb");
  ASSERT_NE(server.port(), 0);
  ASSERT_TRUE(MakeBank(dir / "study.mdb"));

  Copy update(ZHILAN_UPDATE_HELPER, {QString::fromStdString((dir / "study.mdb").string()),
                                     QString::fromStdString(server.base()), "25"});
  // Killed the moment the first row is reported, with the rest still to come.
  std::vector<std::string> texts{update.ReadLine(60000)};
  update.Kill();
  for (const QByteArray& line : update.process().readAllStandardOutput().split('\n')) {
    if (!line.trimmed().isEmpty()) texts.push_back(line.trimmed().toStdString());
  }

  const auto reports = RowReports(texts);
  ASSERT_FALSE(reports.empty()) << (texts.empty() ? "" : texts.front());
  const auto stored = StoredIds(dir / "study.mdb");
  for (const auto& [id, reportedStored] : reports) {
    if (reportedStored) {
      EXPECT_EQ(stored.count(id), 1u) << "reported as stored, then lost: " << id;
    }
  }
}

}  // namespace
