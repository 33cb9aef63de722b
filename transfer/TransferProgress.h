// The progress display of a running transfer without its window: the texts,
// the bar, and the rate and percent written into the transfer item. It lives
// on the thread that runs the transfer (a browse session or a worker) and is
// reused for that thread's consecutive transfers; the window that shows it
// implements ProgressView.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Progress.h"

namespace tarn {

class CTransferItem;
class Event;
class FrameBus;

struct ProgressTexts {
  std::string title;        // "Receiving name", later "42% Receiving name"
  std::string count;        // "name (500 of 1000 bytes transferred)"
  std::string destination;  // "To /local/path"
  std::string time;         // "10 seconds remaining"; empty until the first tick
  std::string speed;        // "50000 bytes/sec"; empty until the first tick
  bool sending = false;     // animation and icon: sending (upload) or receiving
  uint32_t barRange = 0;    // the bar runs from 0 to barRange (at most 65535)
  uint32_t barPosition = 0;

  bool operator==(const ProgressTexts&) const = default;
};

// The window side. Both calls come on the transfer thread; a window that
// lives on another thread copies the texts and shows the latest.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Shows the texts, making the window visible when it is not (a new
  // transfer begins).
  virtual void Show(const ProgressTexts& texts) = 0;
  // New texts for the window as it stands: a window the user closed stays
  // hidden until the next Show.
  virtual void Refresh(const ProgressTexts& texts) { Show(texts); }
  virtual void Hide() = 0;
};

// Makes the window of one transfer thread's progress; its Cancel sets
// `cancelEvent`, which outlives the window.
using ProgressViewFactory = std::function<std::unique_ptr<ProgressView>(Event& cancelEvent)>;

class TransferProgress : public IProgress {
 public:
  static constexpr int kTimerPeriodMs = 2000;
  using Clock = std::function<uint64_t()>;  // milliseconds, monotonic

  // cancelEvent is not owned. bus and view may be null; clock defaults to
  // TickCount.
  TransferProgress(Event& cancelEvent, FrameBus* bus, ProgressView* view = nullptr,
                   Clock clock = {});

  // Begins showing the item (not owned; it must outlive its transfer):
  // count 0, cleared time and speed texts, the bar at 0, the timer started.
  void Start(CTransferItem& item);
  // The bytes of the local file so far; a count above the size counts as
  // the size. Writes the percent into the item and posts
  // ID_TRANSFERS_CHANGED when the whole percent changed (or on the first
  // count).
  void Update(uint64_t count) override;
  // The two-second tick: the rate (written into the item, with a post), the
  // time remaining and the speed.
  void TimerTick();
  void StopTimer();
  // Sets the cancel event and hides the view (Cancel button, closing).
  void Cancel();

  Event& CancelEvent() override { return cancelEvent_; }
  int PollTimer() override;

  // The texts as they stand now.
  const ProgressTexts& Texts();
  uint64_t Divisor() const { return divisor_; }
  uint64_t Bytes() const { return bytes_; }
  bool TimerRunning() const { return timerRunning_; }

 private:
  void FormatCountAndTitle();

  Event& cancelEvent_;
  FrameBus* bus_;
  ProgressView* view_;
  Clock clock_;
  CTransferItem* item_ = nullptr;
  uint64_t divisor_ = 1;
  uint64_t bytes_ = 0;
  double percent_ = 0.0;
  bool percentShown_ = false;  // the title carries the percent after an Update
  double postedPercent_ = 0.0;  // the whole percent of the last post
  uint64_t startTick_ = 0;
  uint64_t nextTick_ = 0;
  bool timerRunning_ = false;
  bool countStale_ = false;  // count, title and bar lag behind bytes_
  ProgressTexts texts_;
};

}  // namespace tarn
