#pragma once
// A way in for tests that run the real program as a process of its own,
// offscreen, where nobody sees the status line or clicks a button. Only when
// the environment variable ZHILAN_TEST_CHANNEL is "1":
//   - every text given to the status line is written to standard output the
//     moment it is given, from whichever thread gives it: "status:" and the
//     text in UTF-8, one line each (line breaks inside become spaces);
//   - a line "click NAME" on standard input clicks the button of that form
//     name as a user would, only when it is shown and enabled; the answer is
//     "clicked:NAME" before the click runs, or "not clickable:NAME".
// A test learns this way which rows the program reported as stored before it
// was killed. Without the variable none of this exists.
#include <QObject>
#include <string>

class MainWindow;
class QtControls;
class QSocketNotifier;

bool TestChannelRequested();

class TestChannel : public QObject {
 public:
  TestChannel(MainWindow& window, QtControls& controls);

 private:
  void ReadCommands();
  void Click(const std::string& name);

  MainWindow& window_;
  QSocketNotifier* input_;
  std::string unread_;
};
