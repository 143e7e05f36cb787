// The window on a screen that scales by two (this suite sets QT_SCALE_FACTOR=2
// for itself before its QApplication is made): it keeps its size in its own pixels, and every
// picture on the screen is the twice-size drawing, pixel for pixel, not the ordinary picture
// enlarged; the browser box renders its pages at the same scale.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdlib>

#include "online/BuiltInBanner.h"
#include "app/MainWindow.h"
#include "support/TempDir.h"

namespace {

const bool kScaledByTwo = setenv("QT_SCALE_FACTOR", "2", 1) == 0;

QImage Sharp(const char* file) {
  return QImage(QStringLiteral(":/pictures/") + QLatin1String(file))
      .convertToFormat(QImage::Format_RGB32);
}

// What a widget shows, in the screen's pixels.
QImage Shown(QWidget* widget, QRect area = {}) {
  const QPixmap shot = area.isNull() ? widget->grab() : widget->grab(area);
  EXPECT_EQ(shot.devicePixelRatio(), 2.0);
  return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

class HiDpiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaledByTwo);
    ASSERT_EQ(qGuiApp->devicePixelRatio(), 2.0);
    window_.show();
  }
  MainWindow window_;
};

TEST_F(HiDpiWindowTest, EveryPictureIsDrawnFromItsTwiceSizeDrawing) {
  EXPECT_EQ(window_.size(), QSize(760, 550));
  // The title strip with its seal, where nothing lies over the background.
  EXPECT_EQ(Shown(&window_, QRect(0, 0, 700, 30)), Sharp("background@2x.png").copy(0, 0, 1400, 60));

  struct Button {
    PictureButton* button;
    const char* picture;
  } buttons[] = {
      {window_.图形按钮1, "exit@2x.png"},
      {window_.图形按钮2, "search@2x.png"},
      {window_.图形按钮3, "update@2x.png"},
      {window_.图形按钮4, "challenge-off@2x.png"},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.picture);
    const QSize size = b.button->size() * 2;
    EXPECT_EQ(Shown(b.button), Sharp(b.picture).copy(QRect(QPoint(), size)));
  }
  window_.图形按钮4->click();
  EXPECT_EQ(Shown(window_.图形按钮4), Sharp("challenge-on@2x.png"));
  EXPECT_EQ(Shown(window_.图片框1), Sharp("search-row@2x.png").copy(0, 0, 880, 80));
}

// The built-in banner is shown from its twice-size drawing whenever it is the
// banner's picture, also when the slideshow puts it back; a picture from the
// server is shown as it came.
TEST_F(HiDpiWindowTest, TheBuiltInBannerIsSharpAndTheServersPicturesAreAsTheyCame) {
  BannerButton* banner = window_.超级按钮1;
  banner->setGeometry(10, 137, 740, 400);
  EXPECT_EQ(banner->Picture().size(), QSize(740, 400)) << "the stored picture, as given";
  EXPECT_EQ(Shown(banner), Sharp("banner@2x.jpg"));

  const QImage slide(740, 400, QImage::Format_RGB32);
  QByteArray png;
  {
    QImage red = slide;
    red.fill(Qt::red);
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
  }
  banner->SetPictureData(png);
  EXPECT_EQ(banner->ShownPicture().size(), QSize(740, 400));
  EXPECT_EQ(banner->ShownPicture().devicePixelRatio(), 1.0);

  const Bytes builtIn = BuiltInBannerPicture();
  banner->SetPictureData(
      QByteArray(reinterpret_cast<const char*>(builtIn.data()), qsizetype(builtIn.size())));
  EXPECT_EQ(Shown(banner), Sharp("banner@2x.jpg"));
}

TEST_F(HiDpiWindowTest, TheBrowserBoxRendersAtTheScreensScale) {
  TempDir dir;
  WriteFile(dir / "page.html", "<p>page</p>");
  QWebEngineView* view = window_.超文本浏览框1;
  QEventLoop loop;
  bool loaded = false;
  QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&](bool ok) {
    loaded = ok;
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  view->load(QUrl::fromLocalFile(QString::fromStdString((dir / "page.html").string())));
  loop.exec();
  ASSERT_TRUE(loaded);

  // The pages' own scripts are off; the program's world still runs one.
  QVariant ratio;
  view->page()->runJavaScript(QStringLiteral("window.devicePixelRatio"),
                              QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
                                ratio = value;
                                loop.quit();
                              });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(ratio.toDouble(), 2.0);
}

}  // namespace
