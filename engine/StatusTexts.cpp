/*
 * Keeps each status text in its own function-local static guarded by a mutex, and posts the
 * matching notice to the frame bus once the text is stored.
 */
#include "engine/StatusTexts.h"

#include <mutex>

#include "platform/FrameBus.h"

namespace tarn {
namespace {

struct LockedText {
  std::mutex mutex;
  std::string text;

  void Set(const std::string& value, unsigned notice) {
    {
      std::lock_guard lock(mutex);
      text = value;
    }
    // The notice goes out after the lock is released. Without a frame bus the text is still
    // stored, but nothing announces it.
    if (FrameBus* bus = TheFrameBus()) bus->Post(FrameMessage::Notice(notice));
  }
  std::string Get() {
    std::lock_guard lock(mutex);
    return text;
  }
};

LockedText& Status() {
  static LockedText text;
  return text;
}

LockedText& DataStatus() {
  static LockedText text;
  return text;
}

}  // namespace

void SetStatusText(const std::string& text) { Status().Set(text, WM_STATUS_TEXT); }
std::string StatusText() { return Status().Get(); }
void SetDataStatusText(const std::string& text) { DataStatus().Set(text, WM_DATA_STATUS_TEXT); }
std::string DataStatusText() { return DataStatus().Get(); }

}  // namespace tarn
