// The bank locked by another program while an update arrives.
#include <gtest/gtest.h>

#include "online/Update.h"
#include "support/BankLock.h"
#include "support/Banks.h"
#include "support/FixtureProgram.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"

namespace {

using LockedBank = FixtureProgram;

// Every row is reported as failed at once, without waiting out the lock
// row by row (a hundred waits would keep the window for minutes), and the
// bank, let go, is as it was.
TEST_F(LockedBank, AnUpdateReportsEveryRowAsFailedAtOnce) {
  std::string body = "{\"study\":[";
  for (int id = 26; id < 126; ++id)
    body += (id > 26 ? ",{\"id\":" : "{\"id\":") + std::to_string(id) + ",\"subject\":\"q\"}";
  body += "]}";
  LoopbackHttpServer server;
  server.routes().Get("/DataBase/id.php",
                      [&](const httplib::Request&, httplib::Response& response) {
                        response.set_content(body, "application/json");
                      });
  server.Start();
  program_.online.ServerBase = server.Url("");
  program_.online.LocalQuestionCount = 25;
  program_.online.ServerCountText = "125";
  const auto before = BankRows(program_.bank.DatabasePath);

  BankLock lock(program_.bank.DatabasePath, BankLock::Kind::Exclusive);
  ASSERT_TRUE(lock.held());
  UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
  lock.Release();

  std::vector<std::string> expected;
  for (int id = 26; id < 126; ++id)
    expected.push_back("正在更新第" + std::to_string(id) + "条失败！");
  expected.push_back("更新完成100条试题");
  expected.push_back("本地:125条/网络:125条");
  EXPECT_EQ(ui_.StatusTexts(), expected);
  EXPECT_EQ(BankRows(program_.bank.DatabasePath), before);
}

}  // namespace
