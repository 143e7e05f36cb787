// The question counts: the local bank's beside the server's, and the update
// button when the server holds more.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bank/Search.h"
#include "online/Online.h"
#include "online/QuestionCounts.h"
#include "support/Banks.h"
#include "support/FixtureProgram.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"

namespace {

class QuestionCountsTest : public FixtureProgram {
 protected:
  // Runs the count as the connect starts it, and waits for it.
  void Count() {
    StartCountWorker(program_.online, program_.bank.数据库连接1);
    JoinWorkers(program_.online);
  }
  // Clears both counts, hides the update button and empties the log, so each case in a loop starts
  // from a fresh window.
  void Reset() {
    program_.online.LocalQuestionCount = 0;
    program_.online.ServerCountText.clear();
    ui_[Control::图形按钮3].visible = false;
    ui_.ClearLog();
  }
};

// The fixture bank holds 25 rows, so a server count of 4500 is larger: the label shows both counts
// and then the button is shown.
TEST_F(QuestionCountsTest, ShowsBothCountsAndTheButtonWhenTheServerHoldsMore) {
  ASSERT_NO_FATAL_FAILURE(ServeQuestionsUpTo(4500));
  program_.online.OnlineFlag = 1;

  Count();
  EXPECT_EQ(program_.online.LocalQuestionCount, 25);
  EXPECT_EQ(program_.online.ServerCountText, "4500");
  EXPECT_EQ(ui_.Log(), (std::vector<std::string>{"透明标签1.text=本地:25条/网络:4500条",
                                                 "图形按钮3.visible"}));
}

// The reply is served GBK-encoded and shown as sent, between 网络: and 条. The button appears only
// when the reply, read as a number, exceeds the local 25. Full-width digits and leading spaces
// with a trailing 条 still read as numbers, while abc, -30 and an empty reply do not; a 20-digit
// reply counts as larger rather than failing. Each case asks the server exactly once.
TEST_F(QuestionCountsTest, TheServersReplyIsShownAsSentAndReadAsANumber) {
  std::string body;
  std::atomic<int> asked{0};
  LoopbackHttpServer server;
  server.routes().Get("/DataBase/", [&](const httplib::Request&, httplib::Response& response) {
    ++asked;
    response.set_content(body, "text/plain");
  });
  server.Start();
  program_.online.OnlineFlag = 1;
  program_.online.ServerBase = server.Url("");

  struct Case {
    std::string reply;  // UTF-8
    bool button;
  };
  const Case cases[] = {
      {"26", true},       {"25", false},    {"24", false},
      {"４５００", true}, {"  26条", true}, {"abc", false},
      {"-30", false},     {"", false},      {"99999999999999999999", true},
  };
  for (const Case& c : cases) {
    Reset();
    body = G(c.reply);
    Count();
    EXPECT_EQ(ui_.StatusTexts(), std::vector<std::string>{"本地:25条/网络:" + c.reply + "条"})
        << c.reply;
    EXPECT_EQ(ui_[Control::图形按钮3].visible, c.button) << c.reply;
    EXPECT_EQ(program_.online.ServerCountText, G(c.reply));
  }
  EXPECT_EQ(asked, int(std::size(cases)));
}

// OnlineFlag is left at its default, so the server is never asked even though it would answer, and
// the label shows 无网络状态 instead of a server count.
TEST_F(QuestionCountsTest, OfflineShowsTheLocalCountAndAsksNothing) {
  std::atomic<int> asked{0};
  LoopbackHttpServer server;
  server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++asked;
    response.set_content("4500", "text/plain");
  });
  server.Start();
  program_.online.ServerBase = server.Url("");  // there, but the program is offline
  Count();
  EXPECT_EQ(ui_.Log(), std::vector<std::string>{"透明标签1.text=本地:25条/无网络状态"});
  EXPECT_EQ(asked, 0);
}

// Online but with a closed address, the server count is left empty between 网络: and 条 rather than
// showing the offline text.
TEST_F(QuestionCountsTest, AFailedCountRequestShowsAnEmptyServerCount) {
  program_.online.OnlineFlag = 1;
  program_.online.ServerBase = ClosedServerAddress();
  Count();
  EXPECT_EQ(ui_.Log(), std::vector<std::string>{"透明标签1.text=本地:25条/网络:条"});
}

// The count runs on its own thread over 60000 rows while searches loop on this thread until it
// finishes. Every search must still report its single hit, and the offline count text must appear
// exactly once, so the log holds searches plus one texts.
TEST_F(QuestionCountsTest, ASearchWhileCountingDisturbsNeither) {
  ASSERT_TRUE(AddNumberedRows(program_.bank.DatabasePath, 26, 60000));
  std::atomic<bool> counted{false};
  std::thread worker([&] {
    CountWorker(program_.online.access, RecordsOf(program_.bank.数据库连接1));
    counted = true;
  });
  int searches = 0;
  do {
    ui_.Type(Control::编辑框1, "首都");
    StartSearch(program_.ui, program_.bank);
    ++searches;
  } while (!counted);
  worker.join();
  EXPECT_EQ(program_.online.LocalQuestionCount, 60000);
  const auto texts = ui_.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "共查到1条试题"), searches);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "本地:60000条/无网络状态"), 1);
  EXPECT_EQ(texts.size(), std::size_t(searches) + 1);
}

// The program is destroyed while its worker waits on a server that holds the request open; only a
// weak pointer to the access object outlives it. Dropping the server ends the request, the pointer
// expiring shows the worker has let go, and the unchanged log shows it wrote nothing afterwards.
TEST(CountWorker, LeavesAProgramThatHasEndedAlone) {
  // The server takes the count request and answers only when it goes.
  auto server = std::make_unique<RawHttpServer>([](const RawRequest&) { return std::nullopt; });
  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "study.mdb"));
  MemoryControls ui;
  std::weak_ptr<OnlineAccess> access;
  {
    Program program(ui);
    program.bank.DatabasePath = dir / "study.mdb";
    program.online.OnlineFlag = 1;
    program.online.ServerBase = server->Url("");
    access = program.online.access;
    ASSERT_TRUE(Connect(program.bank.数据库连接1, program.bank.DatabasePath));
    StartCountWorker(program.online, program.bank.数据库连接1);
    // Polls for up to 2000 steps of 10 ms, about 20 seconds, until the request arrives.
    for (int i = 0; i < 2000 && server->Requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server->Requests().size(), 1u);
  }  // the program ends while its worker waits for the server

  const auto before = ui.Log();
  server.reset();  // the request ends; the worker returns
  for (int i = 0; i < 2000 && !access.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(access.expired()) << "the worker did not end";
  EXPECT_EQ(ui.Log(), before) << "the worker wrote to the window of an ended program";
}

}  // namespace
