#pragma once
// How much memory a process has resident, for the watchdogs that stop a
// script run, or a script helper, that piles up data.
#include <sys/types.h>

#include <cstddef>

// The resident bytes of the process `pid` (0: this one), or 0 when they
// cannot be read.
std::size_t ResidentBytes(pid_t pid = 0);
