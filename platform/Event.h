// Events that threads signal and wait for, in the style of Win32 events.
// Each event is an eventfd, so a socket wait can include it in poll().
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>

namespace tarn {

inline constexpr int kInfinite = -1;
inline constexpr int kWaitTimeout = -1;

class Event {
 public:
  enum class Mode { ManualReset, AutoReset };

  explicit Event(Mode mode = Mode::ManualReset, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();

  // Tests the event without waiting. An auto-reset event that is set is
  // consumed, as a zero-time wait on it would.
  bool TryAcquire();
  // True when set; never consumes, whatever the mode. For a manual-reset
  // event this is a memory read, cheap enough for a loop's every pass.
  bool IsSet() const;
  // Waits up to timeoutMs (kInfinite: no bound); true when acquired.
  bool Wait(int timeoutMs);

  int Fd() const { return fd_; }
  bool IsAutoReset() const { return mode_ == Mode::AutoReset; }

 private:
  int fd_;
  Mode mode_;
  // A manual-reset event's state mirrored in memory; Set and Reset change it
  // together with the descriptor under `change_`.
  std::atomic<bool> signalled_;
  std::mutex change_;
};

// Waits until one of the events is set and returns its index (an auto-reset
// event is consumed), or kWaitTimeout after timeoutMs. Null entries are never
// signalled, so a caller may pass an optional event as it is.
int WaitAny(std::span<Event* const> events, int timeoutMs);
int WaitAny(std::initializer_list<Event*> events, int timeoutMs);

// Milliseconds on a monotonic clock; differences between two calls are
// elapsed times. 64 bits, so it never wraps.
uint64_t TickCount();

// Milliseconds left of a bound of boundMs that started at startTick; 0 when
// it has run out. kInfinite stays kInfinite.
int RemainingMs(uint64_t startTick, int boundMs);

}  // namespace tarn
