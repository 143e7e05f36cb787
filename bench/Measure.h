#pragma once
// Timing and reporting for the benchmarks. Every figure is the median of
// Runs() runs; a comparison times ours and its baseline alternately in the
// same rounds, so both meet the same machine load.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start);
double Median(std::vector<double> values);

// Runs per figure: seven unless set, never fewer than five.
int Runs();
void SetRuns(int runs);

// Only the figures whose names begin with this are measured (empty: all).
void SetOnly(const std::string& prefix);
bool Wanted(const std::string& name);

// "NAME: VALUE UNIT"
void PrintFigure(const std::string& name, double value, const std::string& unit);
// "NAME: VALUE UNIT" for a whole number.
void PrintCount(const std::string& name, long long value, const std::string& unit);
// "NAME: RATIO x (ours A ms, baseline B ms)"
void PrintComparison(const std::string& name, double oursMs, double baselineMs);
// "NAME: RATIO x (ours A UNIT, baseline B UNIT)", the ratio ours / baseline.
void PrintComparisonIn(const std::string& name, double ours, double baseline,
                       const std::string& unit);
// "NAME: failed (why)", for a figure that could not be measured.
void PrintFailure(const std::string& name, const std::string& why);

// A timed run gives its milliseconds, or nothing when it went wrong.
using TimedRun = std::function<std::optional<double>()>;

struct Medians {
  double ours = 0, baseline = 0;
};
// One untimed warm-up of each, then Runs() alternating rounds; prints the
// comparison, or the failure of the first run that went wrong. A figure that
// is not wanted is skipped: nothing runs and nothing is given back.
std::optional<Medians> Compare(const std::string& name, const TimedRun& ours,
                               const TimedRun& baseline);
// Runs() timed runs after one warm-up; prints nothing.
std::optional<double> MedianOf(const TimedRun& run);

// A copy of a bank, without the journal or log files of an earlier copy,
// whose bytes are on the disk before the timing starts, so neither side pays
// for flushing the copy itself.
bool FreshCopy(const std::filesystem::path& from, const std::filesystem::path& to);

// A program started with standard input and output from and to files (empty:
// /dev/null) and standard error to /dev/null, with extra environment entries.
struct Command {
  std::vector<std::string> arguments;
  std::string input, output;
  std::map<std::string, std::string> environment;
};
// From the start of the process to its end; nothing when it cannot start or
// ends other than with exit code 0.
std::optional<double> TimeCommand(const Command& command);

// A program whose standard output the caller reads line by line.
class Child {
 public:
  // Standard input and error go to /dev/null.
  explicit Child(const Command& command);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  Clock::time_point StartTime() const { return start_; }
  // The next line of standard output, without its line break; nothing when
  // the output ends first or `timeout` passes.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Waits for the end (SIGKILL after `timeout`); the exit code, or -1.
  int Wait(std::chrono::milliseconds timeout);
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  Clock::time_point start_;
};

}  // namespace bench
