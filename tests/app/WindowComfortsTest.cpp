// What makes the window a tool to keep beside a quiz, in the real window
// offscreen: the keyword box's focus, recall and keys, the browser box's zoom
// and its right-click menu, the title strip's switches and the tooltips.
// (What needs a real X server and window manager is in tests/desktop.)
#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QWindow>

#include "bank/Templates.h"
#include "support/RealWindow.h"
#include "support/ResultPages.h"

namespace {

// The page the search for 首都 must write; two tests compare index.html against it.
Text CapitalPage() {
  return Page(Block("B", "我国的" + Hl(Hl("首都")) + "是____。",
                    Li("A、上海") + LiText("B、北京") + Li("C、广州") + Li("D、深圳")));
}

class WindowComfortsTest : public FixtureWindow {
 protected:
  void SetUp() override {
    FixtureWindow::SetUp();
    // Focus checks and key clicks need an active window; the set-up fails if the window never
    // becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w_));
  }
  void Search(const QString& keyword) {
    TypeThroughInputMethod(w_.编辑框1, keyword);
    QTest::keyClick(w_.编辑框1, Qt::Key_Return);
  }
  // Waits until the browser box shows the page a search has just written.
  bool WaitForPage(const QString& text) {
    // The page loads into the box asynchronously, so a file already written is not yet shown; this
    // polls the box's plain text until it is.
    return WaitUntil([&] { return PlainText(w_.超文本浏览框1).contains(text); });
  }
};

TEST_F(WindowComfortsTest, KeywordBoxHasTheFocusAndRecallsTheRunsKeywords) {
  EXPECT_EQ(QApplication::focusWidget(), w_.编辑框1) << "ready for typing at start";

  Search(QStringLiteral("首都"));
  // The second search from the button, with the focus away in the browser box.
  TypeThroughInputMethod(w_.编辑框1, QStringLiteral("黄铜矿"));
  // Focus is moved away first, so the later check proves that a search brings it back to 编辑框1.
  w_.超文本浏览框1->setFocus();
  QTest::mouseClick(w_.图形按钮2, Qt::LeftButton);
  EXPECT_EQ(w_.透明标签1->text(), QStringLiteral("共查到1条试题"));
  EXPECT_TRUE(w_.编辑框1->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), w_.编辑框1) << "the focus comes back after a search";

  // Up from an empty box gives the latest keyword, 黄铜矿; Up again gives the older 首都; Down goes
  // back to 黄铜矿; the final Up recalls 首都 once more.
  QTest::keyClick(w_.编辑框1, Qt::Key_Up);
  EXPECT_EQ(w_.编辑框1->text(), QStringLiteral("黄铜矿"));
  QTest::keyClick(w_.编辑框1, Qt::Key_Up);
  EXPECT_EQ(w_.编辑框1->text(), QStringLiteral("首都"));
  QTest::keyClick(w_.编辑框1, Qt::Key_Down);
  EXPECT_EQ(w_.编辑框1->text(), QStringLiteral("黄铜矿"));
  QTest::keyClick(w_.编辑框1, Qt::Key_Up);
  // With the page reset, only a new search can produce CapitalPage, so Enter on a recalled keyword
  // is shown to search again, and the history gains that keyword as a third entry.
  WriteFile(dir_ / "index.html", DefaultPage());
  QTest::keyClick(w_.编辑框1, Qt::Key_Return);
  EXPECT_EQ(ReadFile(dir_ / "index.html"), CapitalPage()) << "the recalled keyword's page again";
  EXPECT_EQ(w_.History().Keywords(),
            (std::deque<QString>{QStringLiteral("首都"), QStringLiteral("黄铜矿"),
                                 QStringLiteral("首都")}));

  TypeThroughInputMethod(w_.编辑框1, QStringLiteral("写了一半"));
  QTest::keyClick(w_.编辑框1, Qt::Key_Escape);
  EXPECT_TRUE(w_.编辑框1->text().isEmpty());
  EXPECT_TRUE(w_.isVisible()) << "Escape only empties the box";

  // Ctrl+L and Ctrl+F, pressed with the browser box focused, each bring the focus back to 编辑框1
  // with its text selected; the box is cleared so the next key starts fresh.
  for (Qt::Key key : {Qt::Key_L, Qt::Key_F}) {
    TypeThroughInputMethod(w_.编辑框1, QStringLiteral("再查"));
    w_.超文本浏览框1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w_.编辑框1) << key;
    EXPECT_EQ(w_.编辑框1->selectedText(), QStringLiteral("再查")) << key;
    w_.编辑框1->clear();
  }
}

TEST_F(WindowComfortsTest, ZoomStepsWithinItsBoundsAndHoldsAcrossSearches) {
  BrowserBox* box = w_.超文本浏览框1;
  struct Step {
    Qt::Key key;
    int times;
    double zoom;
  };
  // Worked through: 1.0 goes to 1.1 with Plus, 1.25 with Equal, back to 1.1 with Minus, 1.0 with
  // 0; nine Minus stop at 0.5, fifteen Plus stop at 3.0, and one Minus gives 2.5, so the steps are
  // clamped at both ends.
  const Step steps[] = {
      {Qt::Key_Plus, 1, 1.1},  {Qt::Key_Equal, 1, 1.25}, {Qt::Key_Minus, 1, 1.1},
      {Qt::Key_0, 1, 1.0},     {Qt::Key_Minus, 9, 0.5},  {Qt::Key_Plus, 15, 3.0},
      {Qt::Key_Minus, 1, 2.5},
  };
  for (const Step& s : steps) {
    for (int i = 0; i < s.times; ++i) QTest::keyClick(&w_, s.key, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(box->Zoom(), s.zoom) << QKeySequence(s.key).toString().toStdString();
    // The box's own Zoom value and the view's zoomFactor must agree after every step.
    EXPECT_DOUBLE_EQ(box->zoomFactor(), s.zoom);
  }

  // Ctrl with the wheel, where the wheel goes: the engine's widget in the view.
  ASSERT_TRUE(WaitUntil([&] { return box->focusProxy() != nullptr; }));
  const QPointF at(100, 100);
  // A delta of -120 is one notch downward with Ctrl held, which takes 2.5 down to 2.0; the event
  // goes to focusProxy because the engine's widget, not the view, receives wheel input.
  QWheelEvent turn(at, box->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(box->focusProxy(), &turn);
  EXPECT_DOUBLE_EQ(box->Zoom(), 2.0);

  // A search loads a new page; the zoom stays the user's.
  QSignalSpy loaded(box, &QWebEngineView::loadFinished);
  Search(QStringLiteral("首都"));
  ASSERT_TRUE(WaitForPage(QStringLiteral("我国的首都是")));
  // The load must have finished, and its events processed, before the zoom is read; otherwise a
  // reset by the new page could go unseen.
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(20000));
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(box->zoomFactor(), 2.0);
  EXPECT_EQ(ReadFile(dir_ / "index.html"), CapitalPage()) << "the page itself is as always";
}

TEST_F(WindowComfortsTest, TheBrowserBoxMenuOffersCopyAndSelectAllOnly) {
  BrowserBox* box = w_.超文本浏览框1;
  Search(QStringLiteral("首都"));
  ASSERT_TRUE(WaitForPage(QStringLiteral("我国的首都是")));

  // A right click on the page, which the engine answers with the view's menu.
  const auto openMenu = [&]() -> QMenu* {
    // The click goes to the engine's widget at a point inside the page, as a real right click
    // would.
    QTest::mouseClick(box->focusProxy(), Qt::RightButton, {}, QPoint(60, 40));
    WaitUntil([] { return QApplication::activePopupWidget() != nullptr; });
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  QMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction* action : menu->actions()) entries << action->text();
  EXPECT_EQ(entries, (QStringList{QStringLiteral("复制"), QStringLiteral("全选")}));
  // With nothing selected, Copy starts disabled; triggering Select All is what enables it on the
  // next menu.
  EXPECT_FALSE(menu->actions()[0]->isEnabled()) << "nothing selected, nothing to copy";
  menu->actions()[1]->trigger();
  menu->close();
  ASSERT_TRUE(WaitUntil([&] { return box->hasSelection(); }));

  menu = openMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->actions()[0]->isEnabled());
  menu->actions()[0]->trigger();
  menu->close();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  // The clipboard gets only text/plain equal to the selection, so no page markup is copied.
  EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")}) << "no page markup";
  EXPECT_EQ(copied->text(), box->selectedText());
  EXPECT_TRUE(copied->text().contains(QStringLiteral("我国的首都是____。")));
}

TEST_F(WindowComfortsTest, TitleSwitchesStartOffAndStayOnTopKeepsTheWindowInPlace) {
  EXPECT_FALSE(w_.置顶按钮->isChecked());
  EXPECT_FALSE(w_.剪贴板按钮->isChecked());
  EXPECT_EQ(w_.findChild<QAbstractButton*>(QStringLiteral("置顶按钮")), w_.置顶按钮);
  EXPECT_EQ(w_.findChild<QAbstractButton*>(QStringLiteral("剪贴板按钮")), w_.剪贴板按钮);

  // The position and the off picture are recorded first, so each click can be checked against
  // them: on, then off again.
  const QPoint place = w_.pos();
  const QImage off = w_.置顶按钮->CurrentPicture().toImage();
  for (bool on : {true, false}) {
    QTest::mouseClick(w_.置顶按钮, Qt::LeftButton);
    EXPECT_EQ(w_.置顶按钮->isChecked(), on);
    EXPECT_EQ(w_.置顶按钮->CurrentPicture().toImage() != off, on);
    EXPECT_EQ(w_.windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
    // The flag is checked both on the widget and on its native window, so the change reaches the
    // window system while the window stays frameless, visible and in place.
    EXPECT_EQ(w_.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), on);
    EXPECT_TRUE(w_.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w_.isVisible()) << on;
    EXPECT_EQ(w_.pos(), place) << on;
  }

  // Every button and switch says what it does.
  const QList<QAbstractButton*> buttons = w_.findChildren<QAbstractButton*>();
  // Seven buttons are expected; each one's tooltip must hold at least one Han character, and a
  // failure names the button and shows its tip.
  EXPECT_EQ(buttons.size(), 7);
  for (QAbstractButton* button : buttons) {
    const QString tip = button->toolTip();
    EXPECT_TRUE(std::any_of(tip.begin(), tip.end(),
                            [](QChar c) { return c.script() == QChar::Script_Han; }))
        << button->objectName().toStdString() << ": \"" << tip.toStdString() << "\"";
  }
}

}  // namespace
