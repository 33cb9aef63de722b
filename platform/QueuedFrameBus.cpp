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
  const bool notice = pending.message.changeNotice;
  queue_.push_back(std::move(pending));
  if (!wakePending_) {
    wakePending_ = true;
    Wake();
  } else if (notice) {
    WakeForNoticeLocked();
  }
}

void QueuedFrameBus::WakeForNoticeLocked() {
  // The dispatch under way waits for a handler that may be showing a modal
  // window: that window's loop takes the notices.
  if (handlersRunning_ == 0 || noticeWakePending_) return;
  noticeWakePending_ = true;
  Wake();
}

void QueuedFrameBus::Post(FrameMessage message) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  if (message.changeNotice &&
      std::any_of(queue_.begin(), queue_.end(),
                  [&](const Pending& p) { return !p.send && p.message == message; })) {
    // The one waiting may have been queued before a handler began.
    WakeForNoticeLocked();
    return;
  }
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
    if (auto task = message.payload.As<std::function<void()>>()) (*task)();
    return 0;
  }
  return handler_(message);
}

bool QueuedFrameBus::TakeNextLocked(bool noticesOnly, Pending& next) {
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->send && it->send->abandoned) {
      it = queue_.erase(it);
      continue;
    }
    if (noticesOnly && !it->message.changeNotice) {
      ++it;
      continue;
    }
    next = std::move(*it);
    queue_.erase(it);
    return true;
  }
  return false;
}

void QueuedFrameBus::HandlePending(Pending& pending) {
  const intptr_t r = Handle(pending.message);
  std::lock_guard lock(mutex_);
  --handlersRunning_;
  if (pending.send) {
    pending.send->result = r;
    pending.send->done.Set();
  }
}

int QueuedFrameBus::DispatchPending() {
  int handled = 0;
  for (;;) {
    Pending next;
    {
      std::lock_guard lock(mutex_);
      // Called from a modal window's loop inside a handler.
      const bool noticesOnly = handlersRunning_ > 0;
      if (noticesOnly) noticeWakePending_ = false;
      if (!TakeNextLocked(noticesOnly, next)) {
        if (!noticesOnly) {
          wakePending_ = false;
          noticeWakePending_ = false;
          Drained();
        }
        return handled;
      }
      ++handlersRunning_;
    }
    HandlePending(next);
    ++handled;
  }
}

}  // namespace tarn
