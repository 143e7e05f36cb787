#pragma once
// An X server of the tests' own (Xvfb) with a window manager on it (openbox),
// for what only a real X11 desktop shows: the keep-above state a window
// manager keeps for a window, and a clipboard that other programs copy to.
#include <sys/types.h>

#include <string>

class X11Session {
 public:
  // Starts the server and the window manager and points DISPLAY at them;
  // when a part is missing or does not start, Unavailable() says why.
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  const std::string& Unavailable() const { return unavailable_; }

 private:
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string unavailable_;
};

// The session the test program started in its main(); empty when it runs.
const std::string& X11Unavailable();
