/*
 * Tests how CFTPSocket reads replies and runs commands, against a fake server on loopback. It
 * covers reassembling lines however they arrive, which lines reach the log queue, the reply
 * timeout and its clamping, and ending a wait through Cancel or the stop event. It also covers the
 * handling of 421 and the limits on line and reply size. Connect makes a fresh socket for each
 * case and waits for the connect notification, so the greeting must be set before it is called.
 */
#include "engine/FTPSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "settings/Settings.h"
#include "engine/LogQueue.h"
#include "platform/MessagePump.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::FakeFtpServer;
using test::FtpScript;
using test::Pieces;
using test::Reply;

// Collects and removes every line now in the process-wide log queue, in queue order.
std::vector<std::string> DrainLog() {
  std::vector<std::string> lines;
  std::string line;
  while (TheLogQueue().Take(line)) lines.push_back(line);
  return lines;
}

class FTPSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { DrainLog(); }

  // Connects a new control connection to the fake server and waits for the
  // connect notification.
  void Connect() {
    socket = std::make_unique<CFTPSocket>(&stop, 0);
    ASSERT_TRUE(socket->Create());
    socket->Connect("127.0.0.1", server.Port());
    uint64_t start = TickCount();
    while (!socket->IsConnected() && TickCount() - start < 5000) MessagePump::Current().PumpOnce(50);
    ASSERT_EQ(socket->IsConnected(), 1);
    // Connecting logs only this line; the greeting stays unread until ReadReply.
    EXPECT_EQ(DrainLog(), std::vector<std::string>{"Connection Established\r\n"});
  }

  test::TempRegistry registry;
  FakeFtpServer server;
  Event stop;
  std::unique_ptr<CFTPSocket> socket;
};

struct ReplyCase {
  const char* name;
  FtpScript greeting;
  std::vector<std::string> replies;  // what successive ReadReply calls return
  std::vector<std::string> logged;
};

TEST_F(FTPSocketTest, ReadsRepliesHoweverTheyArrive) {
  // One line of 20004 characters, and 300 continuation lines of 102 bytes each, about 30 KB in
  // all.
  std::string longLine = "220 " + std::string(20000, 'x') + "\r\n";
  std::string manyLines;
  for (int i = 0; i < 300; ++i) manyLines += "220-" + std::string(96, 'a' + i % 26) + "\r\n";
  // A line counts as final unless it has a '-' in fourth place or starts with a blank, as the "
  // 999" and " ab" cases show. Bytes past a final reply stay buffered for the next ReadReply.
  const std::vector<ReplyCase> cases = {
      {"multi-line in one piece",
       {Reply("220-Welcome\r\n220-second line\r\n220 Ready\r\n")},
       {"220 Ready\r\n"},
       {"220-Welcome\r\n", "220-second line\r\n", "220 Ready\r\n"}},
      {"final line split over two receives",
       Pieces({"22", "6 Transfer complete\r\n"}),
       {"226 Transfer complete\r\n"},
       {"226 Transfer complete\r\n"}},
      {"two replies in one piece",
       {Reply("150 Opening\r\n226 Done\r\n")},
       {"150 Opening\r\n", "226 Done\r\n"},
       {"150 Opening\r\n", "226 Done\r\n"}},
      {"continuation lines begin with a blank",
       {Reply("211-Features:\r\n MDTM\r\n 999 not a code\r\n211 End\r\n")},
       {"211 End\r\n"},
       {"211-Features:\r\n", " MDTM\r\n", " 999 not a code\r\n", "211 End\r\n"}},
      {"a short line is final unless it begins with a blank",
       {Reply(" ab\r\nOK\r\n")},
       {"OK\r\n"},
       {" ab\r\n", "OK\r\n"}},
      {"CR LF split between receives", Pieces({"200 Fine\r", "\n"}), {"200 Fine\r\n"}, {"200 Fine\r\n"}},
      {"one line of 20000 characters", {Reply(longLine)}, {longLine}, {longLine}},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetGreeting(c.greeting);
    Connect();
    // Echo 1 posts every line of each reply, continuation lines included.
    for (const std::string& expected : c.replies) EXPECT_EQ(socket->ReadReply(1).Final(), expected);
    EXPECT_EQ(DrainLog(), c.logged);
    // After the last expected reply, nothing received is left buffered.
    EXPECT_EQ(socket->PendingText(), "");
  }

  SCOPED_TRACE("a reply of 300 lines, about 30 KB");
  server.SetGreeting({Reply(manyLines + "220 Last\r\n")});
  Connect();
  EXPECT_EQ(socket->ReadReply(1).Final(), "220 Last\r\n");
  // 300 continuation lines plus the final one.
  EXPECT_EQ(DrainLog().size(), 301u);
}

TEST_F(FTPSocketTest, AReplyKeepsEveryLineAndItsCode) {
  server.SetGreeting({Reply("230-Welcome\r\n Be nice\r\n230 Logged in\r\n")});
  Connect();
  const tarn::Reply reply = socket->ReadReply(1);
  EXPECT_EQ(reply.outcome, tarn::Reply::Outcome::Reply);
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"230-Welcome\r\n", " Be nice\r\n", "230 Logged in\r\n"}));
  EXPECT_TRUE(reply.Is("230"));
  // Is compares the whole code, so a shorter prefix does not match.
  EXPECT_FALSE(reply.Is("23"));
  EXPECT_FALSE(tarn::Reply{}.Is("230"));  // nothing arrived: matches no code
}

TEST_F(FTPSocketTest, AFloodOfLinesPutsABoundedPartIntoTheLog) {
  std::string flood;
  // 20000 lines of about 100 bytes each, around 2 MB, followed by a final line.
  for (int i = 0; i < 20000; ++i) flood += "220-line " + std::to_string(i) + " " + std::string(90, 'f') + "\r\n";
  server.SetGreeting({Reply(flood + "220 The end\r\n")});
  Connect();
  EXPECT_EQ(socket->ReadReply(1).Final(), "220 The end\r\n");
  const std::vector<std::string> log = DrainLog();
  size_t chars = 0;
  for (const std::string& line : log) chars += line.size();
  // The log stays within 100 KB, yet it shows the first line, the final line and one note about
  // the lines left out.
  EXPECT_LE(chars, 100u * 1024);
  EXPECT_EQ(log.front().rfind("220-line 0 ", 0), 0u);
  EXPECT_EQ(log.back(), "220 The end\r\n");
  const auto note = std::find_if(log.begin(), log.end(),
                                 [](const std::string& l) { return l.find("lines of this reply not shown") != std::string::npos; });
  ASSERT_NE(note, log.end());
  // Every line is either shown or counted in the note.
  const size_t hidden = std::stoul(note->substr(4));
  // Every log line except the note is a reply line, so shown plus hidden equals all 20001 lines.
  EXPECT_EQ(log.size() - 1 + hidden, 20001u);
}

TEST_F(FTPSocketTest, EchoZeroPostsNothing) {
  server.SetGreeting({Reply("220-a\r\n220 b\r\n")});
  Connect();
  // Echo 0 still reads and returns the reply but posts nothing.
  EXPECT_EQ(socket->ReadReply(0).Final(), "220 b\r\n");
  EXPECT_TRUE(DrainLog().empty());
}

TEST_F(FTPSocketTest, PeerCloseLogsAndReturnsEmpty) {
  server.SetGreeting({test::CloseControl()});
  Connect();
  const tarn::Reply reply = socket->ReadReply(1);
  EXPECT_EQ(reply.Final(), "");
  EXPECT_EQ(reply.outcome, tarn::Reply::Outcome::Closed);
  // The peer's close leaves the socket not connected, and only "Connection Closed" is logged.
  EXPECT_EQ(socket->IsConnected(), 0);
  EXPECT_EQ(DrainLog(), std::vector<std::string>{"Connection Closed\r\n"});
}

TEST_F(FTPSocketTest, SilenceEndsAfterTheConfiguredTimeout) {
  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", 1));
  server.SetGreeting({});
  Connect();
  // ConnectTimeout is stored in seconds: 1 becomes 1000 ms.
  EXPECT_EQ(socket->ReplyTimeoutMs(), 1000u);
  uint64_t start = TickCount();
  const tarn::Reply reply = socket->ReadReply(1);
  EXPECT_EQ(reply.Final(), "");
  EXPECT_EQ(reply.outcome, tarn::Reply::Outcome::TimedOut);
  EXPECT_GE(TickCount() - start, 1000u);
}

TEST_F(FTPSocketTest, TimeoutDefaultsToNinetySecondsAndIsClamped) {
  EXPECT_EQ(CFTPSocket(nullptr, 0).ReplyTimeoutMs(), 90000u);
  // Stored seconds are clamped to 1..9999 before conversion: 0 and -5 give 1000 ms, and 20000
  // gives 9999000 ms.
  for (auto [stored, expected] : {std::pair{0, 1000u}, {-5, 1000u}, {20000, 9999000u}, {30, 30000u}}) {
    WriteProfileInt(kSettingsSection, "ConnectTimeout", stored);
    EXPECT_EQ(CFTPSocket(nullptr, 0).ReplyTimeoutMs(), expected) << stored;
  }
}

TEST_F(FTPSocketTest, CancelFromAnotherThreadEndsTheWaitAndClearsBusy) {
  server.SetGreeting({Reply("220 Ready\r\n")});
  server.On("LIST", FtpScript{});  // accepts the command and stays silent
  Connect();
  ASSERT_EQ(socket->ReadReply(1).Final(), "220 Ready\r\n");
  std::thread canceller([&] {
    // Cancel is called only after the server has received LIST, so it interrupts the wait for
    // LIST's reply.
    server.WaitForLines(1, 5000);
    socket->Cancel();
  });
  // kSetsBusy marks the socket busy for the command; the assertion after join shows Cancel clears
  // it.
  EXPECT_FALSE(socket->Command("LIST\r\n", CFTPSocket::kSetsBusy, {"150"}));
  canceller.join();
  EXPECT_EQ(socket->IsBusy(), 0);
  EXPECT_TRUE(socket->CancelEvent().IsSet());
  // The LIST's reply is still owed: the connection is closed, never reused.
  EXPECT_EQ(socket->Failure().kind, tarn::Result::Kind::Cancelled);
  EXPECT_TRUE(socket->IsOutOfStep());
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_FALSE(socket->IsOpen());
}

TEST_F(FTPSocketTest, StopEventEndsTheWait) {
  server.SetGreeting({});
  Connect();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Set();
  });
  const tarn::Reply reply = socket->ReadReply(1);
  EXPECT_EQ(reply.Final(), "");
  EXPECT_EQ(reply.outcome, tarn::Reply::Outcome::Cancelled);
  stopper.join();
}

TEST_F(FTPSocketTest, Reply421ClosesAndRaisesRerunOnlyWhereChecked) {
  server.SetGreeting({Reply("220 Ready\r\n")});
  server.On("CWD", Reply("421 Service not available\r\n"));
  Connect();
  (void)socket->ReadReply(1);
  // Without kChecks421, a 421 only fails the command: the connection stays up and no rerun is
  // flagged.
  EXPECT_FALSE(socket->Command("CWD /pub\r\n", 0, {"250"}));
  EXPECT_EQ(socket->IsConnected(), 1);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);

  EXPECT_FALSE(socket->Command("CWD /pub\r\n", CFTPSocket::kChecks421, {"250"}));
  EXPECT_EQ(socket->IsConnected(), 0);
  // With kChecks421 the connection closes and the rerun flag is set; taking it returns 1 once and
  // then 0.
  EXPECT_EQ(socket->TakeRerunFlag(), 1);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
}

TEST_F(FTPSocketTest, CommandLogsTheLineOrItsStandInAndJudgesByCode) {
  server.SetGreeting({Reply("220 Ready\r\n")});
  server.On("PASS", Reply("230 Logged in\r\n"));
  server.On("NOOP", Reply("2\r\n"));
  Connect();
  (void)socket->ReadReply(1);
  tarn::Reply reply;
  // The last argument is what is logged in place of the command; the server still receives the
  // real password.
  EXPECT_TRUE(socket->Command("PASS secret\r\n", 0, {"202", "230"}, &reply, "PASS\r\n"));
  EXPECT_EQ(reply.Final(), "230 Logged in\r\n");
  // The one-character reply "2" cannot match the three-character code 200.
  EXPECT_FALSE(socket->Command("NOOP\r\n", 0, {"200"}));  // too short to match
  EXPECT_EQ(DrainLog(), (std::vector<std::string>{"220 Ready\r\n", "PASS\r\n", "230 Logged in\r\n", "NOOP\r\n", "2\r\n"}));
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"PASS secret", "NOOP"}));
}

TEST_F(FTPSocketTest, FloodsCannotGrowTheReader) {
  struct Flood {
    const char* name;
    std::string bytes;
  };
  std::string continuation;
  // Builds continuation lines until their total just passes kMaxReplyText, with no final line.
  for (size_t i = 0; continuation.size() <= CFTPSocket::kMaxReplyText; ++i)
    continuation += "220-" + std::string(1000, 'z') + "\r\n";
  for (const Flood& f : {Flood{"endless line", std::string(CFTPSocket::kMaxReplyLine + 100000, 'y')},
                         Flood{"endless continuation lines", continuation}}) {
    SCOPED_TRACE(f.name);
    server.SetGreeting({Reply(f.bytes)});
    Connect();
    const tarn::Reply reply = socket->ReadReply(0);
    EXPECT_EQ(reply.Final(), "");
    EXPECT_EQ(reply.outcome, tarn::Reply::Outcome::TooLong);
    EXPECT_TRUE(reply.lines.empty());
    // Whichever limit is hit, the buffered text stays within one line limit plus one receive
    // chunk.
    EXPECT_LE(socket->PendingText().size(), CFTPSocket::kMaxReplyLine + CFTPSocket::kReceiveChunk);
  }
}

}  // namespace
}  // namespace tarn
