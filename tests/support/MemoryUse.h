#pragma once
// How much memory this process holds, from /proc/self/status, so a test can
// show that a hostile input did not make it grow without bound.
#include <cstddef>

// What AddressSanitizer holds beside the program's own memory: freed blocks
// wait in its quarantine (up to 256 MiB) and every block carries red zones.
// A bound on growth adds this in such a build.
#if defined(__SANITIZE_ADDRESS__)
#define ZHILAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZHILAN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ZHILAN_ADDRESS_SANITIZER
inline constexpr std::size_t kSanitizerAllowance = std::size_t{512} << 20;
#else
inline constexpr std::size_t kSanitizerAllowance = 0;
#endif

// VmRSS: resident now, in bytes; 0 when it cannot be read.
std::size_t ResidentBytes();

// VmHWM: the most that was ever resident, in bytes; 0 when it cannot be read.
std::size_t PeakResidentBytes();

// Starts the peak afresh from what is resident now, so that PeakResidentBytes
// afterwards tells about what came since. False when the system refuses; the
// peak then still counts from the start of the process.
bool ResetPeakResident();

// The growth of the peak over what was resident when it was made.
class PeakGrowth {
 public:
  PeakGrowth();
  // Bytes the peak rose above the start; the whole peak when it could not be
  // started afresh.
  std::size_t Bytes() const;

 private:
  std::size_t start_;
};
