#include "platform/FrameBus.h"

#include <atomic>

namespace tarn {

namespace {
std::atomic<FrameBus*> theBus{nullptr};
}

bool RunOnUiThread(FrameBus* bus, std::function<void()> task, Event* stopEvent) {
  if (!bus) {
    task();
    return true;
  }
  FrameMessage message(WM_UI_TASK);
  message.payload = std::make_shared<std::function<void()>>(std::move(task));
  return bus->Send(std::move(message), stopEvent);
}

FrameBus* TheFrameBus() { return theBus.load(); }
void SetTheFrameBus(FrameBus* bus) { theBus.store(bus); }

}  // namespace tarn
