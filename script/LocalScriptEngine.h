#pragma once
// The script engine itself: one QJSEngine in this process.
//
// A watchdog interrupts every run that takes longer than the time limit or
// makes the process grow by more than the memory limit, and any failure (a
// script error, a thrown value, an interrupted run, an engine that ran out of
// memory, a call from a foreign thread) gives the empty answer of its kind.
//
// Not covered here: a few of the engine's own built-ins recurse in C++
// without a depth check (join or flat over an array nested some 20000 deep, a
// chain of that many proxies), and arrays of some 500,000 elements take more
// of the engine's stack than it has, so a script written to do so ends the
// process it runs in. That is why the program runs this engine in a helper
// process of its own (ScriptHost.h).
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "script/ScriptEngine.h"

class QJSEngine;
class QJSValue;

class LocalScriptEngine final : public ScriptEngine {
 public:
  // Without a QCoreApplication no QJSEngine can be made; the engine is then
  // not usable and every call gives its empty answer.
  LocalScriptEngine();
  explicit LocalScriptEngine(Limits limits);
  ~LocalScriptEngine() override;
  LocalScriptEngine(const LocalScriptEngine&) = delete;
  LocalScriptEngine& operator=(const LocalScriptEngine&) = delete;

  bool IsUsable() const override;
  bool AddCode(const Text& code) override;
  void Eval(const Text& expression) override;
  Text EvalText(const Text& expression) override;
  double EvalNumber(const Text& expression) override;
  bool EvalBool(const Text& expression) override;
  std::vector<std::optional<Member>> ReadMembers(
      const std::vector<std::vector<Text>>& paths) override;
  bool SetFromJson(const Text& name, const Text& json) override;

  // True when the engine was given up after running out of memory: it is
  // then abandoned, with all it holds, for the rest of the process.
  bool Abandoned() const { return abandoned_; }

 private:
  class Watchdog;
  enum class Kind { Discard, Text, Number, Bool };
  struct Answer {
    Text text;
    double number = 0;
    bool truth = false;
  };

  // Runs the text and converts its answer while the watchdog is armed, so a
  // script's own toString cannot hang the conversion either.
  std::optional<Answer> Run(const Text& script, Kind kind);
  std::optional<Answer> Convert(const QJSValue& value, Kind kind);
  void GiveUp();

  std::thread::id owner_;
  bool abandoned_ = false;
  std::unique_ptr<QJSEngine> engine_;
  // A script function that writes an object answer as text and tells whether
  // its toString threw; kept out of the global names.
  std::unique_ptr<QJSValue> textOf_;
  // A script function that reads a batch of ReadMembers, each path's steps
  // taken from the global object; kept out of the global names too.
  std::unique_ptr<QJSValue> memberOf_;
  std::unique_ptr<Watchdog> watchdog_;
};
