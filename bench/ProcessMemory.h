#pragma once
// Resident memory of a process and of the processes it started (the browser
// engine runs its pages in helper processes), from /proc.
#include <sys/types.h>

namespace bench {

// Peak resident memory (VmHWM) of the process, in KiB; 0 when unknown.
long PeakResidentKib(pid_t pid);
// The peaks of the process and of all its descendants, added up. Pages shared
// between them (libraries) count once per process, so this is an upper bound.
long TreePeakResidentKib(pid_t pid);

}  // namespace bench
