/*
 * Starts programs with posix_spawn, each in its own process group, and either times them from
 * start to end or hands their standard output to the caller line by line through Child. Compare
 * and MedianOf take repeated timings and reduce them with Median, after an untimed warm-up. Runs
 * and Wanted read the file-level settings `runs` and `only`, which SetRuns and SetOnly change.
 * Every Print function writes one line and flushes stdout, so a reader of the pipe sees each
 * figure as soon as it is made.
 */
#include "bench/Measure.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

// The parent's environment, which Environment copies for every spawned command.
extern char** environ;

namespace bench {

namespace {

// Seven by default: a median of seven stands firmer than one of five when
// the machine is busy with other work now and then.
int runs = 7;
// Empty matches every name, since rfind of an empty prefix at position 0 gives 0.
std::string only;

std::string Format(double value) {
  char text[32];
  // Roughly three significant digits: 123.4 gives "123", 12.34 gives "12.3" and 1.234 gives
  // "1.23".
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
  return text;
}

// The process's environment with the entries of `extra` put in or replaced.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // An entry without '=' is compared by its whole text. An entry that is replaced is dropped
    // here and appended after the others below.
    if (!extra.count(name)) entries.push_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into `texts`, which must outlive them and must not grow. The trailing nullptr
// ends argv and envp as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the command; `outputPipe` >= 0 becomes its standard output instead
// of the command's output file.
pid_t Start(const Command& command, int outputPipe) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string input = command.input.empty() ? "/dev/null" : command.input;
  const std::string output = command.output.empty() ? "/dev/null" : command.output;
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (outputPipe >= 0) {
    // dup2 clears close-on-exec on descriptor 1, so the child keeps the pipe while both original
    // ends, opened with O_CLOEXEC, close on exec.
    posix_spawn_file_actions_adddup2(&actions, outputPipe, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Its own process group, so whatever it starts can be ended with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's group id equal to its pid, which is what kill(-pid_) in Child::Wait
  // relies on.
  posix_spawnattr_setpgroup(&attributes, 0);

  // Copied because Pointers needs writable character data. `arguments` must hold at least the
  // program name, which posix_spawnp looks up on PATH.
  std::vector<std::string> arguments = command.arguments;
  std::vector<std::string> environment = Environment(command.environment);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A child ended by a signal gives -1, which callers count as a failed run.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // Example: {4,1,3,2} sorts to 1,2,3,4, middle is 2, and the result is (2+3)/2 = 2.5. Five values
  // give the one at index 2.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Runs() { return runs; }
// Values below five are raised to five.
void SetRuns(int value) { runs = std::max(5, value); }

void SetOnly(const std::string& prefix) { only = prefix; }
bool Wanted(const std::string& name) { return name.rfind(only, 0) == 0; }

void PrintFigure(const std::string& name, double value, const std::string& unit) {
  std::printf("%s: %s %s\n", name.c_str(), Format(value).c_str(), unit.c_str());
  std::fflush(stdout);
}

void PrintCount(const std::string& name, long long value, const std::string& unit) {
  std::printf("%s: %lld %s\n", name.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

void PrintComparison(const std::string& name, double oursMs, double baselineMs) {
  // Two decimals, or two digits where those would read as 0.00.
  const double ratio = oursMs / baselineMs;
  // %.2g keeps two significant digits for small ratios, so 0.034 prints as "0.034" and not "0.03".
  std::printf(ratio >= 0.1 ? "%s: %.2f x (ours %s ms, baseline %s ms)\n"
                           : "%s: %.2g x (ours %s ms, baseline %s ms)\n",
              name.c_str(), ratio, Format(oursMs).c_str(), Format(baselineMs).c_str());
  std::fflush(stdout);
}

void PrintComparisonIn(const std::string& name, double ours, double baseline,
                       const std::string& unit) {
  std::printf("%s: %.2f x (ours %s %s, baseline %s %s)\n", name.c_str(), ours / baseline,
              Format(ours).c_str(), unit.c_str(), Format(baseline).c_str(), unit.c_str());
  std::fflush(stdout);
}

void PrintFailure(const std::string& name, const std::string& why) {
  std::printf("%s: failed (%s)\n", name.c_str(), why.c_str());
  std::fflush(stdout);
}

std::optional<Medians> Compare(const std::string& name, const TimedRun& ours,
                               const TimedRun& baseline) {
  if (!Wanted(name)) return std::nullopt;
  // The warm-up result is discarded. Its only job is to fail early and to warm caches.
  if (!ours()) {
    PrintFailure(name, "ours did not run");
    return std::nullopt;
  }
  if (!baseline()) {
    PrintFailure(name, "the baseline did not run");
    return std::nullopt;
  }
  std::vector<double> oursMs, baselineMs;
  for (int round = 0; round < Runs(); ++round) {
    // Alternate which goes first, so neither always inherits the other's
    // leftovers (caches, a busy moment of the machine).
    const bool oursFirst = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      // Round 0 runs ours then the baseline, round 1 the reverse, and so on. With seven rounds
      // ours goes first four times.
      const bool isOurs = (turn == 0) == oursFirst;
      const std::optional<double> ms = isOurs ? ours() : baseline();
      if (!ms) {
        PrintFailure(name, isOurs ? "a run of ours went wrong" : "a baseline run went wrong");
        return std::nullopt;
      }
      (isOurs ? oursMs : baselineMs).push_back(*ms);
    }
  }
  const Medians medians{Median(oursMs), Median(baselineMs)};
  PrintComparison(name, medians.ours, medians.baseline);
  return medians;
}

std::optional<double> MedianOf(const TimedRun& run) {
  if (!run()) return std::nullopt;
  std::vector<double> times;
  for (int i = 0; i < Runs(); ++i) {
    const std::optional<double> ms = run();
    if (!ms) return std::nullopt;
    times.push_back(*ms);
  }
  return Median(times);
}

std::optional<double> TimeCommand(const Command& command) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = Start(command, -1);
  if (pid < 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The time covers spawning and reaping as well as the program's own run.
  const double ms = MillisecondsSince(start);
  if (ExitCode(status) != 0) return std::nullopt;
  return ms;
}

Child::Child(const Command& command) {
  int pipeEnds[2];
  // If pipe2 fails, pid_ stays -1 and Started() reports false.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  start_ = Clock::now();
  pid_ = Start(command, pipeEnds[1]);
  // The parent must close its write end, or read would never see end of file once the child exits.
  close(pipeEnds[1]);
  out_ = pipeEnds[0];
}

Child::~Child() {
  // A zero timeout kills a child that is still running at once.
  if (pid_ > 0) Wait(std::chrono::milliseconds(0));
  if (out_ >= 0) close(out_);
}

std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Lines already buffered are returned before polling, so one read may serve several calls.
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The deadline is fixed before the loop, so interrupted polls and partial reads do not extend
    // the timeout.
    if (out_ < 0 || left <= 0) return std::nullopt;
    pollfd ready{out_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // At end of file, a last fragment without a line break stays in buffered_ and is never
    // returned.
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

int Child::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    // WNOHANG with a 2 ms sleep, because waitpid itself takes no timeout.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (Clock::now() >= deadline) {
      // The whole group: the browser engine's helper processes go too.
      kill(-pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    usleep(2000);
  }
  // Helpers of the browser engine may outlive their parent for a moment.
  kill(-pid_, SIGKILL);
  // Marks the child as reaped, so later calls and the destructor do nothing.
  pid_ = -1;
  return ExitCode(status);
}

bool FreshCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  // Leftover SQLite side files from an earlier copy would be read together with the fresh bank.
  // Errors from removing files that do not exist are ignored.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::filesystem::path stale = to;
    stale += suffix;
    std::filesystem::remove(stale, error);
  }
  // copy_file without overwrite fails if `to` exists, so the removal above is what makes a
  // repeated copy possible.
  if (!std::filesystem::copy_file(from, to, error)) return false;
  const int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace bench
