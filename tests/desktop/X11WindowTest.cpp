// The title strip's switches on a real X11 desktop (Xvfb with openbox, see
// support/X11Session.h): the keep-above state as the window manager keeps it,
// and texts that another program, xclip, puts on the clipboard.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <cstring>

#include "bank/Templates.h"
#include "support/RealWindow.h"
#include "support/ResultPages.h"
#include "support/X11Session.h"

namespace {

// Whether the window's _NET_WM_STATE, which the window manager keeps, holds
// `state`; asked on a connection of the test's own, as any other client would.
bool HasWindowState(QWidget* window, const char* state) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
  };
  const xcb_atom_t wanted = atom(state);
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()),
                       atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
      nullptr);
  bool found = false;
  if (property) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property));
    const int count = xcb_get_property_value_length(property) / int(sizeof(xcb_atom_t));
    found = std::find(atoms, atoms + count, wanted) != atoms + count;
    free(property);
  }
  xcb_disconnect(connection);
  return found;
}

class X11WindowTest : public FixtureWindow {
 protected:
  void SetUp() override {
    if (!TheX11Session().Missing().empty()) GTEST_SKIP() << TheX11Session().Missing();
    ASSERT_TRUE(TheX11Session().Broken().empty()) << TheX11Session().Broken();
    FixtureWindow::SetUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w_));
  }
};

TEST_F(X11WindowTest, ThePinSetsAndClearsTheWindowManagersKeepAboveState) {
  const QPoint place = w_.pos();
  EXPECT_FALSE(HasWindowState(&w_, "_NET_WM_STATE_ABOVE"));
  QTest::mouseClick(w_.置顶按钮, Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return HasWindowState(&w_, "_NET_WM_STATE_ABOVE"); }));
  EXPECT_TRUE(w_.isVisible());
  EXPECT_EQ(w_.pos(), place);

  QTest::mouseClick(w_.置顶按钮, Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return !HasWindowState(&w_, "_NET_WM_STATE_ABOVE"); }));
  EXPECT_TRUE(w_.isVisible());
  EXPECT_EQ(w_.pos(), place);
}

TEST_F(X11WindowTest, TheClipboardSwitchLooksUpWhatOtherProgramsCopy) {
  const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
  if (xclip.isEmpty()) GTEST_SKIP() << "xclip is needed (tools/install-deps.sh installs it)";
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The window hears of each change first; once this spy has, it has acted.
  QSignalSpy changes(clipboard, &QClipboard::dataChanged);
  // Another program copies; xclip stays behind to hand the text over.
  const auto copyElsewhere = [&](const QString& text, const QByteArray& bytes = {},
                                 const QString& type = QStringLiteral("UTF8_STRING")) {
    const qsizetype before = changes.count();
    QProcess copy;
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.start(xclip, {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-t"), type, QStringLiteral("-i")});
    copy.write(bytes.isEmpty() ? text.toUtf8() : bytes);
    copy.closeWriteChannel();
    EXPECT_TRUE(copy.waitForFinished(20000));
    return WaitUntil([&] { return changes.count() > before; });
  };
  const QString startStatus = w_.透明标签1->text();
  const auto untouched = [&](const char* what) {
    EXPECT_EQ(w_.透明标签1->text().toStdString(), startStatus.toStdString()) << what;
    EXPECT_EQ(ReadFile(dir_ / "index.html"), DefaultPage()) << what;
    EXPECT_TRUE(w_.编辑框1->text().isEmpty()) << what;
    EXPECT_TRUE(w_.History().Keywords().empty()) << what;
  };

  ASSERT_TRUE(copyElsewhere(QStringLiteral("首都")));
  untouched("switched off");

  QTest::mouseClick(w_.剪贴板按钮, Qt::LeftButton);
  ASSERT_TRUE(w_.剪贴板按钮->isChecked());
  ASSERT_TRUE(copyElsewhere(QStringLiteral("13800138000\n")));
  untouched("a number is no question");
  // What no one copies to look up: a picture, a whole document.
  QByteArray picture;
  {
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    QImage(40, 30, QImage::Format_RGB32).save(&buffer, "PNG");
  }
  ASSERT_TRUE(copyElsewhere({}, picture, QStringLiteral("image/png")));
  untouched("a picture");
  ASSERT_TRUE(copyElsewhere(QString(4 * 1024 * 1024, QChar(u'题'))));
  untouched("12 megabytes of text");
  // The program's own copies, as from its browser box, are no lookups.
  clipboard->setText(QStringLiteral("首都"));
  ASSERT_TRUE(WaitUntil([&] { return changes.count() > 0 && clipboard->ownsClipboard(); }));
  untouched("the program's own copy");

  ASSERT_TRUE(copyElsewhere(QStringLiteral("\n  首都\n")));
  EXPECT_EQ(w_.透明标签1->text().toStdString(), "共查到1条试题");
  EXPECT_EQ(ReadFile(dir_ / "index.html"),
            Page(Block("B", "我国的" + Hl(Hl("首都")) + "是____。",
                       Li("A、上海") + LiText("B、北京") + Li("C、广州") + Li("D、深圳"))));
  EXPECT_TRUE(w_.编辑框1->text().isEmpty()) << "searched as if typed and confirmed";
  EXPECT_EQ(w_.History().Keywords(), std::deque<QString>{QStringLiteral("首都")});

  // The same text once more (as a Wayland compositor hands it over at every
  // return to the window) does not search over what was shown since.
  WriteFile(dir_ / "index.html", DefaultPage());
  ASSERT_TRUE(copyElsewhere(QStringLiteral("首都")));
  EXPECT_EQ(ReadFile(dir_ / "index.html"), DefaultPage());
  ASSERT_TRUE(copyElsewhere(QStringLiteral("黄铜矿")));
  EXPECT_EQ(w_.History().Keywords(),
            (std::deque<QString>{QStringLiteral("黄铜矿"), QStringLiteral("首都")}));
}

}  // namespace
