#pragma once
// The running program: the window's controls, the version, and the state of
// each layer, each part with its own thread rule beside it (bank/QuestionBank.h,
// online/Online.h). The start-up sequence writes all of it on the window's
// thread before any worker starts.
#include "bank/QuestionBank.h"
#include "controls/Controls.h"
#include "online/Online.h"
#include "text/Text.h"

struct Program {
  explicit Program(Controls& controls) : ui(controls), online(controls) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Controls& ui;
  Text VersionText;
  // Declared before the online service, which its workers may still use a
  // record set of: the service ends (and lets its workers go) first.
  QuestionBank bank;
  Online online;
};
