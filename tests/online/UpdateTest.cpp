// The update: the questions after the local ones, from the server into the
// local bank, row by row.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>

#include "online/ProgramAccess.h"
#include "online/QuestionCounts.h"
#include "online/Update.h"
#include "support/Banks.h"
#include "support/FixtureProgram.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"
#include "support/ServerProcess.h"

namespace {

const std::string kApostrophe = "Which of these isn't a noble gas? It's a trick: ' OR 1=1 --";

class UpdateTest : public FixtureProgram {
 protected:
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
  ASSERT_TRUE(Execute(program_.数据库连接1, "DELETE FROM study WHERE ID = 20"));
  const auto localBefore = BankRows(program_.DatabasePath);
  program_.OnlineFlag = 1;
  program_.ServerBase = server.base();

  CountWorker(program_.access);
  EXPECT_EQ(ui_.StatusTexts().back(), "本地:24条/网络:28条");
  ASSERT_TRUE(ui_[Control::图形按钮3].visible);

  ui_.ClearLog();
  LookDuringTheWait();
  UpdateFromServer(program_);

  EXPECT_EQ(ui_.Log(), (std::vector<std::string>{
                           "透明标签1.text=正在更新第25条失败！",
                           "透明标签1.text=正在更新第26条成功！",
                           "透明标签1.text=正在更新第27条成功！",
                           "透明标签1.text=正在更新第28条成功！",
                           "透明标签1.text=更新完成4条试题",
                           "图形按钮3.hidden",
                           "透明标签1.text=本地:28条/网络:28条",
                       }));
  EXPECT_EQ(program_.LocalQuestionCount, 28);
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
  EXPECT_EQ(BankRows(program_.DatabasePath), expected);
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
  program_.ServerBase = server.Url("");
  program_.ServerCountText = "30";
  const auto before = BankRows(program_.DatabasePath);

  for (const std::string reply :
       {"", "this is not JSON", R"({"study":"none"})", R"({"other":[]})"}) {
    program_.LocalQuestionCount = 25;
    ui_[Control::图形按钮3].visible = true;
    ui_.ClearLog();
    body = reply;
    UpdateFromServer(program_);
    EXPECT_EQ(asked, "/DataBase/id.php?id=26") << reply;
    EXPECT_EQ(ui_.StatusTexts(),
              (std::vector<std::string>{"更新完成0条试题", "本地:25条/网络:30条"}))
        << reply;
    EXPECT_FALSE(ui_[Control::图形按钮3].visible) << reply;
  }
  EXPECT_EQ(BankRows(program_.DatabasePath), before);
}

TEST_F(UpdateTest, MissingMembersGoInAsEmptyTexts) {
  LoopbackHttpServer server;
  server.routes().Get("/DataBase/id.php", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        G(R"({"study":[{"id":"31","subject":"只有题目的题"},{"subject":"没有题号"}]})"),
        "application/json");
  });
  server.Start();
  program_.ServerBase = server.Url("");
  program_.LocalQuestionCount = 30;
  program_.ServerCountText = "32";
  UpdateFromServer(program_);
  EXPECT_EQ(ui_.StatusTexts(),
            (std::vector<std::string>{"正在更新第31条成功！", "正在更新第条失败！",
                                      "更新完成2条试题", "本地:32条/网络:32条"}));
  EXPECT_EQ(BankRows(program_.DatabasePath).back(), "31|只有题目的题|||");
}

}  // namespace
