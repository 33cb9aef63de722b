// A frame bus without windows: the thread that plays the UI thread
// dispatches the queued messages to a handler. Tests use it in place of the
// main window.
#pragma once

#include <atomic>
#include <thread>

#include "platform/QueuedFrameBus.h"

namespace tarn {

class HeadlessFrameBus : public QueuedFrameBus {
 public:
  explicit HeadlessFrameBus(Handler handler) : QueuedFrameBus(std::move(handler)) {}

  // Called on the UI thread: handles every waiting message in order and
  // returns how many were handled. The first caller becomes the UI thread.
  int DispatchPending();
  // Waits up to timeoutMs for a message, then dispatches what waits.
  int DispatchFor(int timeoutMs);
  // Set while messages wait.
  Event& Ready() { return ready_; }

 protected:
  bool OnUiThread() const override { return uiThread_.load() == std::this_thread::get_id(); }
  void Wake() override { ready_.Set(); }
  void Drained() override { ready_.Reset(); }

 private:
  Event ready_{Event::Mode::ManualReset};
  std::atomic<std::thread::id> uiThread_{};
};

}  // namespace tarn
