/*
 * Drives CFTPSocket's connect and logon steps against a FakeFtpServer. The tests check which
 * command lines reach the server, what the socket writes to the shared log, and which server kind
 * it records. The fixture builds a fresh TempRegistry and fake server for each test, and DrainLog
 * in SetUp empties the log so every DrainLog expectation sees only that test's lines.
 * test::ConnectTo returns a connected socket or null. Every dialogue, whether it succeeds or
 * fails, must leave IsBusy back at 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FTPSocket.h"
#include "model/ServerKind.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::DrainLog;
using test::FakeFtpServer;
using test::FtpScript;
using test::Reply;
using Lines = std::vector<std::string>;

class LogonTest : public ::testing::Test {
 protected:
  void SetUp() override { DrainLog(); }
  test::TempRegistry registry;
  FakeFtpServer server;
};

TEST_F(LogonTest, ConnectToServerReadsTheGreeting) {
  server.SetGreeting({Reply("220-Hello\r\n220 Ready\r\n")});
  auto socket = test::ConnectTo(server.Port());
  ASSERT_TRUE(socket);
  // The kind stays -1 until a SYST answer is read. A multi-line greeting is logged line by line,
  // after the connection line.
  EXPECT_EQ(socket->ServerKindValue(), -1);
  EXPECT_EQ(socket->IsBusy(), 0);
  EXPECT_EQ(DrainLog(), (Lines{"Connection Established\r\n", "220-Hello\r\n", "220 Ready\r\n"}));
}

TEST_F(LogonTest, ConnectToServerFailures) {
  // A 421 greeting makes the connect fail even though the TCP connection itself was accepted.
  server.SetGreeting({Reply("421 Too many users\r\n")});
  EXPECT_FALSE(test::ConnectTo(server.Port()));

  // A port nobody listens on: refused, and not logged as a connection.
  AsyncSocket probe;
  // Binding port 0 lets the system pick a free port, and closing the probe at once leaves that
  // port with no listener.
  ASSERT_TRUE(probe.Create(0, 0, "127.0.0.1"));
  std::string address;
  uint16_t closedPort;
  probe.GetSockName(address, closedPort);
  probe.Close();
  DrainLog();
  EXPECT_FALSE(test::ConnectTo(closedPort));
  EXPECT_EQ(DrainLog(), Lines{});

  // The reserved .invalid name never resolves, so this covers a failed name lookup, which must
  // still leave the socket not busy.
  CFTPSocket unknown(nullptr, 0);
  ASSERT_TRUE(unknown.Create());
  EXPECT_FALSE(unknown.ConnectToServer("no-such-host.invalid", 21));
  EXPECT_EQ(unknown.IsBusy(), 0);
}

TEST_F(LogonTest, ConnectToServerLooksUpNames) {
  CFTPSocket socket(nullptr, 0);
  ASSERT_TRUE(socket.Create());
  EXPECT_TRUE(socket.ConnectToServer("localhost", server.Port()));
}

TEST_F(LogonTest, ConnectToServerGivesUpOnCancel) {
  server.SetGreeting({});  // never greets
  CFTPSocket socket(nullptr, 0);
  ASSERT_TRUE(socket.Create());
  // Cancel from another thread after 100 ms is the only thing that ends the wait for a greeting
  // that never comes. The join keeps the lambda's reference to socket from outliving it.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    socket.Cancel();
  });
  EXPECT_FALSE(socket.ConnectToServer("127.0.0.1", server.Port()));
  canceller.join();
  EXPECT_EQ(socket.IsBusy(), 0);
}

// One logon dialogue: the fake's replies keyed by command, the password given, the expected
// success (1 or 0), the lines the server must receive, and the kind recorded afterwards (-1 when
// SYST is never reached).
struct LogonCase {
  const char* name;
  std::vector<std::pair<std::string, FtpScript>> table;
  const char* password;
  int result;
  Lines received;
  int serverKind;
};

TEST_F(LogonTest, LogonDialogues) {
  const std::vector<LogonCase> cases = {
      {"user and password",
       {{"USER", {Reply("331 Password required\r\n")}},
        {"PASS", {Reply("230 Logged in\r\n")}},
        {"SYST", {Reply("215 UNIX Type: L8\r\n")}}},
       "secret",
       1,
       {"USER bob", "PASS secret", "SYST"},
       static_cast<int>(ServerKind::Unix)},
      {"230 to USER needs no password",
       {{"USER", {Reply("230 Welcome\r\n")}}, {"SYST", {Reply("215 Windows_NT\r\n")}}},
       "secret",
       1,
       {"USER bob", "SYST"},
       static_cast<int>(ServerKind::WindowsNT)},
      {"empty password",
       {{"USER", {Reply("331 Password required\r\n")}},
        {"PASS", {Reply("230 Logged in\r\n")}},
        {"SYST", {Reply("500 Unknown\r\n")}}},
       "",
       1,
       {"USER bob", "PASS ", "SYST"},
       static_cast<int>(ServerKind::Unix)},
      {"refused password",
       {{"USER", {Reply("331 Password required\r\n")}}, {"PASS", {Reply("530 Login incorrect\r\n")}}},
       "wrong",
       0,
       {"USER bob", "PASS wrong"},
       -1},
      {"account required",
       {{"USER", {Reply("332 Need account\r\n")}}},
       "secret",
       0,
       {"USER bob"},
       -1},
  };
  // Each case gets its own fake so that Lines holds only that dialogue. Draining after the connect
  // drops the greeting from the log. A 500 to SYST still leaves the kind at Unix, and a 530 or 332
  // ends the dialogue before SYST.
  for (const LogonCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer fake;
    for (const auto& [key, script] : c.table) fake.On(key, script);
    auto socket = test::ConnectTo(fake.Port());
    ASSERT_TRUE(socket);
    DrainLog();
    EXPECT_EQ(socket->Logon("bob", c.password).Ok(), c.result == 1);
    EXPECT_EQ(fake.Lines(), c.received);
    EXPECT_EQ(socket->ServerKindValue(), c.serverKind);
    EXPECT_EQ(socket->IsBusy(), 0);
    // The password never reaches the log: any logged PASS line is the bare verb with its line end.
    for (const std::string& line : DrainLog()) {
      if (line.rfind("PASS", 0) == 0) {
        EXPECT_EQ(line, "PASS\r\n");
      }
    }
  }
}

TEST_F(LogonTest, SystIsAskedOnceAndRecorded) {
  server.On("USER", Reply("230 Welcome\r\n")).On("SYST", Reply("215 UNIX Type: L8\r\n"));
  auto socket = test::ConnectTo(server.Port());
  ASSERT_TRUE(socket);
  ASSERT_TRUE(socket->Logon("anonymous", "me@x"));
  // SystLine keeps the SYST reply prefixed with "SYST=" and followed by an extra CR LF.
  // QuerySystem then answers from the recorded value, which is why the server sees SYST only once.
  EXPECT_EQ(socket->SystLine(), "SYST=215 UNIX Type: L8\r\n\r\n");
  EXPECT_EQ(socket->QuerySystem(), static_cast<int>(ServerKind::Unix));
  EXPECT_EQ(server.Lines(), (Lines{"USER anonymous", "SYST"}));
}

TEST_F(LogonTest, Reply421ToUserRaisesRerun) {
  server.On("USER", Reply("421 Shutting down\r\n"));
  auto socket = test::ConnectTo(server.Port());
  ASSERT_TRUE(socket);
  // A 421 to USER fails the logon, drops the connection and raises the rerun flag that
  // TakeRerunFlag reports.
  EXPECT_FALSE(socket->Logon("bob", "pw"));
  EXPECT_EQ(socket->IsConnected(), 0);
  EXPECT_EQ(socket->TakeRerunFlag(), 1);
}

TEST_F(LogonTest, FirewallOpen) {
  // The full OPEN line answers ftp.example.org, and the bare OPEN key answers any other host with
  // 500.
  server.On("OPEN ftp.example.org", Reply("220 Connected to ftp.example.org\r\n"));
  server.On("OPEN", Reply("500 No such host\r\n"));
  auto socket = test::ConnectTo(server.Port());
  ASSERT_TRUE(socket);
  EXPECT_TRUE(socket->FirewallOpen("ftp.example.org"));
  EXPECT_FALSE(socket->FirewallOpen("elsewhere"));
  EXPECT_EQ(socket->IsBusy(), 0);
}

}  // namespace
}  // namespace tarn
