// A small program that runs the single-instance guard the way the real program
// does, so tests can start copies of it as separate processes.
//
//   zhilan-guard-helper NAME|- [--message[=TEXT]] [--style=N] [--activate]
//                       [--hold] [--child]
//
// It prints "first:NAME" when it is the first copy, "box:TITLE|TEXT|STYLE"
// for the message box a second copy shows, and "activated" each time a later
// copy asks it to come to the front. --hold keeps the first copy running until
// its standard input closes; --child leaves a long-lived child process behind,
// which must not keep the marker alive; "first" then comes once it runs.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <string>

#include "app/SingleInstanceGuard.h"
#include "text/GbkCodec.h"

namespace {
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Starts a long sleep and returns once it runs: between fork and exec the child
// holds a copy of every descriptor, the marker too, and only its exec closes
// them. Saying "first" before then would let a test end this process while a
// fork that has not yet reached its exec still holds the name. The pipe's
// write end is close-on-exec as well, so the read ends at the exec; a child
// whose exec fails says so before it ends.
bool StartChild() {
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    [[maybe_unused]] ssize_t told = write(started[1], "x", 1);  // no sleep: a failed start
    _exit(127);
  }
  close(started[1]);
  char byte;
  ssize_t got;
  while ((got = read(started[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  close(started[0]);
  return pid > 0 && got == 0;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) return 2;
  Text name = std::string(argv[1]) == "-" ? Text() : Utf8ToGbk(argv[1]);
  GuardOptions options;
  Text message;
  bool hold = false, child = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--message") {
      options.showMessage = true;
    } else if (arg.rfind("--message=", 0) == 0) {
      options.showMessage = true;
      message = Utf8ToGbk(arg.substr(10));
      options.message = &message;
    } else if (arg.rfind("--style=", 0) == 0) {
      options.messageBoxStyle = std::stoi(arg.substr(8));
    } else if (arg == "--activate") {
      options.activateFirstCopy = true;
    } else if (arg == "--hold") {
      hold = true;
    } else if (arg == "--child") {
      child = true;
    }
  }
  SetGuardMessageBox([](const Text& text, const Text& title, int style) {
    Say("box:" + GbkToUtf8(title) + "|" + GbkToUtf8(text) + "|" + std::to_string(style));
  });
  SetActivationHandler([] { Say("activated"); });

  SingleInstanceGuard(name, options);

  if (child && !StartChild()) return 3;
  Say("first:" + GbkToUtf8(name));
  if (!hold) return 0;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) application.quit();
  });
  return application.exec();
}
