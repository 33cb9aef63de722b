#include "platform/QueuedFrameBus.h"

#include <algorithm>

namespace tarn {

struct QueuedFrameBus::SendState {
  Event done{Event::Mode::ManualReset};
  intptr_t result = 0;
  bool abandoned = false;  // guarded by the bus mutex
};

QueuedFrameBus::QueuedFrameBus(Handler handler) : handler_(std::move(handler)) {}

QueuedFrameBus::~QueuedFrameBus() { ShutDown(); }

void QueuedFrameBus::ShutDown() {
  std::lock_guard lock(mutex_);
  shutDown_ = true;
  queue_.clear();
  closed_.Set();
}

void QueuedFrameBus::EnqueueLocked(Pending pending) {
  queue_.push_back(std::move(pending));
  if (wakePending_) return;
  wakePending_ = true;
  Wake();
}

void QueuedFrameBus::Post(FrameMessage message) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  if (message.changeNotice &&
      std::any_of(queue_.begin(), queue_.end(),
                  [&](const Pending& p) { return !p.send && p.message == message; }))
    return;
  EnqueueLocked(Pending{std::move(message), nullptr});
}

bool QueuedFrameBus::Send(FrameMessage message, Event* stopEvent, intptr_t* result) {
  if (OnUiThread()) {
    // The UI thread itself: handled at once, as a window procedure would be.
    {
      std::lock_guard lock(mutex_);
      if (shutDown_) return false;
    }
    intptr_t r = Handle(message);
    if (result) *result = r;
    return true;
  }
  auto state = std::make_shared<SendState>();
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return false;
    EnqueueLocked(Pending{std::move(message), state});
  }
  WaitAny({&state->done, stopEvent, &closed_}, kInfinite);
  std::lock_guard lock(mutex_);
  if (state->done.IsSet()) {
    if (result) *result = state->result;
    return true;
  }
  // Given up: the UI thread skips it, so its parameter may go away now.
  state->abandoned = true;
  return false;
}

intptr_t QueuedFrameBus::Handle(const FrameMessage& message) {
  if (message.id == WM_UI_TASK) {
    if (auto task = std::static_pointer_cast<std::function<void()>>(message.payload)) (*task)();
    return 0;
  }
  return handler_(message);
}

int QueuedFrameBus::DispatchPending() {
  int handled = 0;
  for (;;) {
    Pending next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        wakePending_ = false;
        Drained();
        return handled;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
      if (next.send && next.send->abandoned) continue;
    }
    intptr_t r = Handle(next.message);
    ++handled;
    if (next.send) {
      std::lock_guard lock(mutex_);
      next.send->result = r;
      next.send->done.Set();
    }
  }
}

}  // namespace tarn
