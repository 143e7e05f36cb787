#pragma once
// The threads that serve the server's connections, one connection at a time
// each. Threads are started as connections come, up to a limit, and end
// again after a minute without work, so a server that once had a thousand
// clients does not keep a thousand threads.
//
// When every thread is taken, a new connection waits, and the pool says so
// through a descriptor: a connection that sits idle between requests
// (keep-alive) gives its thread up, one for each connection waiting, so idle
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

  // Readable while a connection waits with no thread on the way to it, and
  // once the pool shuts down: worth an idle connection's look.
  int WakeFd() const { return wake_; }
  // For the job running on this thread: true when it should end now and
  // leave its thread to a waiting connection (each waiting connection is
  // given one such thread). Cheap when nobody waits.
  bool Yield();
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  void Work();
  bool Start();
  // The connections waiting that no thread is on the way to; sets the
  // descriptor to match. With the lock held.
  void Recount();

  const std::size_t max_;
  int wake_ = -1;  // eventfd: readable while short_ > 0, and once stopping
  std::atomic<bool> stopping_{false};
  std::atomic<long> short_{0};  // waiting connections no thread is on the way to

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t workers_ = 0;   // threads running
  std::size_t idle_ = 0;      // of them, waiting for a job
  std::size_t starting_ = 0;  // started, not yet waiting or working
  std::size_t freeing_ = 0;   // jobs that yielded, their threads not back yet
  bool signalled_ = false;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> retired_;
};
