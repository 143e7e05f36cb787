#pragma once
// What the tests of the real window share: waiting while the window's events
// go on, typing as an input method does, the text the browser box shows, and
// the whole program started over a copy of the fixture bank.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/DesktopProgram.h"
#include "online/Online.h"
#include "support/TempDir.h"

// Runs the event loop until the condition holds or the time is up. (QtTest's
// QTRY macros report to QtTest, which a GoogleTest run never sees.)
template <typename Condition>
bool WaitUntil(Condition condition, int milliseconds = 20000) {
  for (QDeadlineTimer deadline(milliseconds); !condition();) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

// Chinese reaches a box through the input method, one committed string at a time.
inline void TypeThroughInputMethod(QWidget* box, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(box, &event);
}

// The text the browser box shows now.
inline QString PlainText(QWebEngineView* view) {
  QString shown;
  bool answered = false;
  view->page()->toPlainText([&](const QString& s) {
    shown = s;
    answered = true;
  });
  WaitUntil([&] { return answered; }, 10000);
  return shown;
}

// The program in its real window, started over a private copy of the fixture
// bank, with the workers of its start (the online check against the closed
// address, the count) finished.
class FixtureWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, dir_ / "study.mdb");
    desktop_.Start(dir_.path());
    JoinWorkers(desktop_.program.online);
  }

  TempDir dir_;
  DesktopProgram desktop_;
  MainWindow& w_ = desktop_.window;
};
