#pragma once
// The threads that serve the server's connections, one connection at a time
// each. Threads are started as connections come, up to a limit, and end
// again after a minute without work, so a server that once had a thousand
// clients does not keep a thousand threads.
//
// When every thread is taken, a new connection waits, and the pool says so
// through a counter and a descriptor: a connection that sits idle between
// requests (keep-alive) gives its thread up for each one waiting, so idle
// clients can never hold every thread while a new client waits.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool : public httplib::TaskQueue {
 public:
  explicit WorkerPool(std::size_t maxWorkers);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs what is queued, then ends every thread; later jobs are not taken.
  void shutdown() override;

  // Readable while connections wait for a thread (one count per waiting
  // connection) and once the pool shuts down: worth a connection's look.
  int WakeFd() const { return wake_; }
  // Takes one waiting connection's claim: true when the caller should give
  // its thread up now. Cheap when nobody waits.
  bool TakeClaim();
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

  // The threads running now, busy or idle (for the tests and the log).
  std::size_t Threads() const;

 private:
  struct Job {
    std::function<void()> run;
    bool claimed = false;  // it left a claim when it was queued
  };
  bool Start();  // with the lock held
  void Work();
  void JoinRetired();

  const std::size_t max_;
  int wake_ = -1;  // eventfd in semaphore mode: one count per claim, many once stopping
  std::atomic<long> claims_{0};
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> retired_;
};
