#pragma once
// One private script engine (QJSEngine) that runs script texts and hands back
// their answers. "AddCode" runs a text as code; "Eval" evaluates it and takes
// the answer as a text, a number or a truth value, or discards it. Texts are
// GBK at this interface.
//
// A text may come from a server reply, so nothing it does may hang or end the
// program: a watchdog interrupts every run that takes longer than five seconds
// or makes the process grow by more than 512 MiB, and any failure (a script
// error, a thrown value, an interrupted run, an engine that ran out of memory,
// a call from a foreign thread) gives the empty answer of its kind. The engine
// belongs to the thread that made it and is only ever used there.
//
// Not covered: a few of the engine's own built-ins recurse in C++ without a
// depth check (join or flat over an array nested some 20000 deep, a chain of
// that many proxies), so a script written to do so can still overflow the
// stack. Only running scripts in a separate process would close that.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "text/Text.h"

class QJSEngine;
class QJSValue;

class ScriptEngine {
 public:
  // What one run may take before the watchdog interrupts it.
  struct Limits {
    std::chrono::milliseconds time{5000};
    std::size_t memoryGrowth = std::size_t{512} << 20;
  };

  // Without a QCoreApplication no QJSEngine can be made; the engine is then
  // not usable and every call gives its empty answer.
  ScriptEngine();
  explicit ScriptEngine(Limits limits);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // False when no engine could be made, or when it was given up after running
  // out of memory.
  bool IsUsable() const;

  // Runs the text as code; true when it ran to its end without an error.
  bool AddCode(const Text& code);
  // Evaluates the text and discards the answer.
  void Eval(const Text& expression);
  // undefined and null answer the empty text; numbers, truth values and
  // objects answer their script text form ("2.5", "true", "1,2").
  Text EvalText(const Text& expression);
  // A number as it is, a text or truth value converted as the script would (a
  // text that is no number gives 0), anything else 0.
  double EvalNumber(const Text& expression);
  // A truth value as it is, a number when neither 0 nor NaN, anything else
  // false.
  bool EvalBool(const Text& expression);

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
  std::unique_ptr<QJSEngine> engine_;
  // A script function that writes an object answer as text and tells whether
  // its toString threw; kept out of the global names.
  std::unique_ptr<QJSValue> textOf_;
  std::unique_ptr<Watchdog> watchdog_;
};
