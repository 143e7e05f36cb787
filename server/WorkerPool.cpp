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

// Whether the job on this thread ended by yielding: the thread is then one
// of those on the way to a waiting connection.
thread_local bool yielded = false;

}  // namespace

WorkerPool::WorkerPool(std::size_t maxWorkers)
    : max_(std::max<std::size_t>(1, maxWorkers)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WorkerPool::~WorkerPool() {
  shutdown();
  if (wake_ >= 0) close(wake_);
}

void WorkerPool::Recount() {
  const std::size_t coming = idle_ + starting_ + freeing_;
  const long missing = jobs_.size() > coming ? static_cast<long>(jobs_.size() - coming) : 0;
  short_.store(missing, std::memory_order_relaxed);
  if (Stopping() || wake_ < 0 || (missing > 0) == signalled_) return;
  signalled_ = missing > 0;
  std::uint64_t count = 1;
  if (signalled_) {
    (void)!write(wake_, &count, sizeof count);
  } else {
    (void)!read(wake_, &count, sizeof count);
  }
}

void WorkerPool::enqueue(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  // Retired threads have nothing left to do but return, so joining them
  // here does not wait.
  for (const std::thread::id id : retired_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    it->join();
    threads_.erase(it);
  }
  retired_.clear();

  jobs_.push_back(std::move(job));
  if (idle_ + starting_ + freeing_ < jobs_.size() && workers_ < max_) Start();
  Recount();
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
  ++starting_;
  return true;
}

bool WorkerPool::Yield() {
  if (short_.load(std::memory_order_relaxed) <= 0) return false;
  const std::lock_guard lock(mutex_);
  Recount();
  if (short_.load(std::memory_order_relaxed) <= 0) return false;
  ++freeing_;
  yielded = true;
  Recount();
  return true;
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    if (yielded) {
      --freeing_;
      yielded = false;
    }
    bool woken = true;
    if (jobs_.empty() && !Stopping()) {
      ++idle_;
      Recount();
      woken = ready_.wait_for(lock, kRetireAfter, [this] { return !jobs_.empty() || Stopping(); });
      --idle_;
    }
    if (jobs_.empty()) {
      Recount();
      if (Stopping() || (!woken && workers_ > kKeptWorkers)) break;
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    Recount();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the lock is taken again
    lock.lock();
  }
  --workers_;
  if (!Stopping()) retired_.push_back(std::this_thread::get_id());
}

void WorkerPool::shutdown() {
  std::list<std::thread> threads;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_.exchange(true)) return;
    // Readable from now on, for every idle connection to see.
    const std::uint64_t count = 1;
    if (wake_ >= 0 && !signalled_) (void)!write(wake_, &count, sizeof count);
    signalled_ = true;
    threads.swap(threads_);
    retired_.clear();
  }
  ready_.notify_all();
  for (std::thread& thread : threads) thread.join();
}
