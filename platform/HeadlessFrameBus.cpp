/*
 * Lets a test thread act as the UI thread and dispatch queued messages when it chooses.
 */
#include "platform/HeadlessFrameBus.h"

namespace tarn {

int HeadlessFrameBus::DispatchPending() {
  uiThread_ = std::this_thread::get_id();
  return QueuedFrameBus::DispatchPending();
}

int HeadlessFrameBus::DispatchFor(int timeoutMs) {
  ready_.Wait(timeoutMs);
  return DispatchPending();
}

}  // namespace tarn
