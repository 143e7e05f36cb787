#pragma once
// The script helper process, zhilan-script, and the engines that run in it.
//
// A thread's engines share one helper, started with the first of them and
// ended with the last. Each call is one request and one answer over a socket.
// The helper ending (a crafted script crashed its engine), not answering in
// time or growing far beyond its engine's memory limit (a built-in that its
// watchdog cannot stop; the helper is then killed) leaves
// every engine it held not usable, answering empty, as an engine that ran out
// of memory does; the program runs on, and the next engine made starts a
// fresh helper.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "script/ScriptEngine.h"

class ScriptHost;

// Where an installed copy keeps the helper, from the folder of the program
// (bin/ beside libexec/, under any prefix). The program also tells by it that
// it is an installed copy.
inline constexpr const char kInstalledScriptHelper[] = "../libexec/zhilan/zhilan-script";

class HostedScriptEngine final : public ScriptEngine {
 public:
  // Starts the thread's helper if it has none running; not usable when the
  // helper cannot be started or makes no engine.
  explicit HostedScriptEngine(Limits limits = {});
  ~HostedScriptEngine() override;
  HostedScriptEngine(const HostedScriptEngine&) = delete;
  HostedScriptEngine& operator=(const HostedScriptEngine&) = delete;

  bool IsUsable() const override;
  bool AddCode(const Text& code) override;
  void Eval(const Text& expression) override;
  Text EvalText(const Text& expression) override;
  double EvalNumber(const Text& expression) override;
  bool EvalBool(const Text& expression) override;
  std::vector<std::optional<Member>> ReadMembers(
      const std::vector<std::vector<Text>>& paths) override;
  bool SetFromJson(const Text& name, const Text& json) override;

  // The helper's process id while it runs, else 0 (for tests).
  pid_t HelperProcess() const;

 private:
  // Sends the request; the answer's payload after its "still usable" byte,
  // or nothing when the call failed (the engine is then not usable).
  std::optional<std::string> Call(const std::string& request);
  // How far the helper may grow beyond its size when it started before it
  // is taken to run away.
  std::size_t MaxGrowth() const;

  std::thread::id owner_;
  Limits limits_;
  std::shared_ptr<ScriptHost> host_;
  std::uint32_t id_ = 0;
  bool usable_ = false;
};

// The helper's side: serves the requests arriving on the socket until it is
// closed. Returns the process's exit status.
int ServeScripts(int fd);
