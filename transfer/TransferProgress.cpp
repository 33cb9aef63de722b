#include "transfer/TransferProgress.h"
#include "transfer/TransferMessages.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/Event.h"
#include "platform/FrameBus.h"
#include "transfer/TransferItem.h"

namespace tarn {
namespace {

// The bar's range is 16 bits wide.
constexpr uint64_t kBarMax = 65535;

void AppendNumber(std::string& out, uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

TransferProgress::TransferProgress(Event& cancelEvent, FrameBus* bus, ProgressView* view,
                                   Clock clock)
    : cancelEvent_(cancelEvent),
      bus_(bus),
      view_(view),
      clock_(clock ? std::move(clock) : Clock(&TickCount)) {}

void TransferProgress::Start(CTransferItem& item) {
  item_ = &item;
  bytes_ = 0;
  percent_ = 0.0;
  percentShown_ = false;

  divisor_ = 1;
  while (item.size / divisor_ > kBarMax) divisor_ *= 2;
  texts_.barRange = static_cast<uint32_t>(item.size / divisor_);
  texts_.sending = item.IsUpload();
  texts_.destination.assign("To ").append(item.destination);
  texts_.time.clear();
  texts_.speed.clear();
  FormatCountAndTitle();

  startTick_ = clock_();
  nextTick_ = startTick_ + kTimerPeriodMs;
  timerRunning_ = true;
  if (view_) view_->Show(texts_);
}

void TransferProgress::Update(uint64_t count) {
  if (!item_) return;
  const uint64_t size = item_->size;
  bytes_ = std::min(count, size);
  percent_ = size == 0 ? 0.0
                       : std::clamp(static_cast<double>(bytes_) / static_cast<double>(size) * 100.0,
                                    0.0, 100.0);
  item_->SetPercent(percent_);
  // The Transfer Manager shows whole percents: a block that leaves the
  // whole percent as it was changes nothing there, and a post for it would
  // only wake the UI thread (thousands of times a second at full speed).
  const double shownPercent = std::nearbyint(percent_);
  const bool changed = !percentShown_ || shownPercent != postedPercent_;
  postedPercent_ = shownPercent;
  percentShown_ = true;
  countStale_ = true;
  if (bus_ && changed) bus_->Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
  // Without a window nothing is formatted here; Texts() catches up.
  if (view_) view_->Refresh(Texts());
}

void TransferProgress::TimerTick() {
  if (!item_ || !timerRunning_) return;
  const uint64_t now = clock_();
  const uint64_t elapsed = now > startTick_ ? (now - startTick_) / 1000 : 0;
  if (elapsed == 0) return;
  // A count below the start offset (a resumed file cut short) moved nothing.
  const uint64_t offset = item_->StartOffset();
  const uint64_t moved = bytes_ > offset ? bytes_ - offset : 0;
  const uint64_t rate = moved / elapsed;
  item_->SetRate(rate);
  if (bus_) bus_->Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
  if (rate == 0) return;

  const uint64_t remaining = (item_->size - bytes_) / rate;
  std::string& time = texts_.time;
  time.clear();
  if (remaining < 60) {
    if (remaining == 1) {
      time = "1 second remaining";
    } else {
      AppendNumber(time, remaining);
      time += " seconds remaining";
    }
  } else {
    const uint64_t minutes = remaining / 60;
    if (minutes == 1) {
      time = "1 minute remaining";
    } else {
      AppendNumber(time, minutes);
      time += " minutes remaining";
    }
  }
  texts_.speed.clear();
  AppendNumber(texts_.speed, rate);
  texts_.speed += " bytes/sec";
  if (view_) view_->Refresh(Texts());
}

void TransferProgress::StopTimer() { timerRunning_ = false; }

void TransferProgress::Cancel() {
  cancelEvent_.Set();
  if (view_) view_->Hide();
}

int TransferProgress::PollTimer() {
  if (!timerRunning_) return kInfinite;
  const uint64_t now = clock_();
  if (now >= nextTick_) {
    TimerTick();
    // Missed periods give one tick, as a window timer does.
    const uint64_t periods = (now - startTick_) / kTimerPeriodMs + 1;
    nextTick_ = startTick_ + periods * kTimerPeriodMs;
  }
  return static_cast<int>(std::min<uint64_t>(nextTick_ - now, INT_MAX));
}

const ProgressTexts& TransferProgress::Texts() {
  if (countStale_) FormatCountAndTitle();
  return texts_;
}

void TransferProgress::FormatCountAndTitle() {
  countStale_ = false;
  if (!item_) return;
  // Appending into the kept strings allocates nothing once they have grown.
  std::string& count = texts_.count;
  count.assign(item_->name).append(" (");
  AppendNumber(count, bytes_);
  count += " of ";
  AppendNumber(count, item_->size);
  count += " bytes transferred)";
  texts_.barPosition = static_cast<uint32_t>(bytes_ / divisor_);

  std::string& title = texts_.title;
  title.clear();
  if (percentShown_) {
    char number[8];  // the percent is 0..100
    std::snprintf(number, sizeof number, "%0.0f", percent_);
    title.append(number).append("% ");
  }
  title.append(item_->IsUpload() ? "Sending " : "Receiving ").append(item_->name);
}

}  // namespace tarn
