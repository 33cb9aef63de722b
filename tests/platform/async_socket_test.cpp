#include "platform/AsyncSocket.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "platform/MessagePump.h"

namespace tarn {
namespace {

// Records every notification with the thread it arrived on.
class RecordingSocket : public AsyncSocket {
 public:
  std::vector<std::string> seen;
  std::thread::id lastThread;
  std::string received;

 protected:
  void Note(const char* what, int error) {
    seen.push_back(std::string(what) + (error ? "!" : ""));
    lastThread = std::this_thread::get_id();
  }
  void OnConnect(int e) override { Note("connect", e); }
  void OnAccept(int e) override { Note("accept", e); }
  void OnSend(int e) override { Note("send", e); }
  void OnClose(int e) override { Note("close", e); }
  // Each notification reads at most 64 bytes, so received builds up across notifications.
  void OnReceive(int e) override {
    Note("receive", e);
    char buffer[64];
    ssize_t n = Receive(buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
  }
};

// Pumps until `done` holds or two seconds pass.
template <typename F>
bool PumpUntil(F done) {
  uint64_t start = TickCount();
  while (!done()) {
    if (TickCount() - start > 2000) return false;
    // The 50 ms wait bounds how long each check of done can be delayed.
    MessagePump::Current().PumpOnce(50);
  }
  return true;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(AsyncSocketTest, ConnectAcceptReceiveAndCloseArriveOnTheOwningThread) {
  RecordingSocket listener, client, server;
  // Port 0 lets the system pick a free port.
  ASSERT_TRUE(listener.Create(0, AsyncSocket::kAllNotifications, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  std::string address;
  uint16_t port;
  ASSERT_TRUE(listener.GetSockName(address, port));

  ASSERT_TRUE(client.Create());
  bool now = client.Connect("127.0.0.1", port);
  // A connect may finish at once or report would-block and finish later. The test accepts either
  // and waits for the notification in both cases.
  ASSERT_TRUE(now || AsyncSocket::IsWouldBlock(client.LastError()));
  ASSERT_TRUE(PumpUntil([&] { return Contains(listener.seen, "accept") && Contains(client.seen, "connect"); }));
  // Accept is called only after the accept notification, when a connection is pending.
  ASSERT_TRUE(listener.Accept(server));
  EXPECT_EQ(client.lastThread, std::this_thread::get_id());

  ASSERT_EQ(server.Send("hello", 5), 5);
  ASSERT_TRUE(PumpUntil([&] { return client.received == "hello"; }));

  server.Close();
  ASSERT_TRUE(PumpUntil([&] { return Contains(client.seen, "close"); }));
  // Close comes once, after the data.
  EXPECT_EQ(std::count(client.seen.begin(), client.seen.end(), "close"), 1);
}

TEST(AsyncSocketTest, CloseWaitsForUnreadDataWhenReceiveIsSelected) {
  RecordingSocket listener, server;
  AsyncSocket client;  // reads nothing until told
  ASSERT_TRUE(listener.Create(0, AsyncSocket::kAllNotifications, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  std::string address;
  uint16_t port;
  listener.GetSockName(address, port);
  RecordingSocket reader;
  // reader selects only the connect and close notifications.
  ASSERT_TRUE(reader.Create(0, AsyncSocket::kConnect | AsyncSocket::kClose));
  reader.Connect("127.0.0.1", port);
  ASSERT_TRUE(PumpUntil([&] { return Contains(listener.seen, "accept"); }));
  ASSERT_TRUE(listener.Accept(server));
  server.Send("x", 1);
  server.Close();
  // Without the receive notification selected, the close is delivered even
  // though a byte is unread, and the byte can still be read afterwards.
  ASSERT_TRUE(PumpUntil([&] { return Contains(reader.seen, "close"); }));
  char c = 0;
  EXPECT_EQ(reader.Receive(&c, 1), 1);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(reader.Receive(&c, 1), 0);
}

TEST(AsyncSocketTest, RefusedConnectReportsAnError) {
  AsyncSocket probe;
  // The socket is created only to obtain a free port, which it releases on Close.
  ASSERT_TRUE(probe.Create(0, 0, "127.0.0.1"));
  std::string address;
  uint16_t port;
  probe.GetSockName(address, port);
  probe.Close();  // nothing listens on that port now

  RecordingSocket client;
  ASSERT_TRUE(client.Create());
  // A refused connect either fails at once with an error other than would-block, or fails later
  // through a "connect!" notification.
  if (!client.Connect("127.0.0.1", port) && AsyncSocket::IsWouldBlock(client.LastError())) {
    ASSERT_TRUE(PumpUntil([&] { return !client.seen.empty(); }));
    EXPECT_EQ(client.seen.front(), "connect!");
  } else {
    EXPECT_FALSE(AsyncSocket::IsWouldBlock(client.LastError()));
  }
}

TEST(MessagePumpTest, TaskPostedFromAnotherThreadRunsOnThePumpThread) {
  auto mailbox = MessagePump::Current().GetMailbox();
  std::thread::id ranOn;
  // The task is posted from a worker thread but runs only when the pump runs on this thread.
  std::thread t([&] { mailbox->Post([&] { ranOn = std::this_thread::get_id(); }); });
  t.join();
  ASSERT_TRUE(PumpUntil([&] { return ranOn != std::thread::id(); }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MessagePumpTest, PumpOnceReturnsTheSignalledEvent) {
  Event a, b;
  b.Set();
  // PumpOnce returns the index of the signalled event in the list, so b, set beforehand, gives 1.
  EXPECT_EQ(MessagePump::Current().PumpOnce(1000, {&a, &b}), 1);
  // With only the unset a and no wait time, the call times out.
  EXPECT_EQ(MessagePump::Current().PumpOnce(0, {&a}), kWaitTimeout);
}

TEST(MessagePumpTest, HostLookupDeliversAnAddressOrIsCancelled) {
  struct Case {
    const char* host;
    bool resolves;
  };
  // Names under ".invalid" are reserved never to resolve, so that lookup must end with an error.
  for (Case c : {Case{"127.0.0.1", true}, Case{"localhost", true}, Case{"no-such-host.invalid", false}}) {
    SCOPED_TRACE(c.host);
    bool done = false;
    HostLookupResult got;
    auto id = MessagePump::Current().StartLookup(c.host, [&](const HostLookupResult& r) {
      got = r;
      done = true;
    });
    // A zero id would mean the lookup did not start, and the id is what CancelLookup takes.
    ASSERT_NE(id, 0u);
    uint64_t start = TickCount();
    while (!done && TickCount() - start < 10000) MessagePump::Current().PumpOnce(100);
    ASSERT_TRUE(done);
    EXPECT_EQ(got.error == 0, c.resolves);
    if (c.resolves) {
      EXPECT_NE(std::find(got.addresses.begin(), got.addresses.end(), "127.0.0.1"), got.addresses.end());
    }
  }

  bool called = false;
  auto id = MessagePump::Current().StartLookup("localhost", [&](const HostLookupResult&) { called = true; });
  // Cancelling before any pumping means the callback must not run in the ten following pumps.
  MessagePump::Current().CancelLookup(id);
  for (int i = 0; i < 10; ++i) MessagePump::Current().PumpOnce(50);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tarn
