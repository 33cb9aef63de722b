/*
 * Checks the two reset modes of Event: a manual-reset event stays signalled through any number of
 * acquires and waits until Reset, while an auto-reset one is taken by a single successful wait.
 * WaitAny gives the index of a signalled event or kWaitTimeout.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarn {
namespace {

TEST(EventTest, ManualResetStaysSetUntilReset) {
  Event e(Event::Mode::ManualReset);
  EXPECT_FALSE(e.IsSet());
  e.Set();
  EXPECT_TRUE(e.TryAcquire());
  EXPECT_TRUE(e.TryAcquire());
  // With a zero timeout WaitAny only polls; 0 is the position of &e in the list.
  EXPECT_EQ(WaitAny({&e}, 0), 0);
  e.Reset();
  EXPECT_FALSE(e.IsSet());
  EXPECT_EQ(WaitAny({&e}, 0), kWaitTimeout);
}

TEST(EventTest, ManualResetMayStartSet) {
  Event e(Event::Mode::ManualReset, true);
  EXPECT_TRUE(e.IsSet());
  EXPECT_EQ(WaitAny({&e}, 0), 0);
  e.Reset();
  EXPECT_FALSE(e.IsSet());
  EXPECT_EQ(WaitAny({&e}, 0), kWaitTimeout);
}

TEST(EventTest, AutoResetIsConsumedByOneWait) {
  Event e(Event::Mode::AutoReset);
  e.Set();
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
}

TEST(EventTest, WaitAnyReportsTheSignalledEventAndSkipsNulls) {
  Event a, b;
  std::thread t([&] { b.Set(); });
  // The null entry keeps its slot in the list, so b at position 2 is reported as 2.
  EXPECT_EQ(WaitAny({nullptr, &a, &b}, 5000), 2);
  t.join();
}

TEST(EventTest, WaitAnyTimesOut) {
  Event a;
  uint64_t start = TickCount();
  EXPECT_EQ(WaitAny({&a}, 50), kWaitTimeout);
  EXPECT_GE(TickCount() - start, 50u);
}

TEST(EventTest, AutoResetWakesExactlyOneOfTwoWaiters) {
  Event e(Event::Mode::AutoReset);
  std::atomic<int> woke{0};
  // The 300 ms bound lets the waiter that gets nothing give up, so the count settles at 1.
  auto waiter = [&] { if (e.Wait(300)) ++woke; };
  std::thread t1(waiter), t2(waiter);
  e.Set();
  t1.join();
  t2.join();
  EXPECT_EQ(woke.load(), 1);
}

}  // namespace
}  // namespace tarn
