/*
 * Gives workers a mutex-guarded pointer to the program: Hold returns it locked until End clears
 * it, and from then on every hold comes back empty.
 */
#include "online/ProgramAccess.h"

#include "app/Program.h"

ProgramAccess::Held ProgramAccess::Hold() {
  Held held;
  held.lock_ = std::unique_lock(mutex_);
  if (program_) {
    held.program_ = program_;
  } else {
    held.lock_.unlock();
  }
  return held;
}

void ProgramAccess::End() {
  const std::lock_guard lock(mutex_);
  program_ = nullptr;
}

void JoinWorkers(Program& program) {
  for (std::thread* worker : {&program.CountThreadHandle, &program.BannerThreadHandle})
    if (worker->joinable()) worker->join();
}

void EndWorkers(Program& program) {
  program.access->End();
  // The handles are detached after End, so dropping them does not abort while workers finish
  // alone.
  for (std::thread* worker : {&program.CountThreadHandle, &program.BannerThreadHandle})
    if (worker->joinable()) worker->detach();
}
