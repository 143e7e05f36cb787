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
//   - a line "search TEXT" (UTF-8) puts TEXT into the keyword box 编辑框1 in
//     place of what it held and presses Enter there, as a user typing it
//     would, only when the box is shown and enabled; the answer is
//     "searching:TEXT" before the search runs, or "not searchable:TEXT". The
//     search's status texts follow as usual.
// A test learns this way which rows the program reported as stored before it
// was killed, or what a search found. Without the variable none of this
// exists.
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
  void Search(const std::string& text);

  MainWindow& window_;
  QSocketNotifier* input_;
  std::string unread_;
};
