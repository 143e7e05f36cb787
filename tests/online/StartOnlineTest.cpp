// A start with the question-bank server answering: online, counts from both
// sides and the server's pictures, beside the rest of the start.
#include <gtest/gtest.h>

#include <chrono>

#include "app/Program.h"
#include "app/StartUp.h"
#include "support/Banks.h"
#include "support/LoopbackServers.h"
#include "support/MemoryControls.h"
#include "support/ScopedEnv.h"
#include "support/ServerProcess.h"

namespace {

TEST(StartUp, WithTheServerAnsweringTheProgramGoesOnline) {
  TempDir serverDir;
  ASSERT_TRUE(MakeBank(serverDir / "bank.mdb"));
  ASSERT_TRUE(AddNumberedRows(serverDir / "bank.mdb", 26, 30));
  std::filesystem::create_directories(serverDir / "pictures" / "知岚启动图");
  WriteFile(serverDir / "pictures" / "知岚启动图" / "a.png", "picture a");
  WriteFile(serverDir / "pictures" / "知岚启动图" / "b.png", "picture b");
  ServerProcess server(serverDir / "bank.mdb", serverDir / "pictures");
  ASSERT_NE(server.port(), 0);

  const ScopedEnv address("ZHILAN_SERVER", server.base().c_str());
  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "study.mdb"));
  MemoryControls ui;
  {
    Program program(ui);
    RunStartUp(program, dir.path());
    JoinWorkers(program.online);

    EXPECT_EQ(program.online.OnlineFlag, 1);
    EXPECT_EQ(ui.StatusTexts(),
              (std::vector<std::string>{"试题数据库连接成功！", "本地:25条/网络:30条"}));
    EXPECT_TRUE(ui[Control::图形按钮3].visible);
    EXPECT_EQ(program.online.PictureList.size(), 2u);
    EXPECT_EQ(program.online.CurrentPicture, 1);
    EXPECT_EQ(ui[Control::时钟1].period, 4000);
    EXPECT_EQ(ui[Control::超级按钮1].picture, Bytes({'p', 'i', 'c', 't', 'u', 'r', 'e', ' ', 'a'}));
  }
}

// A server that takes the connection and never answers keeps nothing of the
// start waiting: when the start-up returns, the page is shown and the bank
// connected while the online check is still waiting for the server. The
// counts follow once the check gives up, as for a start without a network.
TEST(StartUp, AServerThatNeverAnswersDelaysNothingButTheCounts) {
  RawHttpServer server([](const RawRequest&) { return std::nullopt; });
  const ScopedEnv address("ZHILAN_SERVER", server.Url("").c_str());
  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "study.mdb"));
  MemoryControls ui;
  {
    Program program(ui);
    RunStartUp(program, dir.path());
    ASSERT_TRUE(program.online.checked.valid());
    EXPECT_EQ(program.online.checked.wait_for(std::chrono::seconds(0)),
              std::future_status::timeout)
        << "the start-up waited for the online check";
    EXPECT_EQ(ui[Control::超文本浏览框1].address, dir / "index.html");
    EXPECT_EQ(ui.StatusTexts(), std::vector<std::string>{"试题数据库连接成功！"});

    JoinWorkers(program.online);
    EXPECT_EQ(program.online.OnlineFlag, 0);
    EXPECT_EQ(ui.StatusTexts(),
              (std::vector<std::string>{"试题数据库连接成功！", "本地:25条/无网络状态"}));
    EXPECT_FALSE(ui[Control::图形按钮3].visible);
    EXPECT_FALSE(server.Requests().empty()) << "the check never reached the server";
  }
}

}  // namespace
