// The background transfer workers: a dispatcher thread that decides how
// many workers run (one at a time, or several up to the login limit of the
// settings), and the worker loop that takes Pending items in list order and
// carries them out on connections of its own, keeping a connection while
// consecutive items belong to the same site.
//
// Threads: the owner (the main window) makes, starts and destroys it on the
// UI thread; the dispatcher and the workers run on threads of their own and
// reach the main window through the frame bus only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "transfer/TransferProgress.h"

namespace tarn {

class RemoteConnection;
class CTransferItem;
class CTransferList;
class SessionConnection;
class FrameBus;

class TransferWorkers {
 public:
  // `shutdown` (manual reset, the main window's) ends the dispatcher and
  // makes every worker give up. `bus` (may be null) is where refresh
  // markers, change notices and the closing request go.
  TransferWorkers(CTransferList& list, Event& shutdown, FrameBus* bus, ProgressViewFactory makeView = {});
  // Stop.
  ~TransferWorkers();
  TransferWorkers(const TransferWorkers&) = delete;
  TransferWorkers& operator=(const TransferWorkers&) = delete;

  void Start();
  // Sets the shutdown event and waits for the dispatcher and every worker;
  // once stopped, nothing starts again.
  void Stop();

  // Worker loops running now.
  int ActiveWorkers() const { return active_.load(); }
  // The main window was closed while workers ran: no new worker starts and
  // the last one to end asks the window to close (WM_CLOSE).
  void SetClosePending() { closePending_.store(true); }
  bool ClosePending() const { return closePending_.load(); }

 private:
  void Dispatch();
  void StartWorkerThread();
  void JoinEndedWorkers(bool all);
  // `ownThread`: a worker of its own thread, counted in starting_ until it
  // takes its first item.
  void RunWorker(bool ownThread);
  // Connects and logs on for the item's site with the profile's attempts
  // and pauses; leaves the slot empty when every attempt failed or
  // shutdown came first.
  void Connect(const CTransferItem& item, SessionConnection& slot);
  void Changed();

  CTransferList& list_;
  Event& shutdown_;
  FrameBus* bus_;
  ProgressViewFactory makeView_;
  std::atomic<int> active_{0};
  std::atomic<int> starting_{0};
  std::atomic<bool> closePending_{false};
  std::thread dispatcher_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex workersMutex_;
  std::vector<Worker> workers_;
};

}  // namespace tarn
