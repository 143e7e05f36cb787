#include "app/TestChannel.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/MainWindow.h"
#include "app/QtControls.h"
#include "text/GbkCodec.h"

namespace {

// One whole line to standard output; lines from different threads never mix.
void Say(const std::string& line) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  const std::string bytes = line + "\n";
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool TestChannelRequested() {
  const char* value = std::getenv("ZHILAN_TEST_CHANNEL");
  return value && std::string_view(value) == "1";
}

TestChannel::TestChannel(MainWindow& window, QtControls& controls)
    : QObject(&window),
      window_(window),
      input_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
  controls.onStatusText = [](const Text& text) {
    std::string line = GbkToUtf8(text);
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    Say("status:" + line);
  };
  connect(input_, &QSocketNotifier::activated, this, [this] { ReadCommands(); });
}

void TestChannel::ReadCommands() {
  char buffer[4096];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) {
    input_->setEnabled(false);  // the test has closed its end
    return;
  }
  unread_.append(buffer, static_cast<std::size_t>(got));
  // The whole lines are taken out first: a click may run the update, whose
  // wait lets this handler run again meanwhile.
  std::vector<std::string> lines;
  for (std::size_t end; (end = unread_.find('\n')) != std::string::npos;) {
    lines.push_back(unread_.substr(0, end));
    unread_.erase(0, end + 1);
  }
  for (const std::string& line : lines) {
    if (line.rfind("click ", 0) == 0) Click(line.substr(6));
    if (line.rfind("search ", 0) == 0) Search(line.substr(7));
  }
}

void TestChannel::Click(const std::string& name) {
  auto* button = window_.findChild<QAbstractButton*>(QString::fromStdString(name));
  if (!button || button->isHidden() || !button->isEnabled()) {
    Say("not clickable:" + name);
    return;
  }
  Say("clicked:" + name);
  button->click();
}

void TestChannel::Search(const std::string& text) {
  auto* box = window_.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
  if (!box || box->isHidden() || !box->isEnabled()) {
    Say("not searchable:" + text);
    return;
  }
  Say("searching:" + text);
  box->setText(QString::fromStdString(text));
  // Enter as the keyboard gives it, so the box reacts as it does to a user.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &release);
}
