// The frame bus shared by the program's window and the tests' headless one:
// messages wait in a queue until the UI thread dispatches them to a handler,
// in order. Change notices coalesce while an equal one waits; a sender of
// Send waits on an event (never on the UI thread's own loop) until its
// message was handled, until its stop event is set, or until the bus shuts
// down; a message given up on is never handled. A Send from the UI thread is
// handled at once. WM_UI_TASK runs its task itself.
//
// A handler may open a modal window, whose own event loop then runs inside
// it. Meanwhile change notices keep arriving (progress, status texts, the
// Transfer Manager's rows); every other message waits until the handler has
// returned, so no handler runs inside another one of its kind.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Event.h"
#include "platform/FrameBus.h"

namespace tarn {

class QueuedFrameBus : public FrameBus {
 public:
  using Handler = std::function<intptr_t(const FrameMessage&)>;

  explicit QueuedFrameBus(Handler handler);
  ~QueuedFrameBus() override;

  void Post(FrameMessage message) override;
  bool Send(FrameMessage message, Event* stopEvent, intptr_t* result = nullptr) override;

  // Handles every waiting message in order (UI thread); how many. Called
  // while a handler runs, it handles only the waiting change notices.
  int DispatchPending();
  // Ends the bus: every waiting sender gives up, later messages go nowhere.
  void ShutDown();

 protected:
  virtual bool OnUiThread() const = 0;
  // A message now waits where none did; called with the bus locked.
  virtual void Wake() = 0;
  // DispatchPending found the queue empty; called with the bus locked.
  virtual void Drained() {}

 private:
  struct SendState;
  struct Pending {
    FrameMessage message;
    std::shared_ptr<SendState> send;  // null for posted messages
  };

  intptr_t Handle(const FrameMessage& message);
  void EnqueueLocked(Pending pending);
  void WakeForNoticeLocked();
  // Takes the next message to handle now into `next`; false when none.
  bool TakeNextLocked(bool noticesOnly, Pending& next);
  void HandlePending(Pending& pending);

  Handler handler_;
  std::mutex mutex_;
  std::deque<Pending> queue_;
  bool wakePending_ = false;
  // A wake was asked for notices that arrived while a handler ran.
  bool noticeWakePending_ = false;
  int handlersRunning_ = 0;
  bool shutDown_ = false;
  Event closed_{Event::Mode::ManualReset};
};

}  // namespace tarn
