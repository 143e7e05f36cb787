#include "server/WorkerPool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace {

// Threads kept however quiet the server is, so a lone client never waits for
// one to start.
constexpr std::size_t kKeptWorkers = 8;
constexpr auto kRetireAfter = std::chrono::seconds(60);
// Enough counts that every connection waiting on the descriptor sees it
// readable until it ends.
constexpr std::uint64_t kStopCounts = std::uint64_t(1) << 40;

}  // namespace

WorkerPool::WorkerPool(std::size_t maxWorkers)
    : max_(std::max<std::size_t>(1, maxWorkers)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {}

WorkerPool::~WorkerPool() {
  shutdown();
  if (wake_ >= 0) close(wake_);
}

void WorkerPool::enqueue(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  JoinRetired();
  Job queued{std::move(job), false};
  if (idle_ > jobs_.size()) {
    // A thread waiting for work takes it.
  } else if (workers_ < max_ && Start()) {
    // A new thread takes it.
  } else {
    queued.claimed = true;
    claims_.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }
  jobs_.push_back(std::move(queued));
  lock.unlock();
  ready_.notify_one();
}

bool WorkerPool::Start() {
  try {
    threads_.emplace_back(&WorkerPool::Work, this);
  } catch (const std::system_error&) {
    // No thread to be had (a process or memory limit): the connection waits
    // for one of the running threads like any beyond the limit.
    return false;
  }
  ++workers_;
  return true;
}

bool WorkerPool::TakeClaim() {
  if (claims_.load(std::memory_order_relaxed) <= 0 || wake_ < 0) return false;
  std::uint64_t count = 0;
  if (read(wake_, &count, sizeof count) != sizeof count) return false;
  claims_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = ready_.wait_for(lock, kRetireAfter,
                                       [this] { return !jobs_.empty() || Stopping(); });
    --idle_;
    if (jobs_.empty()) {
      if (Stopping() || (!woken && workers_ > kKeptWorkers)) break;
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // This connection got a thread after all; its claim, if nobody has taken
    // it yet, is withdrawn so no other connection gives its thread up for it.
    if (job.claimed && !Stopping()) {
      lock.unlock();
      TakeClaim();
      lock.lock();
    }
    lock.unlock();
    job.run();
    job.run = nullptr;  // what the job holds goes before the lock is taken again
    lock.lock();
  }
  --workers_;
  if (!Stopping()) retired_.push_back(std::this_thread::get_id());
}

void WorkerPool::JoinRetired() {
  // Called with the lock held: a retired thread has nothing left to do but
  // return, so joining it does not wait for the lock.
  for (const std::thread::id id : retired_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    it->join();
    threads_.erase(it);
  }
  retired_.clear();
}

void WorkerPool::shutdown() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopping_.exchange(true)) return;
    claims_.store(kStopCounts, std::memory_order_relaxed);
    if (wake_ >= 0) (void)!write(wake_, &kStopCounts, sizeof kStopCounts);
    threads.swap(threads_);
    retired_.clear();
  }
  ready_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return workers_;
}
