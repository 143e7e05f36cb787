// The real window against the real question-bank server, offscreen: the
// counts and the update button at start, the demo pictures on the banner, a
// click on the banner and on the update button, as a user meets them.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTimer>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "support/Banks.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"
#include "support/RealWindow.h"
#include "support/ServerProcess.h"

namespace {

const std::filesystem::path kDemoSet = std::filesystem::path(ZHILAN_DEMO_PICTURES) / "知岚启动图";
const std::string kApostrophe = "Tom's new question isn't hard";

QImage DemoPicture(const char* file) {
  return QImage(QString::fromStdString((kDemoSet / file).string()))
      .convertToFormat(QImage::Format_RGB32);
}

// Screenshots for a person to look at, when ZHILAN_SCREENSHOTS names a folder.
void Screenshot(QWidget& window, const char* name) {
  if (const char* folder = std::getenv("ZHILAN_SCREENSHOTS"))
    window.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name)));
}

class OnlineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        MakeBank(serverDir_ / "bank.mdb",
                 {{"26", kApostrophe, "A、对/pelox/B、错/pelox/", "A", "单选题"},
                  {"27", "在线更新的第二题____。", "", "答案", "填空题"},
                  {"28", "在线更新的第三题？", "A、甲/pelox/B、乙/pelox/", "AB", "多选题"}}));
    std::filesystem::create_directories(serverDir_ / "pictures");
    std::filesystem::copy(kDemoSet, serverDir_ / "pictures" / "知岚启动图",
                          std::filesystem::copy_options::recursive);
    server_ = std::make_unique<ServerProcess>(serverDir_ / "bank.mdb", serverDir_ / "pictures");
    ASSERT_NE(server_->port(), 0);
    saved_ = std::getenv("ZHILAN_SERVER");
    setenv("ZHILAN_SERVER", server_->base().c_str(), 1);
    ASSERT_TRUE(MakeBank(dir_ / "study.mdb"));
    desktop_ = std::make_unique<DesktopProgram>();
    // Nothing opens a real browser here; the links are recorded instead.
    desktop_->program.online.OpenLink = [this](const Text& link) { opened_.push_back(U(link)); };
  }
  void TearDown() override {
    desktop_.reset();
    setenv("ZHILAN_SERVER", saved_.c_str(), 1);
  }

  TempDir serverDir_, dir_;
  std::unique_ptr<ServerProcess> server_;
  std::string saved_;
  std::unique_ptr<DesktopProgram> desktop_;
  std::vector<std::string> opened_;
};

TEST_F(OnlineWindowTest, CountsBannerAndUpdateInTheRealWindow) {
  desktop_->Start(dir_.path());
  MainWindow& w = desktop_->window;
  desktop_->program.online.checked.wait();  // the check runs beside the start
  EXPECT_EQ(desktop_->program.online.OnlineFlag, 1);

  ASSERT_TRUE(WaitUntil([&] {
    return w.透明标签1->text() == QStringLiteral("本地:25条/网络:28条") && !w.图形按钮3->isHidden();
  })) << w.透明标签1->text().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return w.时钟1->isActive(); })) << "the slideshow did not start";
  EXPECT_EQ(w.时钟1->interval(), 4000);
  EXPECT_FALSE(w.超级按钮1->isHidden());
  EXPECT_EQ(w.超级按钮1->Picture().toImage().convertToFormat(QImage::Format_RGB32),
            DemoPicture("01.jpg"));
  Screenshot(w, "online-start.png");

  const auto before = BankRows(dir_ / "study.mdb");
  const std::vector<Text>& linkList = desktop_->program.online.LinkList;
  ASSERT_EQ(linkList.size(), 3u);
  QTest::mouseClick(w.超级按钮1, Qt::LeftButton);
  EXPECT_EQ(opened_, std::vector<std::string>{U(linkList[0])});

  // The timer's turn, then a click on the second picture.
  w.onTimer();
  EXPECT_EQ(w.超级按钮1->Picture().toImage().convertToFormat(QImage::Format_RGB32),
            DemoPicture("02.jpg"));
  QTest::mouseClick(w.超级按钮1, Qt::LeftButton);
  EXPECT_EQ(opened_, (std::vector<std::string>{U(linkList[0]), U(linkList[1])}));

  // The update: what the window shows while it waits, and after.
  QString duringWait;
  QTimer::singleShot(500, [&] {
    duringWait = w.透明标签1->text();
    Screenshot(w, "online-update.png");
  });
  QTest::mouseClick(w.图形按钮3, Qt::LeftButton);
  // The update runs on a worker; the window goes on meanwhile.
  ASSERT_TRUE(WaitUntil([&] {
    return !duringWait.isEmpty() && w.透明标签1->text().startsWith(QStringLiteral("本地:"));
  }));
  EXPECT_EQ(duringWait, QStringLiteral("更新完成3条试题"));
  EXPECT_EQ(w.透明标签1->text(), QStringLiteral("本地:28条/网络:28条"));
  EXPECT_TRUE(w.图形按钮3->isHidden());
  const auto rows = BankRows(dir_ / "study.mdb");
  ASSERT_EQ(rows.size(), before.size() + 3);
  EXPECT_EQ(rows[25], "26|" + kApostrophe + "|A、对/pelox/B、错/pelox/|A|单选题");

  // The new question is found at once; the banner makes way for it.
  TypeThroughInputMethod(w.编辑框1, QStringLiteral("isn't"));
  QTest::keyClick(w.编辑框1, Qt::Key_Return);
  EXPECT_EQ(w.透明标签1->text(), QStringLiteral("共查到1条试题"));
  EXPECT_TRUE(w.超级按钮1->isHidden());
  EXPECT_FALSE(w.时钟1->isActive());
  QTest::qWait(1500);  // let the page render for the picture
  Screenshot(w, "online-search.png");
}

// The update is asked for once, however often the user clicks while the
// server keeps its answer back: a second click, a click that reaches the
// handler directly, nothing starts another. The window handles input all the
// while, and the counts shown afterwards are the rows stored.
TEST(UpdateWindow, ClickedTwiceWhileTheServerHoldsTheReplyItRunsOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int asked = 0;
  LoopbackHttpServer server;
  server.routes().Get("/DataBase/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("28", "text/plain");
  });
  server.routes().Get("/DataBase/id.php", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(mutex);
    ++asked;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    response.set_content(G(R"({"study":[)"
                           R"({"id":"26","subject":"新题一","ProblemOption":"","Answer":"甲","type":"填空题"},)"
                           R"({"id":"27","subject":"新题二","ProblemOption":"","Answer":"乙","type":"填空题"},)"
                           R"({"id":"28","subject":"新题三","ProblemOption":"","Answer":"丙","type":"填空题"}]})"),
                         "application/json");
  });
  server.Start();
  auto release = [&] {
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  // Let go on every path, so a failed check never leaves the server waiting.
  const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(
      &released, [&](void*) { release(); });

  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "study.mdb"));
  const char* saved = std::getenv("ZHILAN_SERVER");
  const std::string savedServer = saved ? saved : "";
  setenv("ZHILAN_SERVER", server.Url("").c_str(), 1);
  {
    DesktopProgram desktop;
    std::mutex textsMutex;
    std::vector<std::string> texts;
    desktop.controls.onStatusText = [&](const Text& text) {
      const std::lock_guard lock(textsMutex);
      texts.push_back(U(text));
    };
    desktop.Start(dir.path());
    MainWindow& w = desktop.window;
    ASSERT_TRUE(WaitUntil([&] { return !w.图形按钮3->isHidden(); }));

    QTest::mouseClick(w.图形按钮3, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] {
      const std::lock_guard lock(mutex);
      return asked == 1;
    }));
    // The server holds the reply: click again, and again past the button.
    QTest::mouseClick(w.图形按钮3, Qt::LeftButton);
    w.图形按钮3->click();
    w.onUpdate();
    // The window still takes input meanwhile.
    QTest::keyClicks(w.编辑框1, "abc");
    EXPECT_EQ(w.编辑框1->text(), QStringLiteral("abc"));
    QTest::qWait(300);
    release();

    ASSERT_TRUE(WaitUntil([&] {
      const std::lock_guard lock(textsMutex);
      return !texts.empty() && texts.back().rfind("本地:", 0) == 0 &&
             std::find(texts.begin(), texts.end(), "更新完成3条试题") != texts.end();
    }));
    JoinWorkers(desktop.program.online);
    const std::lock_guard lock(textsMutex);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "更新完成3条试题"), 1);
    const std::size_t rows = BankRows(dir / "study.mdb").size();
    EXPECT_EQ(rows, 28u);
    EXPECT_EQ(texts.back(), "本地:" + std::to_string(rows) + "条/网络:28条");
    EXPECT_TRUE(w.图形按钮3->isHidden());
  }
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(asked, 1);
  }
  setenv("ZHILAN_SERVER", savedServer.c_str(), 1);
}

}  // namespace
