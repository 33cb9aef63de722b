#include "engine/StatusTexts.h"
#include "folders/FolderMessages.h"
#include "transfer/TransferMessages.h"
#include "ui/QtFrameBus.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/ui/UiTestSupport.h"

namespace tarn {
namespace {

struct Recorder {
  std::vector<FrameMessage> handled;
  QtFrameBus bus{[this](const FrameMessage& m) {
    handled.push_back(m);
    return static_cast<intptr_t>(m.wParam * 2);
  }};
};

TEST(QtFrameBusTest, PostsArriveInOrderAndChangeNoticesCoalesce) {
  Recorder r;
  std::thread sender([&] {
    r.bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
    r.bus.Post(FrameMessage(WM_DIRLISTED, 0, 1));
    r.bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));  // one still waits: dropped
    r.bus.Post(FrameMessage(WM_DIRLISTED, 0, 2));  // not a change notice: kept
  });
  sender.join();
  test::Settle();
  ASSERT_EQ(r.handled.size(), 3u);
  EXPECT_EQ(r.handled[0].id, static_cast<unsigned>(WM_STATUS_TEXT));
  EXPECT_EQ(r.handled[1].lParam, 1);
  EXPECT_EQ(r.handled[2].lParam, 2);
}

TEST(QtFrameBusTest, SendFromAnotherThreadIsHandledOnTheUiThread) {
  std::thread::id handledOn;
  QtFrameBus bus([&](const FrameMessage& m) {
    handledOn = std::this_thread::get_id();
    return static_cast<intptr_t>(m.wParam + 1);
  });
  std::atomic<bool> finished = false;
  bool delivered = false;
  intptr_t result = 0;
  std::thread sender([&] {
    delivered = bus.Send(FrameMessage(WM_REFRESH_FOLDER, 41, 0, "/pub/"), nullptr, &result);
    finished = true;
  });
  ASSERT_TRUE(test::ProcessUntil([&] { return finished.load(); }));
  sender.join();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST(QtFrameBusTest, SendGivesUpOnStopAndIsNeverHandled) {
  Recorder r;
  Event stop;
  std::atomic<bool> finished = false;
  bool delivered = true;
  std::thread sender([&] {
    delivered = r.bus.Send(FrameMessage(WM_DIRLISTED, 1), &stop, nullptr);
    finished = true;
  });
  // The UI thread does not dispatch: only the stop event can end the wait.
  stop.Set();
  sender.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(delivered);
  test::Settle();
  EXPECT_TRUE(r.handled.empty());
}

TEST(QtFrameBusTest, ShutDownReleasesSendersAndDropsLaterMessages) {
  Recorder r;
  bool delivered = true;
  // Without a stop event, only the shut-down can end this wait (or refuse
  // the send when it comes first).
  std::thread sender([&] { delivered = r.bus.Send(FrameMessage(WM_DIRLISTED, 1), nullptr, nullptr); });
  r.bus.ShutDown();
  sender.join();
  EXPECT_FALSE(delivered);
  r.bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
  test::Settle();
  EXPECT_TRUE(r.handled.empty());
}

TEST(QtFrameBusTest, SendFromTheUiThreadIsHandledAtOnce) {
  Recorder r;
  intptr_t result = 0;
  EXPECT_TRUE(r.bus.Send(FrameMessage(WM_DESCLOADED, 5), nullptr, &result));
  EXPECT_EQ(result, 10);
  EXPECT_EQ(r.handled.size(), 1u);
}

// A handler that asks the user runs a modal loop: notices from other
// threads keep arriving in it (an equal one waiting from before the handler
// began too), and every other message waits until the handler returns.
TEST(QtFrameBusTest, NoticesKeepArrivingWhileAHandlerRunsAModalLoop) {
  std::vector<unsigned> handled;
  std::vector<unsigned> handledInside;
  std::unique_ptr<std::thread> sender;
  QtFrameBus* self = nullptr;
  QtFrameBus bus([&](const FrameMessage& m) -> intptr_t {
    handled.push_back(m.id);
    if (m.id != WM_DIRLISTED || m.lParam != 1) return 0;
    sender = std::make_unique<std::thread>([&] {
      self->Post(FrameMessage::Notice(WM_STATUS_TEXT));  // one waits already
      self->Post(FrameMessage(WM_DIRLISTED, 0, 2));
      self->Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
    });
    // What a modal dialog's exec() does, until both notices came or the
    // hang guard ends it.
    QEventLoop modal;
    QTimer check;
    QElapsedTimer guard;
    guard.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
      const bool both = std::count(handled.begin(), handled.end(), static_cast<unsigned>(ID_TRANSFERS_CHANGED)) == 1 &&
                        std::count(handled.begin(), handled.end(), static_cast<unsigned>(WM_STATUS_TEXT)) == 1;
      if (both || guard.elapsed() > 20000) modal.quit();
    });
    check.start(10);
    modal.exec();
    handledInside = handled;
    return 0;
  });
  self = &bus;
  std::thread first([&] {
    bus.Post(FrameMessage(WM_DIRLISTED, 0, 1));
    bus.Post(FrameMessage::Notice(WM_STATUS_TEXT));
  });
  first.join();
  ASSERT_TRUE(test::ProcessUntil([&] { return handled.size() == 4; }));
  sender->join();
  EXPECT_EQ(handledInside, (std::vector<unsigned>{WM_DIRLISTED, WM_STATUS_TEXT, ID_TRANSFERS_CHANGED}));
  EXPECT_EQ(handled.back(), static_cast<unsigned>(WM_DIRLISTED)) << "after the handler";
}

}  // namespace
}  // namespace tarn
