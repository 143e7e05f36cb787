#pragma once
// The online service of one run of the program: the question-bank server's
// address, whether it answered at start, the question counts, the update and
// the start-up banner's pictures, with the workers that fill them in.
//
// Thread rules. The window's thread owns all of it. A worker (the online
// check with the banner it starts, the count, the update) reaches it only
// through `access`, and holds it only between requests, never during one, so
// a closing window never waits for the network. Beside that:
//   - ServerBase and VersionText are set before any worker starts and never
//     change afterwards.
//   - OnlineFlag is written once, by the online check while holding the
//     service, before `checked` turns ready; the count waits for `checked`
//     before it reads the flag. Without a check started, `checked` is empty
//     and the flag is read as it stands.
//   - LocalQuestionCount and ServerCountText are written by the count before
//     it shows the update button, later only by the update, which that
//     button starts; both write them while holding the service.
//   - PictureList, LinkList and LastPicture are filled by the banner worker
//     while holding the service, before it hands the slideshow to the
//     window's thread; only that thread reads them, and only once the
//     slideshow runs (CurrentPicture, which it alone writes, says so).
//   - A worker writes controls but never reads one: a read waits for the
//     window's thread, which may itself be waiting for the worker's hold.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "online/ServerAddress.h"
#include "text/Text.h"

class Controls;
class OnlineAccess;

struct Online {
  explicit Online(Controls& controls);
  // Ends the workers' hold: any still running are left to end on their own,
  // without touching the service again.
  ~Online();
  Online(const Online&) = delete;
  Online& operator=(const Online&) = delete;

  Controls& ui;

  // The question-bank server, without a trailing slash.
  Text ServerBase = ServerBaseAddress();
  // The program's version; it names the banner's picture set.
  Text VersionText;

  // Whether the server answered at start (1) or not (0).
  int OnlineFlag = 0;
  std::shared_future<void> checked;  // ready once OnlineFlag is settled

  // The question counts and the update.
  std::int32_t LocalQuestionCount = 0;
  Text ServerCountText;  // the server's count reply exactly as received
  bool UpdateStarted = false;  // window's thread only: one update per run

  // The start-up banner.
  std::vector<Bytes> PictureList;
  std::vector<Text> LinkList;  // the n-th link belongs to the n-th picture
  Bytes LastPicture;
  int CurrentPicture = 0;  // 1-based; 0 until the slideshow starts

  // What the window side provides. Left empty, a task runs at once and no
  // link is opened.
  std::function<void(std::function<void()>)> OnWindowThread;  // queues a task there
  std::function<void(const Text& link)> OpenLink;             // the default browser

  // The workers' threads; they end by returning. The check's thread starts
  // the banner's, and writes its handle while holding the service.
  std::thread CheckThreadHandle;
  std::thread BannerThreadHandle;
  std::thread CountThreadHandle;
  std::thread UpdateThreadHandle;
  const std::shared_ptr<OnlineAccess> access;
};

// A worker's way to the online service, which may end while the worker still
// waits for the server. The service's end takes the access back (waiting for a
// holder to let go), so a late worker finds nothing to hold and just returns.
class OnlineAccess {
 public:
  explicit OnlineAccess(Online& online) : online_(&online) {}

  class Held {
   public:
    explicit operator bool() const { return online_ != nullptr; }
    Online* operator->() const { return online_; }
    Online& operator*() const { return *online_; }

   private:
    friend class OnlineAccess;
    std::unique_lock<std::mutex> lock_;
    Online* online_ = nullptr;
  };

  // The service, held for this worker; empty once the service has ended.
  Held Hold();
  // Waits, holding nothing; false when the service ended meanwhile (the wait
  // is cut short then).
  bool Wait(std::chrono::milliseconds time);
  // Called as the service ends: no worker touches it afterwards.
  void End();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  Online* online_;
};

// Waits for every worker started so far to return (the check first, since it
// may start the banner's).
void JoinWorkers(Online& online);
