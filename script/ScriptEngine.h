#pragma once
// A private script engine that runs script texts and hands back their
// answers. "AddCode" runs a text as code; "Eval" evaluates it and takes the
// answer as a text, a number or a truth value, or discards it. Texts are GBK
// at this interface. No call throws: any failure gives the empty answer of
// its kind. An engine belongs to the thread that made it.
//
// Script texts come from server replies, so the engines the program uses run
// in a helper process of their own (zhilan-script, see ScriptHost.h): a reply
// written to crash the script engine ends that process, and the engine
// answers empty from then on, while the program runs on. LocalScriptEngine is
// the engine itself, run inside the helper (and in this process where that is
// asked for, as by the fuzz targets).
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "text/Text.h"

class ScriptEngine {
 public:
  // What one run may take before the engine's watchdog interrupts it.
  struct Limits {
    std::chrono::milliseconds time{5000};
    std::size_t memoryGrowth = std::size_t{512} << 20;
  };

  // What the script "a.b[3].c" reads, for the steps {"a", "b", "3", "c"}: the
  // answer as EvalText gives it, and for a number also the number.
  struct Member {
    bool isNumber = false;
    double number = 0;
    Text text;
  };

  virtual ~ScriptEngine() = default;

  // False when no engine could be made, or when it was given up (it ran out
  // of memory, or the process it ran in ended).
  virtual bool IsUsable() const = 0;

  // Runs the text as code; true when it ran to its end without an error.
  virtual bool AddCode(const Text& code) = 0;
  // Evaluates the text and discards the answer.
  virtual void Eval(const Text& expression) = 0;
  // undefined and null answer the empty text; numbers, truth values and
  // objects answer their script text form ("2.5", "true", "1,2").
  virtual Text EvalText(const Text& expression) = 0;
  // A number as it is, a text or truth value converted as the script would (a
  // text that is no number gives 0), anything else 0.
  virtual double EvalNumber(const Text& expression) = 0;
  // A truth value as it is, a number when neither 0 nor NaN, anything else
  // false.
  virtual bool EvalBool(const Text& expression) = 0;

  // What the script "a.b[3].c" reads, for the steps {"a", "b", "3", "c"}
  // (member names and element numbers, from the global names on), without
  // compiling a script for it: reading every member of a large document one
  // script at a time costs far more than the reading. Each step is taken as
  // the script would take it, a text's length or a getter included, under the
  // watchdog. Nothing when the script would fail (a step past undefined or
  // null, a throw).
  std::optional<Member> ReadMember(const std::vector<Text>& steps) {
    return ReadMembers({steps}).front();
  }
  // ReadMember for each path, in one go: the update reads five members of
  // each of thousands of questions. The whole batch is one run for the
  // watchdog; a member it cuts short and the members after it give nothing.
  virtual std::vector<std::optional<Member>> ReadMembers(
      const std::vector<std::vector<Text>>& paths) = 0;

  // Reads `json` with the engine's own JSON reader and puts the value under
  // the global `name`; false, and the name untouched, when it is no JSON text.
  // A JSON text is read at once, where compiling a long one as code can take
  // the engine minutes that no watchdog can cut short.
  virtual bool SetFromJson(const Text& name, const Text& json) = 0;
};

// A new engine for the script objects: in the helper process unless
// RunScriptsInProcess(true) was called. An engine that cannot be had (no
// helper program, no QCoreApplication where one runs in this process) is
// returned not usable.
std::shared_ptr<ScriptEngine> NewScriptEngine(ScriptEngine::Limits limits = {});

// Where NewScriptEngine puts its engines from now on. In this process, a
// crafted script can end the program; only code that runs untrusted input
// for its own sake (a fuzz target that wants to see every crash) or that has
// no helper to start asks for it.
void RunScriptsInProcess(bool inProcess);
