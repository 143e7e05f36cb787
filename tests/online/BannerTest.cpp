// The start-up banner: the server's picture set in turn, a click opening the
// link of the picture shown. The slideshow's timer is driven by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "online/BuiltInBanner.h"
#include "app/Program.h"
#include "online/Banner.h"
#include "online/Online.h"
#include "support/Banks.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"
#include "support/MemoryControls.h"
#include "support/ServerProcess.h"

namespace {

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.online.VersionText = "1.1";
    // OpenLink records each link as a UTF-8 string instead of opening it, so tests can compare
    // what a click would have opened.
    program_.online.OpenLink = [this](const Text& link) { opened_.push_back(U(link)); };
  }
  // The worker is started and joined at once, so every check after RunWorker sees its finished
  // state. The slideshow's timer never fires on its own here: each turn comes from an explicit
  // TurnBannerPicture call.
  void RunWorker() {
    StartBannerWorker(program_.online);
    JoinWorkers(program_.online);
  }
  Bytes Shown() { return ui_[Control::超级按钮1].picture; }

  MemoryControls ui_;
  // Members are initialised in declaration order, so ui_ must stay declared above program_, which
  // is built over it.
  Program program_{ui_};
  std::vector<std::string> opened_;
};

TEST_F(BannerTest, ShowsTheServersPicturesInTurnAndOpensTheLinkOfTheOneShown) {
  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "bank.mdb"));
  const auto set = dir / "pictures" / "知岚启动图";
  std::filesystem::create_directories(set);
  WriteFile(set / "1.jpg", "first");
  WriteFile(set / "2.jpg", "second");
  WriteFile(set / "3.jpg", "third");
  WriteFile(set / "links.txt",
            "http://127.0.0.1:9/一\nhttp://127.0.0.1:9/two\nhttps://127.0.0.1:9/3\n");
  // A port of 0 means the server process did not come up, and nothing after this line could work.
  ServerProcess server(dir / "bank.mdb", dir / "pictures");
  ASSERT_NE(server.port(), 0);
  program_.online.ServerBase = server.base();

  // No picture set has been fetched yet, so there is no link to open.
  OpenBannerLink(program_.online);
  EXPECT_TRUE(opened_.empty()) << "a click on the start-up picture opens nothing";

  RunWorker();
  EXPECT_EQ(program_.online.PictureList, (std::vector<Bytes>{B("first"), B("second"), B("third")}));
  EXPECT_EQ(program_.online.LinkList.size(), 3u);
  EXPECT_EQ(program_.online.LastPicture, B("third"));
  // The log shows the first picture being set: 5 bytes is the size of "first". The timer's period
  // is set after the picture.
  EXPECT_EQ(ui_.Log(), (std::vector<std::string>{"超级按钮1.visible", "超级按钮1.picture=5 bytes",
                                                 "时钟1.period=4000"}));
  // CurrentPicture counts from 1. It is 0 while no slideshow runs, and 1 once the first picture is
  // shown.
  EXPECT_EQ(program_.online.CurrentPicture, 1);
  EXPECT_EQ(Shown(), B("first"));

  // The timer: second, third, then the first again.
  const Bytes order[] = {B("second"), B("third"), B("first"), B("second")};
  // Starting from picture 1, four turns go to 2, 3, 1 and 2: after the third picture the count
  // wraps back to the first.
  for (const Bytes& next : order) {
    TurnBannerPicture(program_.online);
    EXPECT_EQ(Shown(), next);
  }
  EXPECT_EQ(program_.online.CurrentPicture, 2);
  OpenBannerLink(program_.online);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://127.0.0.1:9/two"});
  TurnBannerPicture(program_.online);
  TurnBannerPicture(program_.online);
  // From picture 2, two turns go to 3 and then 1, so this click opens the first link, the one with
  // a non-ASCII path.
  OpenBannerLink(program_.online);
  EXPECT_EQ(opened_.back(), "http://127.0.0.1:9/一");

  // The set was asked for by its name, and each picture fetched once (their
  // order is the list's, above: the server logs a request once it has
  // answered, and a slow log line may come after the next request's).
  std::vector<std::string> asked;
  // Each entry keeps the text after `"GET ` (five characters), which starts with the requested
  // path.
  for (const std::string& line : server.LogLines())
    if (line.find("\"GET ") != line.npos) asked.push_back(line.substr(line.find("\"GET ") + 5));
  // Four requests in all: the set once and each of its three pictures once.
  ASSERT_EQ(asked.size(), 4u);
  std::sort(asked.begin(), asked.end());  // "/DataBase/…" before "/pictures/…"
  EXPECT_EQ(asked[0].find("/DataBase/BigPicture.php?Name="), 0u);
  EXPECT_NE(asked[0].find("%E7%9F%A5%E5%B2%9A%E5%90%AF%E5%8A%A8%E5%9B%BE"), std::string::npos)
      << asked[0];
  // After sorting, entries 1 to 3 are the picture requests, and "1.jpg" to "3.jpg" sort in that
  // order.
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(asked[i].find("/" + std::to_string(i) + ".jpg"), std::string::npos) << asked[i];
}

// A picture set server whose BigPicture reply the test writes; it also serves
// /p/<name> as the bytes "<name>" and counts every picture fetched.
class SetServer {
 public:
  SetServer() {
    server_.routes().Get("/DataBase/BigPicture.php",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           // The handlers run on the server's threads while Reply and names run on
                           // the test's thread, so reply_ and names_ share this mutex.
                           std::lock_guard lock(mutex_);
                           names_.push_back(request.get_param_value("Name"));
                           response.set_content(G(reply_), "application/json");
                         });
    server_.routes().Get("/p/(.*)",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           // fetched_ is atomic, so this handler needs no lock.
                           ++fetched_;
                           // The body is whatever the path captured after "/p/": "/p/a" answers
                           // "a".
                           response.set_content(request.matches[1].str(), "image/jpeg");
                         });
    server_.Start();
  }
  std::string Url(std::string_view path = "") const { return server_.Url(path); }
  void Reply(std::string json) {
    std::lock_guard lock(mutex_);
    // "@" stands for this server's address.
    for (std::size_t at; (at = json.find('@')) != std::string::npos;) json.replace(at, 1, Url());
    reply_ = json;
  }
  int fetched() const { return fetched_; }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  LoopbackHttpServer server_;
  std::mutex mutex_;
  std::string reply_;
  std::vector<std::string> names_;
  std::atomic<int> fetched_{0};
};

TEST_F(BannerTest, OnlyStateOffWithPicturesStartsTheSlideshow) {
  SetServer server;
  program_.online.ServerBase = server.Url();
  const std::string pictures = R"("Picture":"@/p/a/pelox/@/p/b","Pictureurl":"http://x.test/a")";
  // Only an exact "OFF" starts anything. "ON", lowercase "off", "OFF " with a trailing space, a
  // missing State, a non-JSON reply and an empty reply all leave the banner alone.
  for (const std::string& reply : std::vector<std::string>{
           R"({"State":"ON",)" + pictures + "}",
           R"({"State":"off",)" + pictures + "}",
           R"({"State":"OFF ",)" + pictures + "}",
           "{" + pictures + "}",
           "State=OFF",
           "",
       }) {
    server.Reply(reply);
    RunWorker();
    EXPECT_TRUE(program_.online.PictureList.empty()) << reply;
    EXPECT_TRUE(ui_.Log().empty()) << reply << ": the start-up picture stays, untouched";
    EXPECT_EQ(program_.online.CurrentPicture, 0);
  }
  // Across all six replies, no picture was ever downloaded.
  EXPECT_EQ(server.fetched(), 0);

  // A failed request: the same.
  program_.online.ServerBase = ClosedServerAddress();
  RunWorker();
  EXPECT_TRUE(ui_.Log().empty());
  OpenBannerLink(program_.online);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(BannerTest, PictureAndLinkTextsAreSplitByTheirRule) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"http://a.b", {}},
      {"", {}},
      {"http://a.bc", {"http://a.bc"}},
      {"http://a/pelox/", {"http://a"}},
      {"a/pelox//pelox/c", {"a", "", "c"}},
      {"/pelox/a", {"", "a"}},
      {"http://a/PELOX/http://b", {"http://a/PELOX/http://b"}},
      {"甲/pelox/乙/pelox/", {"甲", "乙"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces;
    for (const Text& piece : SplitBannerList(G(c.text))) pieces.push_back(U(piece));
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

TEST_F(BannerTest, PicturesAreKeptInTheirPlacesEvenWhenADownloadFails) {
  SetServer server;
  program_.online.ServerBase = server.Url();
  // An empty address, an address that is not the web's, and one that fails
  // each keep a place with no picture in it; the links are one short.
  server.Reply(R"({"State":"OFF","Picture":"@/p/a/pelox//pelox/file:///etc/hostname/pelox/)" +
               ClosedServerAddress() +
               R"(/p/x/pelox/@/p/e","Pictureurl":"http://x.test/1/pelox/file:///etc/hostname"})");
  RunWorker();
  // There are five places: "a", the empty address, the file address, the failing address, and "e".
  // Only "a" and "e" download, which is why fetched() is 2. The link text splits into two links.
  EXPECT_EQ(program_.online.PictureList, (std::vector<Bytes>{B("a"), {}, {}, {}, B("e")}));
  EXPECT_EQ(program_.online.LastPicture, B("e"));
  EXPECT_EQ(server.fetched(), 2);
  EXPECT_EQ(Shown(), B("a"));

  TurnBannerPicture(program_.online);  // the empty address's place: no picture
  EXPECT_EQ(Shown(), Bytes());
  // CurrentPicture 2 pairs with the second link, the file address, which is not opened.
  EXPECT_EQ(program_.online.CurrentPicture, 2);
  OpenBannerLink(program_.online);
  EXPECT_TRUE(opened_.empty()) << "only web addresses are opened";
  TurnBannerPicture(program_.online);
  OpenBannerLink(program_.online);
  EXPECT_TRUE(opened_.empty()) << "the third picture has no link";
  // From place 3, three turns go to 4, 5 and then wrap to 1.
  for (int i = 0; i < 3; ++i) TurnBannerPicture(program_.online);
  EXPECT_EQ(program_.online.CurrentPicture, 1);
  OpenBannerLink(program_.online);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://x.test/1"});
}

TEST_F(BannerTest, NoPictureAtAllSetsTheBuiltInPicture) {
  SetServer server;
  program_.online.ServerBase = server.Url();
  // Ten bytes, no separator: no picture.
  server.Reply(R"({"State":"OFF","Picture":"http://a.b","Pictureurl":"http://x.test/1"})");
  RunWorker();
  EXPECT_TRUE(program_.online.PictureList.empty());
  EXPECT_EQ(program_.online.LinkList.size(), 1u);
  const Bytes builtIn = BuiltInBannerPicture();
  ASSERT_FALSE(builtIn.empty());
  EXPECT_EQ(ui_.Log(), std::vector<std::string>{
                           "超级按钮1.picture=" + std::to_string(builtIn.size()) + " bytes"});
  EXPECT_EQ(Shown(), builtIn);
  EXPECT_EQ(ui_[Control::时钟1].period, 0);
  // No slideshow is running, so the one link is never reached.
  OpenBannerLink(program_.online);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(BannerTest, OneAddressGivesOnePictureShownAgainAndAgain) {
  SetServer server;
  program_.online.ServerBase = server.Url();
  program_.online.VersionText = "1.2";
  server.Reply(R"({"State":"OFF","Picture":"@/p/only","Pictureurl":"http://x.test/only"})");
  RunWorker();
  // The version text chooses which set name is asked for: "1.2" asks for "brmo".
  EXPECT_EQ(server.names(), std::vector<std::string>{"brmo"}) << "another version's set";
  EXPECT_EQ(program_.online.PictureList, std::vector<Bytes>{B("only")});
  EXPECT_TRUE(program_.online.LastPicture.empty()) << "kept only for pictures from a list";
  // With only one picture, a turn wraps straight back to it and CurrentPicture stays 1.
  TurnBannerPicture(program_.online);
  EXPECT_EQ(Shown(), B("only"));
  EXPECT_EQ(program_.online.CurrentPicture, 1);
  OpenBannerLink(program_.online);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://x.test/only"});
}

TEST_F(BannerTest, TakesAtMostTheFirstFiftyPicturesAndAsManyLinks) {
  SetServer server;
  program_.online.ServerBase = server.Url();
  std::string pictures, links;
  // There are sixty pictures and sixty links, each ending with a separator whose empty tail is
  // dropped. Only the first fifty of each are used.
  for (int i = 1; i <= 60; ++i) {
    pictures += "@/p/" + std::to_string(i) + "/pelox/";
    links += "http://x.test/" + std::to_string(i) + "/pelox/";
  }
  server.Reply(R"({"State":"OFF","Picture":")" + pictures + R"(","Pictureurl":")" + links +
               R"("})");
  RunWorker();
  EXPECT_EQ(server.fetched(), 50);
  ASSERT_EQ(program_.online.PictureList.size(), 50u);
  EXPECT_EQ(program_.online.PictureList.front(), B("1"));
  EXPECT_EQ(program_.online.PictureList.back(), B("50"));
  EXPECT_EQ(program_.online.LastPicture, B("50"));
  ASSERT_EQ(program_.online.LinkList.size(), 50u);
  EXPECT_EQ(U(program_.online.LinkList.back()), "http://x.test/50");

  // The fiftieth picture opens its own link and is followed by the first.
  for (int i = 1; i < 50; ++i) TurnBannerPicture(program_.online);
  EXPECT_EQ(Shown(), B("50"));
  OpenBannerLink(program_.online);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://x.test/50"});
  TurnBannerPicture(program_.online);
  EXPECT_EQ(Shown(), B("1"));
}

TEST_F(BannerTest, ABannerASearchHasPutAwayStaysAway) {
  SetServer server;
  program_.online.ServerBase = server.Url();
  server.Reply(R"({"State":"OFF","Picture":"@/p/a/pelox/@/p/b","Pictureurl":""})");
  // With the button already hidden, the worker still downloads both pictures but changes no
  // control and leaves CurrentPicture at 0.
  ui_[Control::超级按钮1].visible = false;  // what the first search did
  RunWorker();
  EXPECT_EQ(program_.online.PictureList.size(), 2u);
  EXPECT_TRUE(ui_.Log().empty());
  EXPECT_FALSE(ui_[Control::超级按钮1].visible);
  EXPECT_EQ(ui_[Control::时钟1].period, 0);
  EXPECT_EQ(program_.online.CurrentPicture, 0);
}

TEST_F(BannerTest, TheSlideshowStartsOnTheWindowsThread) {
  SetServer server;
  program_.online.ServerBase = server.Url();
  server.Reply(R"({"State":"OFF","Picture":"@/p/a/pelox/@/p/b","Pictureurl":""})");
  std::vector<std::function<void()>> queued;
  std::mutex mutex;
  // The hook is called from the worker's thread, so queued is guarded. Here the worker hands over
  // the slideshow's start instead of touching the controls itself.
  program_.online.OnWindowThread = [&](std::function<void()> task) {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(task));
  };
  RunWorker();
  EXPECT_EQ(program_.online.PictureList.size(), 2u);
  EXPECT_TRUE(ui_.Log().empty()) << "the worker itself starts nothing";
  ASSERT_EQ(queued.size(), 1u);
  // Running the queued task on the test's thread shows picture 1 and sets the timer's period to
  // 4000.
  queued[0]();  // the window's thread gets to it
  EXPECT_EQ(program_.online.CurrentPicture, 1);
  EXPECT_EQ(ui_[Control::时钟1].period, 4000);
}

}  // namespace
