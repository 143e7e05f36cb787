#pragma once
// An X server of the tests' own (Xvfb) with a window manager on it (openbox),
// for what only a real X11 desktop shows: the keep-above state a window
// manager keeps for a window, and a clipboard that other programs copy to.
#include <sys/types.h>

#include <string>

class X11Session {
 public:
  // Starts the server and the window manager and points DISPLAY at them.
  // Missing() says which of them is not installed, Broken() why one that is
  // did not start.
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  const std::string& Missing() const { return missing_; }
  const std::string& Broken() const { return broken_; }
  bool Runs() const { return missing_.empty() && broken_.empty(); }

 private:
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string serverLog_, windowManagerLog_;
  std::string missing_, broken_;
  std::string ended_ = "still running";
};

// The session the test program started in its main().
const X11Session& TheX11Session();
