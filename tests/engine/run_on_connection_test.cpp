// The routine that runs requests on a site's connection, against the fake
// server: which results keep the connection, which close it, how often a
// "421" runs a request again, and which requests a Cancel reaches.
#include "engine/RunOnConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/Settings.h"
#include "engine/ConnectSequence.h"
#include "engine/FTPSocket.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::FakeFtpServer;
using test::FtpScript;
using test::Reply;

class QuietFeedback : public SessionFeedback {
 public:
  void SetStatusText(const std::string&) override {}
  void Beep(Sound) override {}
};

class RunOnConnectionTest : public ::testing::Test {
 protected:
  RunOnConnectionTest() {
    WriteProfileInt(kSettingsSection, "ConnectTimeout", 1);
    WriteProfileInt(kSettingsSection, "EnableSound", 0);
    server.On("USER", Reply("230 Welcome\r\n")).On("SYST", Reply("215 UNIX Type: L8\r\n"));
    server.On("NOOP", Reply("200 NOOP ok\r\n")).On("ABOR", Reply("226 Abort ok\r\n"));
    profile.host = "127.0.0.1";
    profile.port = server.Port();
    profile.login = "anonymous";
    profile.retries = 1;
  }
  Result Run(const std::string& line, uint64_t generation) {
    return RunOnConnection(
        slot, [&](SessionConnection& s) { RunConnectSequence(profile, quit, s, feedback, {}); }, generation,
        [&](RemoteConnection& connection) {
          ++runs;
          auto& socket = static_cast<CFTPSocket&>(connection);
          return socket.Command(line + "\r\n", CFTPSocket::kChecks421, {"250"}) ? Result::Success() : socket.Failure();
        });
  }
  Result Run(const std::string& line) { return Run(line, slot.Generation()); }

  test::TempRegistry registry;
  FakeFtpServer server;
  CProfile profile{"Fake Site"};
  Event quit{Event::Mode::ManualReset};
  QuietFeedback feedback;
  SessionConnection slot;
  int runs = 0;
};

TEST_F(RunOnConnectionTest, ARefusalKeepsTheConnectionAndAnUnansweredCommandClosesIt) {
  struct Case {
    const char* name;
    FtpScript answer;
    Result::Kind kind;
    bool kept;  // the next request runs on the same connection
  };
  const Case cases[] = {
      {"done", {Reply("250 OK\r\n")}, Result::Kind::Done, true},
      {"refused", {Reply("550 No such folder\r\n")}, Result::Kind::Refused, true},
      {"silent", {}, Result::Kind::TimedOut, false},
      {"closed", {test::CloseControl()}, Result::Kind::ConnectionLost, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = std::string("CWD /") + c.name;
    server.Set(line, c.answer);
    const int before = server.Connections();
    const Result result = Run(line);
    EXPECT_EQ(result.kind, c.kind) << result.Describe();
    EXPECT_EQ(slot.Get() != nullptr, c.kept);
    // The next request connects only when the connection was dropped.
    server.Set("CWD /next", Reply("250 OK\r\n"));
    EXPECT_TRUE(Run("CWD /next").Ok());
    EXPECT_EQ(server.Connections() - before, (before == 0 ? 1 : 0) + (c.kept ? 0 : 1));
  }
}

TEST_F(RunOnConnectionTest, A421RunsTheRequestAgainOnANewConnectionAtMostSoOften) {
  server.Set("CWD /busy", Reply("421 Too many users\r\n"));
  const Result result = Run("CWD /busy");
  EXPECT_EQ(result.kind, Result::Kind::Refused);
  EXPECT_EQ(result.code, 421);
  EXPECT_EQ(runs, 1 + kMaxReruns);
  EXPECT_EQ(server.Connections(), 1 + kMaxReruns);

  // A server that recovers gets the request once more and keeps the connection.
  server.Set("CWD /later", Reply("421 Try again\r\n"));
  server.On("CWD /later", Reply("250 OK\r\n"));
  runs = 0;
  EXPECT_TRUE(Run("CWD /later").Ok());
  EXPECT_EQ(runs, 2);
  EXPECT_NE(slot.Get(), nullptr);
}

TEST_F(RunOnConnectionTest, ACancelReachesTheRequestsMadeBeforeItAndNoneAfter) {
  server.Set("CWD /a", Reply("250 OK\r\n"));
  const uint64_t before = slot.Generation();
  slot.Cancel();
  EXPECT_EQ(Run("CWD /a", before).kind, Result::Kind::Cancelled);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(server.Connections(), 0);  // nothing was asked of the server
  // A request made after the Cancel runs as if it never happened.
  EXPECT_TRUE(Run("CWD /a").Ok());
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tarn
