/*
 * Tests TransferProgress, which takes one transfer item at a time and turns its byte counts into
 * the bar range, title, count, time and speed texts a ProgressView shows. The fixture's clock
 * returns now_, and tests advance it by hand, so every tick sees an exact elapsed time. The calls
 * run in order: Start binds an item and clears the old texts, Update stores the capped count and
 * percent on the item, and TimerTick or PollTimer work out the rate once whole seconds have
 * passed. StopTimer ends the ticks, and Cancel sets the shared event. When a bus is given, change
 * notices are posted only on a new whole percent and merge while one waits.
 */
#include "transfer/TransferMessages.h"
#include "transfer/TransferProgress.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/HeadlessFrameBus.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferItem.h"

namespace tarn {
namespace {

// 2^30 = 1073741824, so the 4 GiB and 5 GiB cases go past what 32 bits can hold.
constexpr uint64_t kGiB = 1ull << 30;

// Keeps a copy of every texts value shown, so tests compare back() with what they expect; hides
// counts the Hide calls.
class FakeView : public ProgressView {
 public:
  void Show(const ProgressTexts& texts) override { shown.push_back(texts); }
  void Hide() override { ++hides; }
  std::vector<ProgressTexts> shown;
  int hides = 0;
};

// A download item of the given size, without touching the registry: a
// refresh marker made to look like a download.
struct Download : CTransferItem {
  // destination is built from name, so tests can expect "To /home/u/<name>". direction is left at
  // its default, which the tests show as Receiving; the upload case sets it itself.
  explicit Download(uint64_t bytes, std::string itemName = "file.bin") : CTransferItem("") {
    name = std::move(itemName);
    destination = "/home/u/" + name;
    marker = 0;
    size = bytes;
  }
};

class TransferProgressTest : public ::testing::Test {
 protected:
  // The lambda reads now_ each time it is called, so raising now_ after the progress is built
  // moves its clock. Tests add to it in milliseconds.
  TransferProgress::Clock Clock() {
    return [this] { return now_; };
  }
  uint64_t now_ = 1'000'000;
  // Manual-reset: once Cancel sets it, it stays set for IsSet to observe.
  Event cancel_{Event::Mode::ManualReset};
  FakeView view_;
};

// The divisor is the smallest power of two that brings size / divisor to 65535 or less, and the
// range is that quotient cut down to a whole number. For 1'000'000, dividing by 8 gives 125000,
// which is too big, so 16 gives 62500. For UINT64_MAX, 2^48 gives 65535.99, which becomes 65535. A
// size of 0 keeps divisor 1 and range 0.
TEST_F(TransferProgressTest, DivisorBringsTheSizeIntoTheBarRange) {
  const struct {
    uint64_t size;
    uint64_t divisor;
    uint32_t range;
  } cases[] = {
      {0, 1, 0},
      {1, 1, 1},
      {65535, 1, 65535},
      {65536, 2, 32768},
      {1'000'000, 16, 62500},
      {4 * kGiB, 131072, 32768},
      {5 * kGiB, 131072, 40960},
      {UINT64_MAX, 1ull << 48, 65535},
  };
  for (const auto& c : cases) {
    Download item(c.size);
    // With no bus and no view, the texts are still formatted and can be read through Texts().
    TransferProgress progress(cancel_, nullptr, nullptr, Clock());
    progress.Start(item);
    EXPECT_EQ(progress.Divisor(), c.divisor) << c.size;
    EXPECT_EQ(progress.Texts().barRange, c.range) << c.size;
    EXPECT_EQ(progress.Texts().barPosition, 0u);
  }
}

TEST_F(TransferProgressTest, StartShowsTheItemWithEmptyTimeAndSpeed) {
  Download down(1'000'000, "pub.tar");
  TransferProgress progress(cancel_, nullptr, &view_, Clock());
  progress.Start(down);
  ASSERT_EQ(view_.shown.size(), 1u);
  ProgressTexts expected;
  expected.title = "Receiving pub.tar";
  // The count text is "<name> (<count> of <size> bytes transferred)"; the title gets no percent
  // until the first Update.
  expected.count = "pub.tar (0 of 1000000 bytes transferred)";
  expected.destination = "To /home/u/pub.tar";
  expected.sending = false;
  expected.barRange = 62500;
  EXPECT_EQ(view_.shown.back(), expected);

  // The same progress is started again. The title prefix follows the direction, and the
  // destination is "To " plus the item's destination for both directions.
  Download up(10, "Readme.TXT");
  up.direction = CTransferItem::kUpload;
  up.destination = "/pub/Readme.TXT";
  progress.Start(up);
  EXPECT_EQ(view_.shown.back().title, "Sending Readme.TXT");
  EXPECT_EQ(view_.shown.back().destination, "To /pub/Readme.TXT");
  EXPECT_TRUE(view_.shown.back().sending);
}

// Update caps the count at the size: 5000 of 1000 shows as 1000 and 100%. A size of 0 gives 0%.
// The title percent is rounded, so 33.33 becomes 33 and 66.67 becomes 67. The bar position is the
// capped count over the divisor: 500000/16 = 31250, and the capped 5 GiB over 131072 = 40960.
TEST_F(TransferProgressTest, UpdateCapsTheCountAndWritesThePercent) {
  const struct {
    uint64_t size;
    uint64_t count;
    double percent;
    const char* countText;
    const char* title;
    uint32_t position;
  } cases[] = {
      {1'000'000, 500'000, 50.0, "f (500000 of 1000000 bytes transferred)", "50% Receiving f",
       31250},
      {3, 1, 100.0 / 3, "f (1 of 3 bytes transferred)", "33% Receiving f", 1},
      {3, 2, 200.0 / 3, "f (2 of 3 bytes transferred)", "67% Receiving f", 2},
      {1000, 5000, 100.0, "f (1000 of 1000 bytes transferred)", "100% Receiving f", 1000},
      {0, 10, 0.0, "f (0 of 0 bytes transferred)", "0% Receiving f", 0},
      {5 * kGiB, 4 * kGiB, 80.0, "f (4294967296 of 5368709120 bytes transferred)",
       "80% Receiving f", 32768},
      {5 * kGiB, 6 * kGiB, 100.0, "f (5368709120 of 5368709120 bytes transferred)",
       "100% Receiving f", 40960},
  };
  for (const auto& c : cases) {
    Download item(c.size, "f");
    // Each case runs twice: with a view, the texts are pushed at once, and without one, they are
    // made when Texts() is called.
    for (ProgressView* view : {static_cast<ProgressView*>(&view_), static_cast<ProgressView*>(nullptr)}) {
      // Cleared so that back() belongs to this pass only.
      view_.shown.clear();
      TransferProgress progress(cancel_, nullptr, view, Clock());
      progress.Start(item);
      progress.Update(c.count);
      // The percent is written to the item itself, not only to the texts.
      EXPECT_DOUBLE_EQ(item.Percent(), c.percent) << c.size << " " << c.count;
      EXPECT_EQ(progress.Bytes(), std::min(c.count, c.size));
      // Formatted for the view at once, or when asked without one.
      const ProgressTexts& texts = view ? view_.shown.back() : progress.Texts();
      EXPECT_EQ(texts.count, c.countText);
      EXPECT_EQ(texts.title, c.title);
      EXPECT_EQ(texts.barPosition, c.position);
      EXPECT_TRUE(texts.time.empty());
      EXPECT_TRUE(texts.speed.empty());
    }
  }
}

// rate = (bytes - offset) / whole elapsed seconds, so 10'999 ms counts as 10 s and 500000 / 10 =
// 50000. remaining = (size - bytes) / rate. Under 60 s it shows as seconds; from 60 s up it shows
// as whole minutes, cut down. For example, 150 s gives 2 minutes, and 999000 / 100 = 9990 s gives
// 166 minutes.
TEST_F(TransferProgressTest, TickComputesRateTimeAndSpeed) {
  const struct {
    uint64_t size, bytes, offset, elapsedMs, rate;
    const char* time;
    const char* speed;
  } cases[] = {
      {1'000'000, 500'000, 0, 10'000, 50'000, "10 seconds remaining", "50000 bytes/sec"},
      {1'000'000, 500'000, 0, 10'999, 50'000, "10 seconds remaining", "50000 bytes/sec"},
      {19'000, 10'000, 0, 100'000, 100, "1 minute remaining", "100 bytes/sec"},     // 90 s
      {25'000, 10'000, 0, 100'000, 100, "2 minutes remaining", "100 bytes/sec"},    // 150 s
      {10'100, 10'000, 0, 100'000, 100, "1 second remaining", "100 bytes/sec"},
      {10'000, 10'000, 0, 100'000, 100, "0 seconds remaining", "100 bytes/sec"},
      {15'900, 10'000, 0, 100'000, 100, "59 seconds remaining", "100 bytes/sec"},
      {16'000, 10'000, 0, 100'000, 100, "1 minute remaining", "100 bytes/sec"},     // 60 s
      {22'000, 10'000, 0, 100'000, 100, "2 minutes remaining", "100 bytes/sec"},    // 120 s
      {1'000'000, 500'000, 400'000, 10'000, 10'000, "50 seconds remaining", "10000 bytes/sec"},
      {10 * kGiB, 5 * kGiB, 0, 10'000, kGiB / 2, "10 seconds remaining", "536870912 bytes/sec"},
      // Faster than an int can hold: printed in full.
      {100 * kGiB, 50 * kGiB, 0, 10'000, 5 * kGiB, "10 seconds remaining",
       "5368709120 bytes/sec"},
      // Hours left show as minutes.
      {1'000'000, 1'000, 0, 10'000, 100, "166 minutes remaining", "100 bytes/sec"},
  };
  for (const auto& c : cases) {
    Download item(c.size);
    TransferProgress progress(cancel_, nullptr, &view_, Clock());
    progress.Start(item);
    // The start offset is set after Start, and the bytes before it do not count toward the rate:
    // (500000 - 400000) / 10 = 10000.
    item.SetStartOffset(c.offset);
    progress.Update(c.bytes);
    now_ += c.elapsedMs;
    progress.TimerTick();
    EXPECT_EQ(item.Rate(), c.rate) << c.size << "/" << c.bytes;
    EXPECT_EQ(progress.Texts().time, c.time) << c.size << "/" << c.bytes;
    EXPECT_EQ(progress.Texts().speed, c.speed) << c.size << "/" << c.bytes;
    // Each tick also pushes the new texts to the view.
    EXPECT_EQ(view_.shown.back(), progress.Texts());
  }
}

// A tick under one whole second leaves the rate it finds, here 7. After 10 s the rate is 100000 /
// 10 = 10000, which leaves 90 s, shown as "1 minute".
TEST_F(TransferProgressTest, NoRateWithoutElapsedSecondsOrMovedBytes) {
  Download item(1'000'000);
  TransferProgress progress(cancel_, nullptr, &view_, Clock());
  progress.Start(item);
  progress.Update(100'000);
  item.SetRate(7);
  now_ += 999;  // under one second: nothing is computed
  progress.TimerTick();
  EXPECT_EQ(item.Rate(), 7u);
  EXPECT_TRUE(progress.Texts().time.empty());

  now_ += 9'001;  // 10 s
  progress.TimerTick();
  EXPECT_EQ(item.Rate(), 10'000u);
  EXPECT_EQ(progress.Texts().time, "1 minute remaining");
  EXPECT_EQ(progress.Texts().speed, "10000 bytes/sec");

  // A stall: the rate drops to 0 and the texts keep their values.
  now_ += 1'000'000'000;
  // 100000 bytes over about a million seconds comes to 0 in whole numbers. A rate of 0 leaves the
  // time and speed texts as they were.
  progress.TimerTick();
  EXPECT_EQ(item.Rate(), 0u);
  EXPECT_EQ(progress.Texts().time, "1 minute remaining");
  EXPECT_EQ(progress.Texts().speed, "10000 bytes/sec");

  // A count below the start offset gives rate 0, not a wrapped huge one.
  Download resumed(1'000'000);
  // Starting again clears the texts. The resumed count stays below its offset, so no rate is made
  // and the texts stay empty.
  progress.Start(resumed);
  resumed.SetStartOffset(600'000);
  progress.Update(500'000);
  now_ += 10'000;
  progress.TimerTick();
  EXPECT_EQ(resumed.Rate(), 0u);
  EXPECT_TRUE(progress.Texts().time.empty());
  EXPECT_TRUE(progress.Texts().speed.empty());
}

// PollTimer returns the milliseconds until the next tick, or kInfinite while no timer runs. Ticks
// fall every 2000 ms, counted from Start. At 1999 ms it returns 1; at 2000 ms it ticks, and the
// rate is 200000 / 2 = 100000.
TEST_F(TransferProgressTest, TimerRunsFromStartUntilStopTimer) {
  Download item(1'000'000);
  TransferProgress progress(cancel_, nullptr, nullptr, Clock());
  EXPECT_EQ(progress.PollTimer(), kInfinite);  // not started
  progress.Start(item);
  EXPECT_TRUE(progress.TimerRunning());
  EXPECT_EQ(progress.PollTimer(), 2000);
  progress.Update(200'000);
  now_ += 1'999;
  EXPECT_EQ(progress.PollTimer(), 1);
  EXPECT_EQ(item.Rate(), 0u);
  EXPECT_TRUE(progress.Texts().speed.empty());  // empty until the first tick
  now_ += 1;
  EXPECT_EQ(progress.PollTimer(), 2000);
  EXPECT_EQ(item.Rate(), 100'000u);
  EXPECT_EQ(progress.Texts().speed, "100000 bytes/sec");
  // Periods missed while the thread was busy give one tick.
  progress.Update(700'000);
  now_ += 5'000;  // 7 s after Start
  // At 7 s, the missed ticks make one tick, and the next is due at 8 s, 1000 ms away. The rate is
  // 700000 / 7 = 100000, and 300000 bytes left at that rate gives 3 s.
  EXPECT_EQ(progress.PollTimer(), 1000);
  EXPECT_EQ(item.Rate(), 100'000u);
  EXPECT_EQ(progress.Texts().time, "3 seconds remaining");

  progress.StopTimer();
  EXPECT_FALSE(progress.TimerRunning());
  EXPECT_EQ(progress.PollTimer(), kInfinite);
  progress.Update(900'000);
  now_ += 10'000;
  // After StopTimer, the rate and texts keep the values of the last tick.
  progress.TimerTick();  // a stopped timer does not tick
  EXPECT_EQ(item.Rate(), 100'000u);
  EXPECT_EQ(progress.Texts().time, "3 seconds remaining");
}

TEST_F(TransferProgressTest, RestartClearsTheLastTransfersTexts) {
  Download first(1000, "one"), second(2000, "two");
  TransferProgress progress(cancel_, nullptr, &view_, Clock());
  progress.Start(first);
  progress.Update(500);
  now_ += 2000;
  progress.TimerTick();
  ASSERT_FALSE(progress.Texts().speed.empty());
  // Start on a new item sets Bytes back to 0 and shows the new title and count, with no time or
  // speed.
  progress.Start(second);
  EXPECT_EQ(progress.Bytes(), 0u);
  EXPECT_EQ(view_.shown.back().title, "Receiving two");
  EXPECT_EQ(view_.shown.back().count, "two (0 of 2000 bytes transferred)");
  EXPECT_TRUE(view_.shown.back().time.empty());
  EXPECT_TRUE(view_.shown.back().speed.empty());
  // The first item is no longer written.
  progress.Update(1000);
  EXPECT_DOUBLE_EQ(first.Percent(), 50.0);
  EXPECT_DOUBLE_EQ(second.Percent(), 50.0);
}

TEST_F(TransferProgressTest, CancelSetsTheEventAndHidesTheView) {
  TransferProgress progress(cancel_, nullptr, &view_, Clock());
  // The progress keeps the very event given to it, so that event must outlive it.
  EXPECT_EQ(&progress.CancelEvent(), &cancel_);
  EXPECT_FALSE(cancel_.IsSet());
  progress.Cancel();
  EXPECT_TRUE(cancel_.IsSet());
  EXPECT_EQ(view_.hides, 1);
  // Before any Start, Update and ticks do nothing.
  progress.Update(10);
  progress.TimerTick();
  EXPECT_TRUE(view_.shown.empty());
}

// HeadlessFrameBus holds posts until DispatchPending, which runs them and returns how many it ran.
TEST_F(TransferProgressTest, ChangeNoticesCoalesceWhileOneWaits) {
  int handled = 0;
  HeadlessFrameBus bus([&](const FrameMessage& m) {
    EXPECT_EQ(m.id, ID_TRANSFERS_CHANGED);
    ++handled;
    return 0;
  });
  Download item(1'000'000);
  TransferProgress progress(cancel_, &bus, nullptr, Clock());
  progress.Start(item);
  EXPECT_EQ(bus.DispatchPending(), 0);  // Start posts nothing
  // 244 updates cross many whole percents, yet only one message is left pending, because posts
  // merge while one waits.
  for (uint64_t count = 4096; count <= 1'000'000; count += 4096) progress.Update(count);
  EXPECT_EQ(bus.DispatchPending(), 1);
  EXPECT_EQ(handled, 1);
  EXPECT_GT(item.Percent(), 99.0);

  // Half a second: the tick posts nothing.
  now_ += 500;  // no whole second yet: no post
  progress.TimerTick();
  EXPECT_EQ(bus.DispatchPending(), 0);
  now_ += 1'500;
  // After the tick at 2 s and the final count, exactly one notice is pending again.
  progress.TimerTick();
  progress.Update(1'000'000);
  EXPECT_EQ(bus.DispatchPending(), 1);
  EXPECT_EQ(handled, 2);
}

// Dispatching after every step keeps the merging of posts from hiding a step's count. Percent is
// rounded, so 10000 of a million is 1%, 14999 is still 1%, and 15001 rounds to 2%. The first count
// after each Start posts even at 0%.
TEST_F(TransferProgressTest, ANoticeIsPostedOnlyWhenTheWholePercentChanges) {
  int handled = 0;
  HeadlessFrameBus bus([&](const FrameMessage&) {
    ++handled;
    return 0;
  });
  Download first(1'000'000);
  Download second(1'000'000);
  TransferProgress progress(cancel_, &bus, nullptr, Clock());
  const struct {
    CTransferItem* start;  // begins this item first when set
    uint64_t count;
    int posts;
  } steps[] = {
      {&first, 1000, 1},      // the first count of a transfer: 0%
      {nullptr, 4000, 0},     // still 0%
      {nullptr, 10000, 1},    // 1%
      {nullptr, 14999, 0},    // 1.4999% shows as 1%
      {nullptr, 15001, 1},    // 2%
      {nullptr, 1'000'000, 1},
      {&second, 1000, 1},     // a new transfer posts its first count again
  };
  for (const auto& step : steps) {
    // Only steps that name an item call Start before their Update.
    if (step.start) progress.Start(*step.start);
    handled = 0;
    progress.Update(step.count);
    bus.DispatchPending();
    EXPECT_EQ(handled, step.posts) << step.count;
  }
  EXPECT_DOUBLE_EQ(first.Percent(), 100.0);
}

}  // namespace
}  // namespace tarn
