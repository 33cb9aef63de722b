// Cancels, time-outs and broken data connections: the browse session
// closes the connection they leave out of step, the next request connects
// afresh, folders waiting for a listing are handed back, and the session
// keeps why its last request failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "engine/RunOnConnection.h"

namespace tarn {
namespace {

using test::DataHold;
using test::DataSend;
using test::FakeFtpServer;
using test::FtpScript;
using test::Listing;
using test::Reply;
using Lines = std::vector<std::string>;

const char* kRootListing =
    "drwxr-xr-x 2 u g 4096 Mar 05  2024 pub\r\n"
    "-rw-r--r-- 1 u g 300000 Mar 05  2024 big.bin\r\n";
const char* kPubListing =
    "drwxr-xr-x 2 u g 4096 Mar 05  2024 old\r\n"
    "-rw-r--r-- 1 u g 3000 Mar 05  2024 one.bin\r\n";

size_t Count(const Lines& lines, const std::string& line) { return std::count(lines.begin(), lines.end(), line); }

// The connection began with a log-on of its own.
bool StartsWithLogon(const Lines& lines) {
  return lines.size() >= 2 && lines[0].rfind("USER ", 0) == 0 && lines[1].rfind("PASS ", 0) == 0;
}

class UntrustedConnectionTest : public ::testing::Test {
 protected:
  UntrustedConnectionTest() {
    SetTheTempFolder(scratch.Path() + "/");
    server.On("USER", Reply("331 Password\r\n"))
        .On("PASS", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", Reply("257 \"/\" is current\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"))
        .On("NOOP", Reply("200 NOOP ok\r\n"))
        .On("ABOR", Reply("226 Abort ok\r\n"))
        .On("STAT", Reply("211 All is well\r\n"));
    server.On("LIST", Listing(kRootListing));
  }
  // Opens the site and waits for its root folder's listing.
  CFTPDir* OpenRoot() {
    EXPECT_EQ(window.doc.OpenSession(test::FakeSiteProfile(server.Port())), 1);
    CFTPDir* root = window.doc.CurrentFolder();
    EXPECT_NE(root, nullptr);
    EXPECT_TRUE(window.PumpUntil([&] { return !root->refreshing && root->entries.size() == 2; }));
    return root;
  }
  // The session's last failure, once it has recorded one (a folder may be
  // handed back a moment before its request's end is recorded).
  Result AwaitFailure() {
    window.PumpUntil([&] { return !window.doc.LastFailure().Ok(); });
    return window.doc.LastFailure();
  }
  // Sends a command of no consequence and waits until the server has it.
  void QuoteStat() {
    window.doc.Quote("STAT");
    ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "STAT") == 1; }));
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  FakeFtpServer server;
  test::HeadlessWindow window;
};

TEST_F(UntrustedConnectionTest, AStalledListingWhoseAbortIsNeverAnsweredLeavesTheNextRequestANewConnection) {
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 1);
  CFTPDir* root = OpenRoot();
  // 150 and a data connection that stays open and silent; meanwhile the
  // server reads nothing, and it never answers ABOR or NOOP.
  server.Set("LIST", FtpScript{Reply("150 Here it comes\r\n"), DataHold("", 1500)});
  server.Set("ABOR", FtpScript{});
  server.Set("NOOP", FtpScript{});
  root->RequestRefresh(false);
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing; }));
  EXPECT_EQ(AwaitFailure().kind, Result::Kind::TimedOut) << window.doc.LastFailure().Describe();

  server.Set("LIST", Listing(kPubListing));
  ASSERT_EQ(window.doc.GoTo("/pub"), 1);
  CFTPDir* pub = window.doc.CurrentFolder();
  ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing; }));
  EXPECT_EQ(pub->entries.size(), 2u);
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(Count(server.LinesOf(1), "CWD /pub/"), 0u) << ::testing::PrintToString(server.LinesOf(1));
  const Lines second = server.LinesOf(2);
  EXPECT_TRUE(StartsWithLogon(second)) << ::testing::PrintToString(second);
  EXPECT_EQ(Count(second, "CWD /pub/"), 1u);
}

TEST_F(UntrustedConnectionTest, ARefusedPassiveDataConnectionFailsAtOnce) {
  CFTPDir* root = OpenRoot();
  // The PASV reply names a port nobody listens on; the server then waits
  // for the data connection and sends no final reply. The reply time-out
  // is the default 90 s, far beyond the waits below.
  const uint16_t nobody = test::ClosedPort();
  server.Set("PASV", Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(nobody >> 8) + "," +
                           std::to_string(nobody & 255) + ")\r\n"));
  server.Set("LIST", Reply("150 Here it comes\r\n"));
  root->RequestRefresh(false);
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing; }));
  const Result failure = AwaitFailure();
  EXPECT_EQ(failure.kind, Result::Kind::ConnectionLost) << failure.Describe();
  EXPECT_EQ(failure.text, CFTPSocket::kDataConnectFailed);

  // The server still waits for that data connection: the next command goes
  // on a connection of its own.
  QuoteStat();
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_TRUE(StartsWithLogon(server.LinesOf(2)));
  EXPECT_EQ(Count(server.LinesOf(2), "STAT"), 1u);
}

TEST_F(UntrustedConnectionTest, TheToolbarCancelEndsAForegroundDownloadCancelledAndTheNextCommandConnectsAfresh) {
  test::ProgressGate gate;
  window.doc.SetProgressViewFactory(gate.Factory());
  CFTPDir* root = OpenRoot();
  const std::string data(300000, 'b');
  server.Set("RETR /big.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(data, 16384, 5), Reply("226 Done\r\n")});
  const CFTPItem* big = root->FindFileEntry("big.bin");
  ASSERT_NE(big, nullptr);
  std::atomic<int> last{-1};
  window.doc.Session()->QueueDownload(*big, scratch / "big.bin", false, false,
                                      [&](TransferState state) { last = static_cast<int>(state); });
  // In the middle of the data, the toolbar's Cancel.
  ASSERT_TRUE(window.PumpUntil([&] { return gate.Reached(); }));
  window.doc.Cancel();
  gate.Release();
  ASSERT_TRUE(window.PumpUntil([&] { return last.load() != -1; }));
  EXPECT_EQ(last.load(), static_cast<int>(TransferState::Cancelled));
  EXPECT_EQ(AwaitFailure().kind, Result::Kind::Cancelled) << window.doc.LastFailure().Describe();

  // The next command is answered on a new connection: it can never read
  // the broken transfer's answers as its own.
  QuoteStat();
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(Count(server.LinesOf(1), "STAT"), 0u);
  EXPECT_TRUE(StartsWithLogon(server.LinesOf(2)));
}

TEST_F(UntrustedConnectionTest, CancelHandsTheFoldersOfQueuedListingsBackAndTellsQueuedDownloadsTheyWereCancelled) {
  CFTPDir* root = OpenRoot();
  server.Set("LIST", FtpScript{Reply("150 Here it comes\r\n"), DataSend(std::string(2000000, 'x'), 1000, 10),
                               Reply("226 Done\r\n")});
  root->RequestRefresh(false);
  ASSERT_TRUE(window.PumpUntil([&] { return window.doc.IsConnectionBusy(); }));
  ASSERT_EQ(window.doc.GoTo("/pub"), 1);
  CFTPDir* pub = window.doc.CurrentFolder();
  ASSERT_EQ(window.doc.GoTo("/incoming"), 1);
  CFTPDir* incoming = window.doc.CurrentFolder();
  ASSERT_TRUE(pub->refreshing && incoming->refreshing);  // queued behind the running listing
  // A download queued behind them too: its owner hears it was cancelled.
  CFTPDir listed(nullptr, "/");
  ServerKind kind = ServerKind::Unix;
  ASSERT_TRUE(listed.AddListingLine("-rw-r--r-- 1 u g 300000 Mar 05  2024 big.bin", kind));
  std::atomic<int> last{-1};
  window.doc.Session()->QueueDownload(*listed.entries[0], scratch / "big.bin", false, true,
                                      [&](TransferState state) { last = static_cast<int>(state); });

  window.doc.Cancel();
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing && !pub->refreshing && !incoming->refreshing; }));
  EXPECT_EQ(last.load(), static_cast<int>(TransferState::Cancelled));

  // The folders can be listed again.
  server.Set("LIST", Listing(kPubListing));
  ASSERT_EQ(window.doc.GoTo("/pub"), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing && pub->entries.size() == 2; }));
}

// A server that cannot reach us (NAT) answers PORT and the transfer command
// but never opens the active data connection. After the time-out the
// request runs once more on a new, passive connection, the log says so,
// and the session stays passive for that site.
TEST_F(UntrustedConnectionTest, AnActiveDataConnectionTheServerNeverOpensIsTriedAgainInPassiveMode) {
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 1);
  const std::string data(300000, 'b');
  const FtpScript unreachable{Reply("150 Opening, but the connection will never come\r\n")};
  struct Case {
    const char* name;
    const char* missed;  // the command whose first data connection never opens
  };
  for (const Case& c : {Case{"listing", "LIST"}, Case{"download", "RETR /big.bin"}}) {
    SCOPED_TRACE(c.name);
    (void)test::DrainLog();
    server.Set("LIST", Listing(kRootListing));
    server.Set("RETR /big.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(data), Reply("226 Done\r\n")});
    const FtpScript working = std::string(c.missed) == "LIST" ? Listing(kRootListing)
                                                               : FtpScript{Reply("150 Opening\r\n"), DataSend(data),
                                                                           Reply("226 Done\r\n")};
    server.Set(c.missed, unreachable);
    server.On(c.missed, working);
    const int before = server.Connections();

    CProfile site = test::FakeSiteProfile(server.Port());
    site.pasvMode = 0;
    ASSERT_EQ(window.doc.OpenSession(site), 1);
    CFTPDir* root = window.doc.CurrentFolder();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing; }));
    EXPECT_EQ(root->entries.size(), 2u);
    const CFTPItem* big = root->FindFileEntry("big.bin");
    ASSERT_NE(big, nullptr);
    std::atomic<int> last{-1};
    window.doc.Session()->QueueDownload(*big, scratch / "big.bin", false, true,
                                        [&](TransferState state) { last = static_cast<int>(state); });
    ASSERT_TRUE(window.PumpUntil([&] { return last.load() != -1; }));
    EXPECT_EQ(last.load(), static_cast<int>(TransferState::Complete));
    EXPECT_EQ(test::ReadAll(scratch / "big.bin"), data);

    // PORT and the command on the first connection, then the command again
    // after PASV on a second one; nothing after that asks for PORT.
    ASSERT_EQ(server.Connections() - before, 2);
    const Lines first = server.LinesOf(before + 1), second = server.LinesOf(before + 2);
    auto ports = [](const Lines& lines) {
      return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PORT ", 0) == 0; });
    };
    EXPECT_GE(ports(first), 1) << ::testing::PrintToString(first);
    EXPECT_EQ(Count(first, "PASV"), 0u);
    EXPECT_EQ(Count(first, c.missed), 1u) << ::testing::PrintToString(first);
    EXPECT_TRUE(StartsWithLogon(second)) << ::testing::PrintToString(second);
    EXPECT_EQ(ports(second), 0) << ::testing::PrintToString(second);
    EXPECT_EQ(Count(second, "PASV"), std::string(c.missed) == "LIST" ? 2u : 1u);
    EXPECT_EQ(Count(second, c.missed), 1u);
    const std::vector<std::string> log = test::DrainLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string(kPassiveRetryLog)), 1) << ::testing::PrintToString(log);
    EXPECT_TRUE(window.doc.LastFailure().Ok()) << window.doc.LastFailure().Describe();
    window.doc.Disconnect();
    std::filesystem::remove(scratch / "big.bin");
  }
}

TEST_F(UntrustedConnectionTest, OnlyTheServersRefusalOfAFolderChangeTakesTheFolderAway) {
  struct Case {
    const char* name;
    FtpScript cwd;  // the answer to "CWD /pub/"
    bool cancel;    // the user cancels while the server is silent
    bool kept;      // the folder keeps its path
    Result::Kind cause;
  };
  const Case cases[] = {
      {"refused", {Reply("550 No such folder\r\n")}, false, false, Result::Kind::Refused},
      {"timed out", {}, false, true, Result::Kind::TimedOut},
      {"cancelled", {}, true, true, Result::Kind::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteProfileInt(kSettingsSection, "ConnectTimeout", c.cancel ? 90 : 1);
    OpenRoot();
    server.Set("CWD /pub/", c.cwd);
    const size_t asked = Count(server.Lines(), "CWD /pub/");
    ASSERT_EQ(window.doc.GoTo("/pub"), 1);
    CFTPDir* pub = window.doc.CurrentFolder();
    if (c.cancel) {
      ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "CWD /pub/") > asked; }));
      window.doc.Cancel();
    }
    ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing; }));
    EXPECT_EQ(pub->GetPath(), c.kept ? "/pub/" : "");
    const Result failure = AwaitFailure();
    EXPECT_EQ(failure.kind, c.cause) << failure.Describe();
    if (c.cause == Result::Kind::Refused) {
      EXPECT_EQ(failure.code, 550);
      EXPECT_EQ(failure.text, "550 No such folder");
    }
    window.doc.Disconnect();
  }
}

}  // namespace
}  // namespace tarn
