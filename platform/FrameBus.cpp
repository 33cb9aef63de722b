#include "platform/FrameBus.h"

#include <atomic>

namespace tarn {

bool IsChangeNotice(unsigned id) {
  return id == WM_STATUS_TEXT || id == WM_DATA_STATUS_TEXT || id == ID_TRANSFERS_CHANGED;
}

namespace {
std::atomic<FrameBus*> theBus{nullptr};
}

FrameBus* TheFrameBus() { return theBus.load(); }
void SetTheFrameBus(FrameBus* bus) { theBus.store(bus); }

}  // namespace tarn
