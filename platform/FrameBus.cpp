#include "platform/FrameBus.h"

#include <atomic>

namespace tarn {

bool IsChangeNotice(unsigned id) {
  return id == WM_STATUS_TEXT || id == WM_DATA_STATUS_TEXT || id == ID_TRANSFERS_CHANGED;
}

namespace {
std::atomic<FrameBus*> theBus{nullptr};
}

bool RunOnUiThread(FrameBus* bus, const std::function<void()>& task, Event* stopEvent) {
  if (!bus) {
    task();
    return true;
  }
  return bus->Send({WM_UI_TASK, 0, reinterpret_cast<intptr_t>(&task)}, stopEvent);
}

FrameBus* TheFrameBus() { return theBus.load(); }
void SetTheFrameBus(FrameBus* bus) { theBus.store(bus); }

}  // namespace tarn
