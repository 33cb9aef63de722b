#include "platform/HeadlessFrameBus.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tarn {
namespace {

// The main window's message numbers, as the layers above name them.
constexpr unsigned WM_STATUS_TEXT = 1224, WM_OPTIONS_CHANGED = 1226, WM_DIRLISTED = 1227, WM_DESCLOADED = 1228,
                   WM_REFRESH_FOLDER = 1229, ID_TRANSFERS_CHANGED = 111;

TEST(HeadlessFrameBusTest, PostsArriveInOrderAndChangeNoticesCoalesce) {
  std::vector<unsigned> handled;
  HeadlessFrameBus bus([&](const FrameMessage& m) {
    handled.push_back(m.id);
    return 0;
  });
  bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
  bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
  bus.Post(FrameMessage(WM_REFRESH_FOLDER, 0, 0, "/pub/"));
  bus.Post(FrameMessage(WM_REFRESH_FOLDER, 0, 0, "/pub/"));
  bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
  bus.Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
  EXPECT_EQ(bus.DispatchPending(), 4);
  EXPECT_EQ(handled, (std::vector<unsigned>{WM_STATUS_TEXT, WM_REFRESH_FOLDER, WM_REFRESH_FOLDER,
                                            ID_TRANSFERS_CHANGED}));
  // Once handled, the next change notice is queued again.
  bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
  EXPECT_EQ(bus.DispatchPending(), 1);
}

TEST(HeadlessFrameBusTest, SendWaitsForTheHandlerAndReturnsItsResult) {
  HeadlessFrameBus bus([](const FrameMessage& m) { return static_cast<intptr_t>(m.lParam * 2); });
  bus.DispatchPending();  // this thread plays the UI thread
  Event stop;
  intptr_t result = 0;
  bool sent = false;
  std::thread sender([&] { sent = bus.Send(FrameMessage(WM_DIRLISTED, 0, 21), &stop, &result); });
  while (!bus.Ready().Wait(5000)) {
  }
  bus.DispatchPending();
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(result, 42);
}

TEST(HeadlessFrameBusTest, SendGivesUpOnStopAndTheMessageIsNeverHandled) {
  int handled = 0;
  HeadlessFrameBus bus([&](const FrameMessage&) { return ++handled; });
  bus.DispatchPending();
  Event stop;
  bool sent = true;
  std::thread sender([&] { sent = bus.Send(FrameMessage(WM_DESCLOADED), &stop); });
  ASSERT_TRUE(bus.Ready().Wait(5000));
  stop.Set();  // the UI thread is busy deleting the session
  sender.join();
  EXPECT_FALSE(sent);
  bus.DispatchPending();
  EXPECT_EQ(handled, 0);
}

TEST(HeadlessFrameBusTest, SendFromTheUiThreadIsHandledAtOnce) {
  HeadlessFrameBus bus([](const FrameMessage&) { return 7; });
  bus.DispatchPending();
  intptr_t result = 0;
  EXPECT_TRUE(bus.Send(FrameMessage(WM_OPTIONS_CHANGED), nullptr, &result));
  EXPECT_EQ(result, 7);
}

// A handler that shows a modal window runs the window's loop, which
// dispatches again: the notices waiting come through (the one queued before
// the handler began too), every other message waits for the handler.
TEST(HeadlessFrameBusTest, ADispatchInsideAHandlerTakesOnlyTheNotices) {
  std::vector<std::pair<unsigned, intptr_t>> handled;
  HeadlessFrameBus* self = nullptr;
  HeadlessFrameBus bus([&](const FrameMessage& m) {
    handled.emplace_back(m.id, m.lParam);
    if (m.id == WM_DIRLISTED && m.lParam == 1) {
      self->Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
      self->Post(FrameMessage(WM_DIRLISTED, 0, 3));
      EXPECT_EQ(self->DispatchPending(), 2);
    }
    return 0;
  });
  self = &bus;
  bus.Post(FrameMessage(WM_DIRLISTED, 0, 1));
  bus.Post(FrameMessage(WM_REFRESH_FOLDER, 0, 2, "/pub/"));
  bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
  EXPECT_EQ(bus.DispatchPending(), 3) << "the notices were the inner dispatch's";
  const std::vector<std::pair<unsigned, intptr_t>> expected = {
      {WM_DIRLISTED, 1}, {WM_STATUS_TEXT, 0}, {ID_TRANSFERS_CHANGED, 0}, {WM_REFRESH_FOLDER, 2}, {WM_DIRLISTED, 3}};
  EXPECT_EQ(handled, expected);
}

}  // namespace
}  // namespace tarn
