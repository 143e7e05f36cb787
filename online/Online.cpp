#include "online/Online.h"

Online::Online(Controls& controls)
    : ui(controls), access(std::make_shared<OnlineAccess>(*this)) {}

Online::~Online() {
  access->End();
  // The check may still be about to start the banner's thread; after End it
  // no longer can, so every handle is settled here.
  for (std::thread* worker :
       {&CheckThreadHandle, &BannerThreadHandle, &CountThreadHandle, &UpdateThreadHandle})
    if (worker->joinable()) worker->detach();
}

OnlineAccess::Held OnlineAccess::Hold() {
  Held held;
  held.lock_ = std::unique_lock(mutex_);
  if (online_) {
    held.online_ = online_;
  } else {
    held.lock_.unlock();
  }
  return held;
}

bool OnlineAccess::Wait(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return !ended_.wait_for(lock, time, [this] { return online_ == nullptr; });
}

void OnlineAccess::End() {
  {
    const std::lock_guard lock(mutex_);
    online_ = nullptr;
  }
  ended_.notify_all();
}

void JoinWorkers(Online& online) {
  if (online.CheckThreadHandle.joinable()) online.CheckThreadHandle.join();
  for (std::thread* worker :
       {&online.BannerThreadHandle, &online.CountThreadHandle, &online.UpdateThreadHandle})
    if (worker->joinable()) worker->join();
}
