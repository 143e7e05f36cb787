#include "script/ScriptHost.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "script/LocalScriptEngine.h"
#include "script/ResidentMemory.h"
#include "script/ScriptWire.h"

extern char** environ;

using script_wire::Op;
using script_wire::Reader;
using script_wire::Writer;

namespace {

// Beyond an engine's own time limit, how long the helper may take to answer
// before it is taken to hang: a run its watchdog cannot interrupt (a built-in
// walking a sparse array of billions of elements, a huge text compiling)
// would otherwise hold the caller for good.
constexpr std::chrono::seconds kAnswerGrace{5};
// A helper that has just started loads the script engine first.
constexpr std::chrono::seconds kStartGrace{60};
// How often the memory of a helper that has not answered yet is looked at.
constexpr std::chrono::milliseconds kMemoryLookInterval{100};

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The helper program: in libexec/zhilan beside the bin/ folder of an installed
// copy (any prefix), beside the running program when it runs from a folder of
// its own (the build, a copy), or where this build made it (for the tests and
// the benchmarks, which run from folders of their own).
const std::string& HelperProgram() {
  static const std::string path = [] {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
      std::string dir(self, static_cast<std::size_t>(length));
      dir.resize(dir.rfind('/') + 1);
      for (const char* place : {kInstalledScriptHelper, "zhilan-script"})
        if (IsExecutable(dir + place)) return dir + place;
    }
#ifdef ZHILAN_SCRIPT_HELPER
    if (IsExecutable(ZHILAN_SCRIPT_HELPER)) return std::string(ZHILAN_SCRIPT_HELPER);
#endif
    std::fprintf(stderr,
                 "zhilan: the script helper zhilan-script is missing; replies cannot be read\n");
    return std::string();
  }();
  return path;
}

}  // namespace

// One running helper process and the socket to it.
class ScriptHost {
 public:
  // The running helper of this thread, started when there is none.
  static std::shared_ptr<ScriptHost> ForThisThread() {
    thread_local std::weak_ptr<ScriptHost> current;
    std::shared_ptr<ScriptHost> host = current.lock();
    if (host && host->Running()) return host;
    host = std::make_shared<ScriptHost>();
    if (!host->Running()) return nullptr;
    current = host;
    return host;
  }

  ScriptHost() {
    const std::string& program = HelperProgram();
    if (program.empty()) return;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // The helper's end becomes its descriptor 3, the only one it inherits
    // besides the standard ones (dup2 clears close-on-exec on the copy).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve-fd=3"), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
      close(ends[0]);
      return;
    }
    pid_ = pid;
    fd_ = ends[0];
  }

  ~ScriptHost() {
    if (fd_ >= 0) close(fd_);  // the helper reads the end of its socket and ends
    if (pid_ > 0) Reap(std::chrono::seconds(2));
  }

  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  bool Running() const { return fd_ >= 0; }
  pid_t Process() const { return Running() ? pid_ : 0; }

  // One request and its answer, within `limit`. A helper that breaks the
  // socket, answers nothing in time or sends what is no answer is ended: it
  // cannot be trusted to be in step any more.
  std::optional<std::string> Call(const std::string& request, std::chrono::milliseconds limit,
                                  std::size_t maxGrowth, bool answered = true) {
    if (!Running()) return std::nullopt;
    if (!script_wire::WriteFrame(fd_, request)) {
      End();
      return std::nullopt;
    }
    if (!answered) return std::string();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // While the helper works, its memory is looked at now and then: a
    // built-in that piles up data without ever returning to the script (a
    // split of a long text into characters) is beyond its watchdog's reach,
    // and would take all the memory there is before the deadline.
    while (!script_wire::WaitReadable(
        fd_, std::min(deadline, std::chrono::steady_clock::now() + kMemoryLookInterval))) {
      const auto now = std::chrono::steady_clock::now();
      const std::size_t resident = ResidentBytes(pid_);
      if (now >= deadline || (startResident_ > 0 && resident > startResident_ &&
                              resident - startResident_ > maxGrowth)) {
        End();
        return std::nullopt;
      }
    }
    auto answer = script_wire::ReadFrame(fd_, deadline);
    if (!answer) End();
    return answer;
  }

  // Taken once the helper has loaded its first engine: what its memory
  // growth is counted from.
  void NoteStartingMemory() {
    if (startResident_ == 0 && Running()) startResident_ = ResidentBytes(pid_);
  }

  void End() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
    if (pid_ > 0) kill(pid_, SIGKILL);
    Reap(std::chrono::seconds(2));
  }

 private:
  // Waits for the helper to end, killing it when it has not by the deadline.
  void Reap(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const pid_t done = waitpid(pid_, nullptr, WNOHANG);
      if (done == pid_ || (done < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      usleep(1000);
    }
    pid_ = 0;
  }

  pid_t pid_ = 0;
  int fd_ = -1;
  std::size_t startResident_ = 0;
};

HostedScriptEngine::HostedScriptEngine(Limits limits)
    : owner_(std::this_thread::get_id()), limits_(limits), host_(ScriptHost::ForThisThread()) {
  if (!host_) return;
  Writer request;
  request.U8(static_cast<std::uint8_t>(Op::NewEngine))
      .U64(static_cast<std::uint64_t>(limits.time.count()))
      .U64(limits.memoryGrowth);
  const auto answer = host_->Call(request.Payload(), kStartGrace + limits.time, MaxGrowth());
  if (!answer) return;
  host_->NoteStartingMemory();
  Reader reader(*answer);
  id_ = reader.U32();
  usable_ = reader.Ok() && reader.AtEnd() && id_ != 0;
}

HostedScriptEngine::~HostedScriptEngine() {
  // From another thread the socket may be in the middle of its owner's call;
  // the engine is then left to end with its helper.
  if (!host_ || id_ == 0 || !host_->Running() || std::this_thread::get_id() != owner_) return;
  Writer request;
  request.U8(static_cast<std::uint8_t>(Op::DropEngine)).U32(id_);
  host_->Call(request.Payload(), limits_.time, MaxGrowth(), false);
}

// Beyond what the engine's watchdog allows one run, room for the documents
// the helper's engines hold.
std::size_t HostedScriptEngine::MaxGrowth() const { return 2 * limits_.memoryGrowth; }

bool HostedScriptEngine::IsUsable() const { return usable_ && host_ && host_->Running(); }

pid_t HostedScriptEngine::HelperProcess() const { return host_ ? host_->Process() : 0; }

std::optional<std::string> HostedScriptEngine::Call(const std::string& request) {
  if (!IsUsable() || std::this_thread::get_id() != owner_) return std::nullopt;
  auto answer = host_->Call(request, limits_.time + kAnswerGrace, MaxGrowth());
  if (!answer || answer->empty()) {
    usable_ = false;
    return std::nullopt;
  }
  // The first byte tells whether the engine is still usable after the call;
  // an engine given up after this call still gave this call's answer.
  if ((*answer)[0] == 0) usable_ = false;
  answer->erase(0, 1);
  return answer;
}

namespace {

std::string Request(Op op, std::uint32_t id, const Text& text) {
  Writer request;
  request.U8(static_cast<std::uint8_t>(op)).U32(id).Bytes(text);
  return request.Payload();
}

}  // namespace

bool HostedScriptEngine::AddCode(const Text& code) {
  const auto answer = Call(Request(Op::AddCode, id_, code));
  if (!answer) return false;
  Reader reader(*answer);
  const bool ran = reader.U8() != 0;
  return reader.Ok() && ran;
}

void HostedScriptEngine::Eval(const Text& expression) { Call(Request(Op::Eval, id_, expression)); }

Text HostedScriptEngine::EvalText(const Text& expression) {
  const auto answer = Call(Request(Op::EvalText, id_, expression));
  if (!answer) return {};
  Reader reader(*answer);
  Text text = reader.Bytes();
  // A text never holds NUL; one from the helper is no answer of its engine.
  return reader.Ok() && text.find('\0') == Text::npos ? text : Text();
}

double HostedScriptEngine::EvalNumber(const Text& expression) {
  const auto answer = Call(Request(Op::EvalNumber, id_, expression));
  if (!answer) return 0;
  Reader reader(*answer);
  const double number = reader.Double();
  return reader.Ok() ? number : 0;
}

bool HostedScriptEngine::EvalBool(const Text& expression) {
  const auto answer = Call(Request(Op::EvalBool, id_, expression));
  if (!answer) return false;
  Reader reader(*answer);
  const bool truth = reader.U8() != 0;
  return reader.Ok() && truth;
}

std::vector<std::optional<ScriptEngine::Member>> HostedScriptEngine::ReadMembers(
    const std::vector<std::vector<Text>>& paths) {
  std::vector<std::optional<Member>> members(paths.size());
  Writer request;
  request.U8(static_cast<std::uint8_t>(Op::ReadMembers)).U32(id_);
  request.U32(static_cast<std::uint32_t>(paths.size()));
  for (const auto& steps : paths) request.Texts(steps);
  const auto answer = Call(request.Payload());
  if (!answer) return members;
  Reader reader(*answer);
  for (auto& member : members) {
    if (reader.U8() == 0) continue;
    Member read;
    read.isNumber = reader.U8() != 0;
    read.number = reader.Double();
    read.text = reader.Bytes();
    if (!reader.Ok()) return std::vector<std::optional<Member>>(paths.size());
    // A text never holds NUL; one from the helper is no answer of its engine.
    if (read.text.find('\0') == Text::npos) member = std::move(read);
  }
  if (!reader.Ok()) return std::vector<std::optional<Member>>(paths.size());
  return members;
}

bool HostedScriptEngine::SetFromJson(const Text& name, const Text& json) {
  Writer request;
  request.U8(static_cast<std::uint8_t>(Op::SetFromJson)).U32(id_).Bytes(name).Bytes(json);
  const auto answer = Call(request.Payload());
  if (!answer) return false;
  Reader reader(*answer);
  const bool set = reader.U8() != 0;
  return reader.Ok() && set;
}

// ---------------------------------------------------------------- helper side

int ServeScripts(int fd) {
  std::map<std::uint32_t, std::unique_ptr<LocalScriptEngine>> engines;
  std::uint32_t nextId = 1;
  bool abandoned = false;
  while (auto frame = script_wire::ReadFrame(fd)) {
    Reader request(*frame);
    const auto op = static_cast<Op>(request.U8());
    if (op == Op::NewEngine) {
      ScriptEngine::Limits limits;
      limits.time = std::chrono::milliseconds(request.U64());
      limits.memoryGrowth = static_cast<std::size_t>(request.U64());
      auto engine = std::make_unique<LocalScriptEngine>(limits);
      std::uint32_t id = 0;
      if (engine->IsUsable()) {
        id = nextId++;
        engines.emplace(id, std::move(engine));
      }
      if (!script_wire::WriteFrame(fd, Writer().U32(id).Payload())) break;
      continue;
    }
    const std::uint32_t id = request.U32();
    const auto found = engines.find(id);
    if (op == Op::DropEngine) {
      if (found != engines.end()) {
        abandoned = abandoned || found->second->Abandoned();
        engines.erase(found);
      }
      continue;
    }
    LocalScriptEngine* engine = found == engines.end() ? nullptr : found->second.get();
    Writer answer;
    answer.U8(0);  // "still usable", settled below
    if (engine && request.Ok()) {
      switch (op) {
        case Op::AddCode: answer.U8(engine->AddCode(request.Bytes())); break;
        case Op::Eval: engine->Eval(request.Bytes()); break;
        case Op::EvalText: answer.Bytes(engine->EvalText(request.Bytes())); break;
        case Op::EvalNumber: answer.Double(engine->EvalNumber(request.Bytes())); break;
        case Op::EvalBool: answer.U8(engine->EvalBool(request.Bytes())); break;
        case Op::ReadMembers: {
          std::vector<std::vector<Text>> paths;
          const std::uint32_t count = request.U32();
          // Each path takes at least its 4-byte count: a lying count ends at
          // the end of the request.
          for (std::uint32_t i = 0; i < count && request.Ok() && !request.AtEnd(); ++i)
            paths.push_back(request.Texts());
          if (!request.Ok()) break;
          for (const auto& member : engine->ReadMembers(paths)) {
            answer.U8(member.has_value());
            if (member) answer.U8(member->isNumber).Double(member->number).Bytes(member->text);
          }
          break;
        }
        case Op::SetFromJson: {
          const Text name = request.Bytes();
          answer.U8(engine->SetFromJson(name, request.Bytes()));
          break;
        }
        default: engine = nullptr; break;
      }
    }
    std::string payload = answer.Payload();
    payload[0] = engine && engine->IsUsable() ? 1 : 0;
    if (!script_wire::WriteFrame(fd, payload)) break;
  }
  for (auto& [id, engine] : engines) abandoned = abandoned || engine->Abandoned();
  engines.clear();
  // An engine given up on after running out of memory is abandoned with all
  // it holds, and a leak checker run at exit would count it.
  if (abandoned) std::_Exit(0);
  return 0;
}
