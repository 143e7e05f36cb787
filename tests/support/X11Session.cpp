#include "support/X11Session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& command, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Whether a window manager has announced itself on the display's root window.
bool WindowManagerRuns(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  bool found = false;
  if (!xcb_connection_has_error(connection)) {
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (atom && atom->atom != XCB_ATOM_NONE) {
      xcb_get_property_reply_t* property = xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
          nullptr);
      found = property && xcb_get_property_value_length(property) > 0;
      free(property);
    }
    free(atom);
  }
  xcb_disconnect(connection);
  return found;
}

std::string ReadLog(const std::string& path) {
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text.empty() ? "(nothing said)" : text;
}

}  // namespace

X11Session::X11Session() {
  const std::string server = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toStdString();
  const std::string windowManager =
      QStandardPaths::findExecutable(QStringLiteral("openbox")).toStdString();
  if (server.empty() || windowManager.empty()) {
    missing_ = "Xvfb and openbox are needed (tools/install-deps.sh installs them)";
    return;
  }
  // What the two say goes to a file each, for the report when one fails.
  const auto logFile = [] {
    char path[] = "/tmp/zhilan-x11-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::string("/dev/null");
    close(fd);
    return std::string(path);
  };
  serverLog_ = logFile();
  windowManagerLog_ = logFile();

  // The server picks a free display itself and writes its number to the pipe.
  int pipe[2];
  if (::pipe(pipe) != 0) {
    broken_ = "no pipe for the X server's display number";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, serverLog_.c_str(), O_WRONLY, 0);
  // -noreset: by default the server starts anew whenever its last client
  // leaves, as each look for the window manager below does, and drops the
  // connections that arrive meanwhile, the window manager's among them.
  server_ = Spawn({server, "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset"},
                  &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe[1]);
  std::string number;
  char c;
  while (read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe[0]);
  if (server_ < 0 || number.empty()) {
    broken_ = "Xvfb did not start: " + ReadLog(serverLog_);
    return;
  }
  const std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);

  posix_spawn_file_actions_init(&actions);
  // openbox says on standard output why it could not start.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, windowManagerLog_.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  windowManager_ = Spawn({windowManager, "--sm-disable"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The keep-above state is the window manager's to set: the tests begin
  // once it runs. A busy machine may take long to start it; one that ended
  // has said why.
  for (int i = 0; i < 1200 && !WindowManagerRuns(display); ++i) {
    int status = 0;
    if (windowManager_ < 0 || waitpid(windowManager_, &status, WNOHANG) == windowManager_) {
      windowManager_ = -1;
      ended_ = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                   : "ended with code " + std::to_string(WEXITSTATUS(status));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!WindowManagerRuns(display))
    broken_ = "openbox did not take the X display " + display + " (" + ended_ +
              "): " + ReadLog(windowManagerLog_) + " / Xvfb: " + ReadLog(serverLog_);
}

X11Session::~X11Session() {
  End(windowManager_);
  End(server_);
  for (const std::string& log : {serverLog_, windowManagerLog_})
    if (log.rfind("/tmp/", 0) == 0) unlink(log.c_str());
}
