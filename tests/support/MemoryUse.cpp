/*
 * Reads the resident size and its peak from /proc/self/status; PeakGrowth resets the peak first,
 * so its Bytes() covers only what came after construction.
 */
#include "support/MemoryUse.h"

#include <fstream>
#include <string>

namespace {

std::size_t StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // A line such as "VmRSS:    1234 kB": stoull skips the blanks and stops at " kB", and the
    // kilobytes become bytes.
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace

std::size_t ResidentBytes() { return StatusKilobytes("VmRSS"); }

std::size_t PeakResidentBytes() { return StatusKilobytes("VmHWM"); }

bool ResetPeakResident() {
  // "5" resets the peak resident size to the present one (Linux 4.0 on).
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

PeakGrowth::PeakGrowth() : start_(ResetPeakResident() ? ResidentBytes() : 0) {}

std::size_t PeakGrowth::Bytes() const {
  const std::size_t peak = PeakResidentBytes();
  return peak > start_ ? peak - start_ : 0;
}
