/*
 * Wraps tasks as WM_UI_TASK messages for the frame bus and keeps the program's bus in an atomic
 * pointer, so any thread may read it while another sets it.
 */
#include "platform/FrameBus.h"

#include <atomic>

namespace tarn {

namespace {
std::atomic<FrameBus*> theBus{nullptr};

FrameMessage TaskMessage(std::function<void()> task) {
  FrameMessage message(WM_UI_TASK);
  // The task goes into a shared pointer typed std::function<void()>, the type a handler asks for
  // with As.
  message.payload = FramePayload::Of(std::make_shared<std::function<void()>>(std::move(task)));
  return message;
}
}  // namespace

bool RunOnUiThread(FrameBus* bus, std::function<void()> task, Event* stopEvent) {
  if (!bus) {
    task();
    return true;
  }
  return bus->Send(TaskMessage(std::move(task)), stopEvent);
}

void PostToUiThread(FrameBus* bus, std::function<void()> task) {
  if (!bus) {
    task();
    return;
  }
  bus->Post(TaskMessage(std::move(task)));
}

FrameBus* TheFrameBus() { return theBus.load(); }
void SetTheFrameBus(FrameBus* bus) { theBus.store(bus); }

}  // namespace tarn
