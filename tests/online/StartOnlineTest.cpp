// A start with the question-bank server answering: online, counts from both
// sides and the server's pictures, beside the rest of the start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/Program.h"
#include "app/StartUp.h"
#include "support/Banks.h"
#include "support/MemoryControls.h"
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

  const std::string saved = std::getenv("ZHILAN_SERVER") ? std::getenv("ZHILAN_SERVER") : "";
  setenv("ZHILAN_SERVER", server.base().c_str(), 1);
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
  setenv("ZHILAN_SERVER", saved.c_str(), 1);
}

}  // namespace
