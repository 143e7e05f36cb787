// The real window, offscreen, against what a hostile server sends: bytes that
// are no picture, a server that trickles, a count of megabytes. The window
// keeps answering and its memory stays within bounds.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "app/BannerButton.h"
#include "online/BuiltInBanner.h"
#include "support/Banks.h"
#include "support/LoopbackServers.h"
#include "support/MemoryUse.h"
#include "support/RealWindow.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

QByteArray AsBytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

void PutLittleEndian(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A BMP header that claims 50,000 × 50,000 pixels (some 10 GB decoded) and
// carries none of them.
QByteArray PictureBomb() {
  QByteArray bmp("BM");
  PutLittleEndian(bmp, 54, 4);  // file size, as claimed
  PutLittleEndian(bmp, 0, 4);
  PutLittleEndian(bmp, 54, 4);  // where the pixels would begin
  PutLittleEndian(bmp, 40, 4);  // the information header
  PutLittleEndian(bmp, 50000, 4);
  PutLittleEndian(bmp, 50000, 4);
  PutLittleEndian(bmp, 1, 2);
  PutLittleEndian(bmp, 24, 2);
  for (int i = 0; i < 6; ++i) PutLittleEndian(bmp, 0, 4);
  return bmp;
}

// Bytes from the server that are no picture: the banner shows none, nothing
// breaks, the memory stays within bounds, and the next good picture shows.
TEST(BannerPictureBytes, WhatIsNoPictureShowsNone) {
  const QByteArray builtIn = AsBytes(BuiltInBannerPicture());
  ASSERT_FALSE(builtIn.isEmpty());
  std::mt19937 random(7);
  QByteArray noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  QByteArray jpegHead = builtIn.left(2);  // the JPEG mark and nothing else
  jpegHead += noise;

  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("<html>404 Not Found</html>")},
      {"noise", noise},
      {"JPEG mark before noise", jpegHead},
      {"picture bomb", PictureBomb()},
  };
  QWidget window;
  window.resize(760, 550);
  BannerButton banner(&window);
  banner.setGeometry(10, 137, 740, 400);
  window.show();
  const PeakGrowth growth;
  for (const Case& c : cases) {
    banner.SetPictureData(builtIn);
    ASSERT_FALSE(banner.Picture().isNull());
    banner.SetPictureData(c.bytes);
    EXPECT_TRUE(banner.Picture().isNull()) << c.name;
    EXPECT_FALSE(window.grab().isNull()) << c.name << ": the window still paints";
  }
  EXPECT_LT(growth.Bytes(), 256 * kMiB);

  // A picture cut short shows what came of it, in its full size.
  banner.SetPictureData(builtIn.left(builtIn.size() / 2));
  EXPECT_EQ(banner.Picture().size(), QSize(740, 400));
}

// The program started against a question-bank server of its own choosing.
class HostileServerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::getenv("ZHILAN_SERVER");
    ASSERT_TRUE(MakeBank(dir_ / "study.mdb"));
  }
  void TearDown() override {
    desktop_.reset();
    setenv("ZHILAN_SERVER", saved_.c_str(), 1);
  }
  void Start(const std::string& server) {
    setenv("ZHILAN_SERVER", server.c_str(), 1);
    desktop_ = std::make_unique<DesktopProgram>();
    desktop_->program.online.OpenLink = [](const Text&) {};
    desktop_->Start(dir_.path());
  }
  MainWindow& Window() { return desktop_->window; }

  TempDir dir_;
  std::string saved_;
  std::unique_ptr<DesktopProgram> desktop_;
};

// A server that answers the online check but trickles the count and the
// picture set, a byte a second: both wait on their own threads, the window
// searches meanwhile, and it closes without waiting for them.
TEST_F(HostileServerWindow, ATricklingServerLeavesTheWindowUsable) {
  std::atomic<bool> stopping{false};
  std::atomic<int> trickling{0};
  LoopbackHttpServer server;
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  server.routes().Get("/DataBase/.*", [&](const httplib::Request&, httplib::Response& response) {
    ++trickling;
    response.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 10 && !stopping; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return !stopping && sink.write("1", 1);
    });
  });
  server.Start();

  Start(server.Url(""));
  desktop_->program.online.checked.wait();  // the check runs beside the start
  EXPECT_EQ(desktop_->program.online.OnlineFlag, 1);
  ASSERT_TRUE(WaitUntil([&] { return trickling == 2; }));
  const QString connected = Window().透明标签1->text();
  EXPECT_EQ(connected, QStringLiteral("试题数据库连接成功！"));

  TypeThroughInputMethod(Window().编辑框1, QStringLiteral("首都"));
  QTest::keyClick(Window().编辑框1, Qt::Key_Return);
  EXPECT_EQ(Window().透明标签1->text(), QStringLiteral("共查到1条试题"));
  EXPECT_TRUE(Window().超级按钮1->isHidden());

  desktop_.reset();  // closed while both workers still wait
  stopping = true;
}

// The count is shown as the server sends it, and this one sends 64 MiB of
// digits, just within what a request takes: the status line keeps what it
// can show, the update button appears, and the window neither stalls nor
// swells laying it out.
TEST_F(HostileServerWindow, ACountOfMegabytesIsShownInPart) {
  const std::size_t digits = (std::size_t{64} << 20) - 1;
  LoopbackHttpServer server;
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  server.routes().Get("/DataBase/", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(digits, "text/plain",
                                  [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                    static const std::string piece(64 * 1024, '9');
                                    return sink.write(piece.data(), std::min(length, piece.size()));
                                  });
  });
  server.Start();
  const PeakGrowth growth;
  Start(server.Url(""));
  JoinWorkers(desktop_->program.online);
  ASSERT_TRUE(WaitUntil([&] { return !Window().图形按钮3->isHidden(); }));
  EXPECT_EQ(desktop_->program.online.ServerCountText.size(), digits) << "kept whole, as received";
  const QString shown = Window().透明标签1->text();
  EXPECT_EQ(shown.size(), 1000);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("本地:25条/网络:999")))
      << shown.left(20).toStdString();
  EXPECT_FALSE(Window().grab().isNull());
  EXPECT_LT(growth.Bytes(), 768 * kMiB);
}

}  // namespace
