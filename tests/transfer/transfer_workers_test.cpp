// The background transfer list, its dispatcher and workers against the fake
// server, whose record of commands shows connections, log-ons and order.
#include "transfer/TransferWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "platform/FrameBus.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "engine/RunOnConnection.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferProgress.h"

namespace tarn {
namespace {

using test::DataReceive;
using test::DataSend;
using test::FtpScript;
using test::Reply;

// Records what the workers tell the main window; a refresh request runs
// `onRefresh` on the sending worker's thread before it is answered.
class RecordingBus : public FrameBus {
 public:
  // Workers post from their own threads, so the record is guarded by mutex_.
  void Post(FrameMessage message) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(message.id);
  }
  // Answers at once with result 0. A refresh request calls onRefresh on the sending thread before
  // it returns.
  bool Send(FrameMessage message, Event*, intptr_t* result) override {
    if (message.id == WM_REFRESH_FOLDER && onRefresh) onRefresh(message.text);
    if (result) *result = 0;
    return true;
  }
  int CountPosted(unsigned id) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(posted_.begin(), posted_.end(), id));
  }
  // Set by a test before the workers start.
  std::function<void(const std::string&)> onRefresh;

 private:
  std::mutex mutex_;
  std::vector<unsigned> posted_;
};

// A progress window that only keeps the cancel event its Cancel would set.
class CancelHandle : public ProgressView {
 public:
  // Stores the address of the cancel event that the workers hand to the view factory, so the test
  // can set it as Cancel would.
  explicit CancelHandle(Event& cancel, Event** out) { *out = &cancel; }
  void Show(const ProgressTexts&) override {}
  void Hide() override {}
};

class TransferWorkersTest : public ::testing::Test {
 protected:
  // Both servers accept the log-on and answer CWD and TYPE. TransferMethod 0 is the setting the
  // one-at-a-time tests run under; the login-limit test switches to 1.
  TransferWorkersTest() {
    for (test::FakeFtpServer* s : {&server, &other}) {
      s->On("USER", Reply("331 Password please\r\n"))
          .On("PASS", Reply("230 Welcome\r\n"))
          .On("SYST", Reply("215 UNIX Type: L8\r\n"))
          .On("CWD", Reply("250 OK\r\n"))
          .On("TYPE", Reply("200 Type set\r\n"));
    }
    WriteProfileInt(kSettingsSection, "TransferMethod", 0);
  }
  // Passive mode, one attempt and no retry delay, so a failure ends quickly. The port is the fake
  // server's own.
  CProfile Site(const std::string& name, const test::FakeFtpServer& s) {
    CProfile p(name);
    p.host = "127.0.0.1";
    p.port = s.Port();
    p.login = "anonymous";
    p.password = "me@example.org";
    p.pasvMode = 1;
    p.retries = 1;
    p.retryDelay = 0;
    return p;
  }
  // A 5-byte file served by `s` whose RETR waits `pauseMs` first.
  void Serve(test::FakeFtpServer& s, const std::string& name, int pauseMs = 0) {
    // The pause comes before the 150 reply; then the five bytes "hello" go over the data
    // connection, followed by 226.
    s.On("RETR /pub/" + name, FtpScript{test::Pause(pauseMs), Reply("150 Opening\r\n"), DataSend("hello"),
                                        Reply("226 Done\r\n")});
  }
  void Queue(const CProfile& site, const std::string& name) {
    // The 5 given as the remote size matches the five bytes Serve sends.
    list.AddDownload(site, test::RemoteFile("/pub/" + name, 5), scratch / name);
  }
  // The pointers are taken in list order and stay valid as long as list does.
  std::vector<CTransferItem*> Items() {
    std::vector<CTransferItem*> items;
    list.ForEach([&](CTransferItem& item) { items.push_back(&item); });
    return items;
  }
  // Polls every 20 ms until no worker is active, nothing is pending and no item is Active. It
  // returns false after timeoutMs, so a test fails instead of hanging.
  bool AllEnded(int timeoutMs = 20000) {
    const uint64_t start = TickCount();
    while (TickCount() - start < static_cast<uint64_t>(timeoutMs)) {
      bool ended = workers->ActiveWorkers() == 0 && list.CountPending() == 0;
      for (CTransferItem* item : Items()) ended = ended && item->State() != TransferState::Active;
      if (ended) return true;
      Event().Wait(20);
    }
    return false;
  }
  // Matches by prefix: rfind(verb, 0) == 0, so "RETR" matches "RETR /pub/a.txt".
  std::vector<std::string> Commands(test::FakeFtpServer& s, const std::string& verb) {
    std::vector<std::string> found;
    for (const std::string& line : s.Lines())
      if (line.rfind(verb, 0) == 0) found.push_back(line);
    return found;
  }
  void StartWorkers(ProgressViewFactory makeView = {}) {
    // The workers keep references to list, shutdown and bus, which are members that outlive them.
    workers = std::make_unique<TransferWorkers>(list, shutdown, &bus, std::move(makeView));
    workers->Start();
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server, other;
  RecordingBus bus;
  CTransferList list;
  Event shutdown{Event::Mode::ManualReset};
  // Declared last, so it is destroyed first, before the list, bus and servers its threads use.
  std::unique_ptr<TransferWorkers> workers;
};

TEST_F(TransferWorkersTest, OneSiteInSequenceIsOneLogOnAndTheItemsInListOrder) {
  for (const char* name : {"c.txt", "a.txt", "b.txt"}) Serve(server, name);
  const CProfile site = Site("Site", server);
  for (const char* name : {"c.txt", "a.txt", "b.txt"}) Queue(site, name);
  StartWorkers();
  ASSERT_TRUE(AllEnded());
  for (CTransferItem* item : Items()) EXPECT_EQ(item->State(), TransferState::Complete) << item->name;
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(Commands(server, "USER").size(), 1u);
  // The items run in queue order c, a, b, not in name order, all on one connection with one USER.
  EXPECT_EQ(Commands(server, "RETR"), (std::vector<std::string>{"RETR /pub/c.txt", "RETR /pub/a.txt", "RETR /pub/b.txt"}));
  EXPECT_EQ(test::ReadAll(scratch / "a.txt"), "hello");
  EXPECT_GT(bus.CountPosted(ID_TRANSFERS_CHANGED), 0);
}

TEST_F(TransferWorkersTest, ANewSiteLogsOffTheOldOneAndOnToTheNew) {
  Serve(server, "a.txt");
  Serve(other, "b.txt");
  Serve(server, "c.txt");
  Queue(Site("First", server), "a.txt");
  Queue(Site("Second", other), "b.txt");
  Queue(Site("First", server), "c.txt");
  StartWorkers();
  ASSERT_TRUE(AllEnded());
  for (CTransferItem* item : Items()) EXPECT_EQ(item->State(), TransferState::Complete) << item->name;
  // Going back to the first site after the second one needs a new connection and log-on, so there
  // are 2 connections and 2 USERs.
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(other.Connections(), 1);
  EXPECT_EQ(Commands(server, "USER").size(), 2u);
}

TEST_F(TransferWorkersTest, SimultaneousWorkersKeepToTheLoginLimit) {
  struct Case {
    int limit;  // LimitTransfers
    int most;   // MaxTransfers
    int expectedAtOnce;
  };
  // With the limit on, at most MaxTransfers (2) connections are open together; with it off, all
  // five items connect at once.
  for (const Case c : {Case{1, 2, 2}, Case{0, 2, 5}}) {
    SCOPED_TRACE(c.limit);
    test::FakeFtpServer s;
    s.On("USER", Reply("331 Password please\r\n")).On("PASS", Reply("230 Welcome\r\n")).On("TYPE", Reply("200 Ok\r\n"));
    WriteProfileInt(kSettingsSection, "TransferMethod", 1);
    WriteProfileInt(kSettingsSection, "LimitTransfers", c.limit);
    WriteProfileInt(kSettingsSection, "MaxTransfers", c.most);
    const CProfile site = Site("Site", s);
    // Each transfer lasts long enough for every worker to be connected.
    for (int i = 0; i < 5; ++i) {
      Serve(s, "f" + std::to_string(i), 400);
      Queue(site, "f" + std::to_string(i));
    }
    StartWorkers();
    ASSERT_TRUE(AllEnded());
    for (CTransferItem* item : Items()) EXPECT_EQ(item->State(), TransferState::Complete) << item->name;
    EXPECT_EQ(s.MostOpenAtOnce(), c.expectedAtOnce);
    // The workers are destroyed while this case's server s still exists. The manual-reset shutdown
    // event is cleared for the next case's workers.
    workers.reset();
    shutdown.Reset();
  }
}

TEST_F(TransferWorkersTest, AWrongPasswordEndsItsItemAfterTheAttemptsAndTheNextItemRuns) {
  other.Set("PASS", Reply("530 Login incorrect\r\n"));
  Serve(server, "b.txt");
  CProfile refusing = Site("Refusing", other);
  refusing.retries = 3;
  Queue(refusing, "a.txt");
  Queue(Site("Good", server), "b.txt");
  StartWorkers();
  ASSERT_TRUE(AllEnded());
  const auto items = Items();
  EXPECT_EQ(items[0]->State(), TransferState::Error);
  EXPECT_EQ(items[1]->State(), TransferState::Complete);
  // The profile's retries of 3 give exactly three PASS attempts, and no RETR is ever sent.
  EXPECT_EQ(Commands(other, "PASS").size(), 3u) << "the profile's three attempts, then no more";
  EXPECT_EQ(Commands(other, "RETR").size(), 0u);
}

TEST_F(TransferWorkersTest, AnItemCancelledInItsProgressWindowEndsCancelledAndTheNextGetsAFreshConnection) {
  server.On("RETR /pub/slow.bin", FtpScript{Reply("150 Opening\r\n"), test::DataHold("part", 1500)});
  server.On("ABOR", Reply("226 Aborted\r\n")).On("NOOP", Reply("200 NOOP ok\r\n"));
  Serve(server, "b.txt");
  const CProfile site = Site("Site", server);
  list.AddDownload(site, test::RemoteFile("/pub/slow.bin", 100000), scratch / "slow.bin");
  Queue(site, "b.txt");
  Event* cancel = nullptr;
  StartWorkers([&](Event& event) { return std::make_unique<CancelHandle>(event, &cancel); });
  // Wait for the first command, then for the RETR, so the cancel lands while the slow item is
  // running.
  ASSERT_TRUE(server.WaitForLines(1, 5000));
  const uint64_t start = TickCount();
  while (Commands(server, "RETR").empty() && TickCount() - start < 10000) Event().Wait(20);
  // The factory has run by now, so cancel points at the worker's event.
  ASSERT_NE(cancel, nullptr);
  cancel->Set();
  ASSERT_TRUE(AllEnded());
  const auto items = Items();
  EXPECT_EQ(items[0]->State(), TransferState::Cancelled);
  EXPECT_EQ(items[1]->State(), TransferState::Complete);
  // The cancelled item's connection is not reused: b.txt logs on again.
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(TransferWorkersTest, ARefreshMarkerComesAfterTheUploadsQueuedBeforeIt) {
  server.On("STOR", FtpScript{Reply("150 Ok to send\r\n"), DataReceive(), Reply("226 Stored\r\n")});
  const CProfile site = Site("Site", server);
  for (const char* name : {"one.txt", "two.txt"}) {
    test::WriteAll(scratch / name, name);
    list.AddUpload(site, scratch / name, "/incoming/");
  }
  list.AddRefreshMarker("/incoming/");
  std::vector<std::string> storedBeforeRefresh;
  std::string refreshed;
  // Runs on the worker's thread during Send, so it captures the uploads as they stood when the
  // refresh was asked for.
  bus.onRefresh = [&](const std::string& path) {
    refreshed = path;
    storedBeforeRefresh = server.Uploads();
  };
  StartWorkers();
  ASSERT_TRUE(AllEnded());
  EXPECT_EQ(refreshed, "/incoming/");
  // Both STORs were already stored when the refresh came.
  EXPECT_EQ(storedBeforeRefresh, (std::vector<std::string>{"one.txt", "two.txt"}));
  for (CTransferItem* item : Items()) EXPECT_EQ(item->State(), TransferState::Complete) << item->name;
}

TEST_F(TransferWorkersTest, WithTheWindowClosedNoWorkerStartsAndTheLastOneAsksToClose) {
  server.On("RETR /pub/a.txt", FtpScript{test::Pause(300), Reply("150 Opening\r\n"), DataSend("hello"),
                                         Reply("226 Done\r\n")});
  Serve(server, "b.txt");
  const CProfile site = Site("Site", server);
  Queue(site, "a.txt");
  StartWorkers();
  const uint64_t start = TickCount();
  while (workers->ActiveWorkers() == 0 && TickCount() - start < 10000) Event().Wait(10);
  // The slow a.txt keeps exactly one worker busy while close is requested.
  ASSERT_EQ(workers->ActiveWorkers(), 1);
  workers->SetClosePending();
  ASSERT_TRUE(AllEnded());
  // The last worker to end posts WM_CLOSE once.
  EXPECT_EQ(bus.CountPosted(WM_CLOSE), 1);
  // Work queued now waits: the program is closing.
  Queue(site, "b.txt");
  // Long enough for a dispatcher to have picked it up; it stays Pending.
  Event().Wait(1500);
  EXPECT_EQ(Items()[1]->State(), TransferState::Pending);
}

TEST(TransferListTest, CancelAndResubmitOnlyFromTheirStates) {
  CTransferList list;
  for (int i = 0; i < 5; ++i) list.AddRefreshMarker("/f" + std::to_string(i) + "/");
  std::vector<CTransferItem*> items;
  list.ForEach([&](CTransferItem& item) { items.push_back(&item); });
  // Each append signals the work event.
  ASSERT_TRUE(list.WorkEvent().TryAcquire()) << "appending wakes the dispatcher";
  items[1]->SetState(TransferState::Active);
  items[2]->SetState(TransferState::Complete);
  items[3]->SetState(TransferState::Error);
  // Only a pending item can be cancelled here: the active one is left Active.
  EXPECT_TRUE(list.CancelPending(*items[0]));
  EXPECT_FALSE(list.CancelPending(*items[1])) << "an active item is cancelled in its progress window";
  EXPECT_EQ(items[1]->State(), TransferState::Active);
  // Resubmit works on cancelled, complete and failed items, but not on active or already pending
  // ones. That leaves 0, 2, 3 and 4 pending, a count of 4.
  for (int i : {0, 2, 3}) EXPECT_TRUE(list.Resubmit(*items[i])) << i;
  EXPECT_FALSE(list.Resubmit(*items[1]));
  EXPECT_FALSE(list.Resubmit(*items[4])) << "already pending";
  EXPECT_EQ(list.CountPending(), 4);
  // Taken in list order, skipping the active one.
  EXPECT_EQ(list.TakeNextPending(), items[0]);
  EXPECT_EQ(list.TakeNextPending(), items[2]);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A server that answers a transfer with 421 is logged on to again and the
// item runs once more, on the routine the browse session uses too.
TEST_F(TransferWorkersTest, A421DuringABackgroundTransferRunsTheItemAgainOnANewConnection) {
  // The two scripts for this RETR answer in turn: the first RETR gets 421, and the retried one, on
  // a new connection, gets the file.
  server.On("RETR /pub/busy.txt", Reply("421 Too busy, come back\r\n"));
  Serve(server, "busy.txt");
  Queue(Site("Site", server), "busy.txt");
  StartWorkers();
  ASSERT_TRUE(AllEnded());
  EXPECT_EQ(Items()[0]->State(), TransferState::Complete);
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(Commands(server, "RETR").size(), 2u);
  // The second connection opens with a full log-on.
  EXPECT_EQ(server.LinesOf(2)[0], "USER anonymous");
  EXPECT_EQ(test::ReadAll(scratch / "busy.txt"), "hello");
}

// A server that cannot reach us never opens an active data connection: the
// item runs once more on a passive connection, which the worker keeps for
// that site; the next site starts in its own mode again.
TEST_F(TransferWorkersTest, AnActiveDataConnectionNeverOpenedRunsTheItemAgainPassiveForThatSiteOnly) {
  // Shortens the wait for the data connection that never comes; then DrainLog drops earlier
  // entries, so only this test's log is counted.
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 1);
  (void)test::DrainLog();
  // The 150 promises data but no connection follows; the later Serve for a.txt answers the retry.
  server.On("RETR /pub/a.txt", Reply("150 Opening, but the connection will never come\r\n"));
  for (const char* name : {"a.txt", "b.txt"}) Serve(server, name);
  Serve(other, "c.txt");
  CProfile nat = Site("Behind NAT", server), open = Site("Open", other);
  // Both profiles ask for active mode.
  nat.pasvMode = open.pasvMode = 0;
  Queue(nat, "a.txt");
  Queue(nat, "b.txt");
  Queue(open, "c.txt");
  StartWorkers();
  ASSERT_TRUE(AllEnded());
  for (CTransferItem* item : Items()) EXPECT_EQ(item->State(), TransferState::Complete) << item->name;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(test::ReadAll(scratch / name), "hello") << name;

  // The first connection used PORT once for the failed a.txt. The second, passive, carried the
  // retried a.txt and b.txt with two PASV. The other site still used PORT, and the passive retry
  // was logged once.
  ASSERT_EQ(server.Connections(), 2);
  auto count = [](const std::vector<std::string>& lines, const std::string& verb) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(verb, 0) == 0; });
  };
  const std::vector<std::string> first = server.LinesOf(1), second = server.LinesOf(2);
  EXPECT_EQ(count(first, "PORT "), 1) << ::testing::PrintToString(first);
  EXPECT_EQ(count(first, "PASV"), 0);
  EXPECT_EQ(count(first, "RETR /pub/a.txt"), 1);
  EXPECT_EQ(count(second, "PORT "), 0) << ::testing::PrintToString(second);
  EXPECT_EQ(count(second, "PASV"), 2);
  EXPECT_EQ(count(second, "RETR "), 2);
  // The other site's server could reach us: active, as its profile says.
  EXPECT_EQ(Commands(other, "PORT ").size(), 1u);
  EXPECT_TRUE(Commands(other, "PASV").empty());
  const std::vector<std::string> log = test::DrainLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string(kPassiveRetryLog)), 1) << ::testing::PrintToString(log);
}

}  // namespace
}  // namespace tarn
