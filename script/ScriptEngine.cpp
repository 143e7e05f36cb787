/*
 * Picks where each new engine runs: in this process, or in the helper by default, by a
 * process-wide flag that RunScriptsInProcess sets.
 */
#include "script/ScriptEngine.h"

#include <atomic>

#include "script/LocalScriptEngine.h"
#include "script/ScriptHost.h"

namespace {
std::atomic<bool> inProcess{false};
}  // namespace

std::shared_ptr<ScriptEngine> NewScriptEngine(ScriptEngine::Limits limits) {
  if (inProcess.load()) return std::make_shared<LocalScriptEngine>(limits);
  return std::make_shared<HostedScriptEngine>(limits);
}

void RunScriptsInProcess(bool runHere) { inProcess.store(runHere); }
