#pragma once

// Qt's libraries are not built with ThreadSanitizer, so it cannot see the
// locking inside Qt's posted-event queue: data a worker thread hands to the UI
// thread through a queued call looks raced to it. TsanHandOff(token) just
// before posting and TsanTakeOver(token) first thing in the queued call state
// what Qt guarantees, that everything the poster did before posting happens
// before the call. Outside ThreadSanitizer builds both do nothing.

#if defined(__SANITIZE_THREAD__)
#define TARN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARN_TSAN 1
#endif
#endif

#ifdef TARN_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace tarn {

inline void TsanHandOff([[maybe_unused]] const void* token) {
#ifdef TARN_TSAN
  __tsan_release(const_cast<void*>(token));
#endif
}

inline void TsanTakeOver([[maybe_unused]] const void* token) {
#ifdef TARN_TSAN
  __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace tarn
