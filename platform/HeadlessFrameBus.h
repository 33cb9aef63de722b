// A frame bus without windows: messages wait in a queue until the thread
// that plays the UI thread dispatches them to a handler. Tests use it in
// place of the main window.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Event.h"
#include "platform/FrameBus.h"

namespace tarn {

class HeadlessFrameBus : public FrameBus {
 public:
  using Handler = std::function<intptr_t(const FrameMessage&)>;

  explicit HeadlessFrameBus(Handler handler);

  void Post(FrameMessage message) override;
  bool Send(FrameMessage message, Event* stopEvent, intptr_t* result = nullptr) override;

  // Called on the UI thread: handles every waiting message in order and
  // returns how many were handled. The first caller becomes the UI thread.
  int DispatchPending();
  // Waits up to timeoutMs for a message, then dispatches what waits.
  int DispatchFor(int timeoutMs);
  // Set while messages wait.
  Event& Ready() { return ready_; }

 private:
  struct Pending {
    FrameMessage message;
    std::shared_ptr<struct SendState> send;  // null for posted messages
  };

  intptr_t Handle(const FrameMessage& message);

  Handler handler_;
  std::mutex mutex_;
  std::deque<Pending> queue_;
  Event ready_{Event::Mode::ManualReset};
  std::thread::id uiThread_;
};

}  // namespace tarn
