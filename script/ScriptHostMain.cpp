// zhilan-script: the helper process that runs the program's script engines
// (see ScriptHost.h). Started by the program with its end of a socket as a
// descriptor; ends when the program closes that socket or ends itself.
#include <signal.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "script/ScriptHost.h"

int main(int argc, char** argv) {
  int fd = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    constexpr std::string_view kServe = "--serve-fd=";
    if (argument.substr(0, kServe.size()) == kServe) fd = std::atoi(argv[i] + kServe.size());
  }
  if (fd < 0) {
    std::fprintf(stderr, "zhilan-script runs the script engines of zhilan and is started by it\n");
    return 2;
  }
  // A run its watchdog cannot stop must not outlive the program; a write to
  // a program that is gone is a failed write, not a signal.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_IGN);
  // The script engine wants an application object; no event loop runs.
  QCoreApplication application(argc, argv);
  return ServeScripts(fd);
}
