#pragma once
// A worker thread can outlive the program state it works on: the window may
// close while a worker still waits for the server. A worker therefore reaches
// the program only through this access, and holds it only between requests,
// never during one. The program's end takes the access back (waiting for a
// holder to let go), so a late worker finds nothing to hold and just returns,
// and closing never waits for the network.
#include <memory>
#include <mutex>

struct Program;

class ProgramAccess {
 public:
  explicit ProgramAccess(Program& program) : program_(&program) {}

  class Held {
   public:
    explicit operator bool() const { return program_ != nullptr; }
    Program* operator->() const { return program_; }
    Program& operator*() const { return *program_; }

   private:
    friend class ProgramAccess;
    std::unique_lock<std::mutex> lock_;
    Program* program_ = nullptr;
  };

  // The program, locked for this worker; empty once the program has ended.
  Held Hold();
  // Called as the program ends: no worker touches it afterwards.
  void End();

 private:
  std::mutex mutex_;
  Program* program_;
};

// Waits for the workers started so far (the count and the banner) to return.
void JoinWorkers(Program& program);
// Ends the program's hold on its workers: any still running are left to end
// on their own, without touching the program again.
void EndWorkers(Program& program);
