#include "platform/HeadlessFrameBus.h"

#include <algorithm>

namespace tarn {

struct SendState {
  Event done{Event::Mode::ManualReset};
  intptr_t result = 0;
  bool abandoned = false;  // guarded by the bus mutex
};

HeadlessFrameBus::HeadlessFrameBus(Handler handler) : handler_(std::move(handler)) {}

void HeadlessFrameBus::Post(FrameMessage message) {
  std::lock_guard lock(mutex_);
  if (IsChangeNotice(message.id) &&
      std::any_of(queue_.begin(), queue_.end(),
                  [&](const Pending& p) { return !p.send && p.message == message; }))
    return;
  queue_.push_back(Pending{std::move(message), nullptr});
  ready_.Set();
}

bool HeadlessFrameBus::Send(FrameMessage message, Event* stopEvent, intptr_t* result) {
  {
    std::lock_guard lock(mutex_);
    if (uiThread_ == std::this_thread::get_id()) {
      // The UI thread itself: handle at once, as a window procedure would.
      intptr_t r = Handle(message);
      if (result) *result = r;
      return true;
    }
  }
  auto state = std::make_shared<SendState>();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Pending{std::move(message), state});
    ready_.Set();
  }
  if (WaitAny({&state->done, stopEvent}, kInfinite) == 0) {
    if (result) *result = state->result;
    return true;
  }
  std::lock_guard lock(mutex_);
  if (state->done.IsSet()) {
    if (result) *result = state->result;
    return true;
  }
  state->abandoned = true;
  return false;
}

int HeadlessFrameBus::DispatchPending() {
  int handled = 0;
  for (;;) {
    Pending next;
    {
      std::lock_guard lock(mutex_);
      uiThread_ = std::this_thread::get_id();
      if (queue_.empty()) {
        ready_.Reset();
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

intptr_t HeadlessFrameBus::Handle(const FrameMessage& message) {
  if (message.id == WM_UI_TASK) {
    (*reinterpret_cast<const std::function<void()>*>(message.lParam))();
    return 0;
  }
  return handler_(message);
}

int HeadlessFrameBus::DispatchFor(int timeoutMs) {
  ready_.Wait(timeoutMs);
  return DispatchPending();
}

}  // namespace tarn
