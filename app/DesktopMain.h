#pragma once
// The whole desktop program as main() runs it: display check, browser engine
// set-up, the single-instance guard, the window and its start-up sequence, and
// the event loop. Kept apart from main() so a benchmark can run exactly this
// start and be told when the window has started.
#include <functional>

class DesktopProgram;

// `started`, when given, runs once the start-up sequence has run and the window
// is shown, before the event loop begins. Returns the program's exit code.
int RunDesktopProgram(int argc, char** argv,
                      const std::function<void(DesktopProgram&)>& started = {});
