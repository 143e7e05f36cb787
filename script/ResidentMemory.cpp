/*
 * Reads the resident memory of a process from its /proc statm file, whose second field counts
 * resident pages, and turns that count into bytes.
 */
#include "script/ResidentMemory.h"

#include <unistd.h>

#include <cstdio>
#include <string>

std::size_t ResidentBytes(pid_t pid) {
  const std::string path =
      pid == 0 ? std::string("/proc/self/statm") : "/proc/" + std::to_string(pid) + "/statm";
  std::FILE* statm = std::fopen(path.c_str(), "r");
  if (!statm) return 0;
  unsigned long long total = 0;
  unsigned long long resident = 0;
  const bool read = std::fscanf(statm, "%llu %llu", &total, &resident) == 2;
  std::fclose(statm);
  // The page size is asked for once, on the first call, and kept.
  static const long pageSize = sysconf(_SC_PAGESIZE);
  return read ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(pageSize) : 0;
}
