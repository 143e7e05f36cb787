// The real window against the real question-bank server, offscreen: the
// counts and the update button at start, the demo pictures on the banner, a
// click on the banner and on the update button, as a user meets them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "app/DesktopProgram.h"
#include "online/Online.h"
#include "support/Banks.h"
#include "support/Gbk.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

template <typename Condition>
bool WaitUntil(Condition condition, int milliseconds = 20000) {
  for (QDeadlineTimer deadline(milliseconds); !condition();) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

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
  QInputMethodEvent typed;
  typed.setCommitString(QStringLiteral("isn't"));
  QApplication::sendEvent(w.编辑框1, &typed);
  QTest::keyClick(w.编辑框1, Qt::Key_Return);
  EXPECT_EQ(w.透明标签1->text(), QStringLiteral("共查到1条试题"));
  EXPECT_TRUE(w.超级按钮1->isHidden());
  EXPECT_FALSE(w.时钟1->isActive());
  QTest::qWait(1500);  // let the page render for the picture
  Screenshot(w, "online-search.png");
}

}  // namespace
