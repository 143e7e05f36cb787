/*
 * Reports peak resident memory from /proc, for one process or summed over a process and its
 * descendants. ChildrenOfAll snapshots each running process's parent once, and TreePeakResidentKib
 * walks that map from the given pid, adding PeakResidentKib for each process it reaches.
 */
#include "bench/ProcessMemory.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

namespace {

// The parent of every process now running.
std::multimap<pid_t, pid_t> ChildrenOfAll() {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only all-digit entries are processes; names like "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // For "42 (a) b) S 7 ...", rfind picks the last ')', so the rest is " S 7 ...": state S,
    // parent 7.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent) children.emplace(parent, static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

}  // namespace

long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmHWM:   1234 kB" yields 1234, because stol skips the spaces and stops at " kB".
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  // Also 0 when the process has already exited and its status file cannot be read.
  return 0;
}

long TreePeakResidentKib(pid_t pid) {
  const std::multimap<pid_t, pid_t> children = ChildrenOfAll();
  long total = 0;
  std::vector<pid_t> pending{pid};
  while (!pending.empty()) {
    const pid_t next = pending.back();
    pending.pop_back();
    total += PeakResidentKib(next);
    const auto [first, last] = children.equal_range(next);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
  return total;
}

}  // namespace bench
