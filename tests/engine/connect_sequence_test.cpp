/*
 * Tests RunConnectSequence against a loopback fake FTP server, or a port nobody listens on, by
 * checking four things: the log lines it queues, the status texts and sounds it reports, the
 * commands the server receives, and whether a logged-on connection ends up in the fixture's slot.
 * SetUp empties the shared log queue, so DrainLog afterwards sees only the lines of the run under
 * test. Settings that tests write go into a temporary registry owned by the fixture. Loops that
 * run several cases reset the slot or the feedback between runs, because the fixture keeps both
 * across iterations.
 */
#include "engine/ConnectSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "settings/Settings.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::DrainLog;
using test::FakeFtpServer;
using test::Reply;
using Lines = std::vector<std::string>;

// Keeps every status text and sound the sequence reports, in arrival order, so a test can compare
// whole sequences rather than only the last value.
class RecordingFeedback : public SessionFeedback {
 public:
  void SetStatusText(const std::string& text) override { status.push_back(text); }
  void Beep(Sound sound) override { beeps.push_back(sound); }
  Lines status;
  std::vector<Sound> beeps;
};

using test::ClosedPort;

class ConnectSequenceTest : public ::testing::Test {
 protected:
  // Lines left in the process-wide log queue by earlier tests would otherwise show up in this
  // test's first DrainLog.
  void SetUp() override { DrainLog(); }
  // `retries` is the number of attempts (0 makes none at all, as the first case below shows), and
  // `delay` is the pause in seconds between attempts.
  CProfile Profile(uint16_t port, int retries, int delay) {
    CProfile p("Test Site");
    p.host = "127.0.0.1";
    p.port = port;
    p.retries = retries;
    p.retryDelay = delay;
    p.login = "anonymous";
    p.password = "me@example.org";
    return p;
  }
  // `after` is passed on to RunConnectSequence; LogsOnAndHandsTheConnectionOn shows it receives
  // the very connection the slot holds afterwards.
  void Run(const CProfile& p, std::function<void(RemoteConnection&)> after = {}) {
    RunConnectSequence(p, quit, slot, feedback, after);
  }
  test::TempRegistry registry;
  Event quit;
  SessionConnection slot;
  RecordingFeedback feedback;
};

TEST_F(ConnectSequenceTest, AttemptsPausesAndGivingUpAreLoggedInOrder) {
  struct Case {
    int retries;
    int delay;
    Lines log;
  };
  // Expected logs for a closed port: retries 0 logs nothing, no pause line follows the last
  // attempt, delay 0 logs no pause, and the "Unable to connect" summary appears only from two
  // attempts on. For example, retries 3 with delay 1 gives three connect/error pairs, two pause
  // lines and a summary that counts 3 Attempts.
  const std::vector<Case> cases = {
      {0, 5, {}},
      {1, 5, {"Connecting to: Test Site\r\n", "Error connecting to: Test Site\r\n"}},
      {2, 0,
       {"Connecting to: Test Site\r\n", "Error connecting to: Test Site\r\n",
        "Connecting to: Test Site  (Attempt #2)\r\n", "Error connecting to: Test Site\r\n",
        "Unable to connect to: Test Site  (2 Attempts)\r\n"}},
      {3, 1,
       {"Connecting to: Test Site\r\n", "Error connecting to: Test Site\r\n", "Pausing 1 seconds before retrying...",
        "Connecting to: Test Site  (Attempt #2)\r\n", "Error connecting to: Test Site\r\n",
        "Pausing 1 seconds before retrying...", "Connecting to: Test Site  (Attempt #3)\r\n",
        "Error connecting to: Test Site\r\n", "Unable to connect to: Test Site  (3 Attempts)\r\n"}},
  };
  uint16_t port = ClosedPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retries);
    // Only the feedback needs a fresh start; every case fails, so the slot stays empty and needs
    // no reset.
    feedback = RecordingFeedback();
    Run(Profile(port, c.retries, c.delay));
    EXPECT_EQ(DrainLog(), c.log);
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_EQ(slot.connecting, 0);
    // Every case, including retries 0, which makes no attempt, ends with exactly one Asterisk
    // sound.
    EXPECT_EQ(feedback.beeps, std::vector<Sound>{Sound::Asterisk});
  }
}

TEST_F(ConnectSequenceTest, SoundsFollowTheSetting) {
  // With EnableSound stored as 0, a failed connect makes no sound at all.
  WriteProfileInt(kSettingsSection, "EnableSound", 0);
  Run(Profile(ClosedPort(), 1, 0));
  EXPECT_TRUE(feedback.beeps.empty());
}

TEST_F(ConnectSequenceTest, LogsOnAndHandsTheConnectionOn) {
  FakeFtpServer server;
  server.On("USER", Reply("331 Send password\r\n"))
      .On("PASS", Reply("230 Welcome\r\n"))
      .On("SYST", Reply("215 UNIX Type: L8\r\n"));
  RemoteConnection* handed = nullptr;
  Run(Profile(server.Port(), 1, 0), [&](RemoteConnection& s) { handed = &s; });
  ASSERT_NE(slot.Get(), nullptr);
  EXPECT_EQ(handed, slot.Get());
  EXPECT_EQ(slot.Get()->IsConnected(), 1);
  // The "215 UNIX Type: L8" reply to SYST leaves the server kind at 0.
  EXPECT_EQ(static_cast<CFTPSocket*>(slot.Get())->ServerKindValue(), 0);
  EXPECT_EQ(feedback.status, (Lines{"Connecting", "Logging On"}));
  EXPECT_EQ(feedback.beeps, std::vector<Sound>{Sound::Default});
  Lines log = DrainLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "Connecting to: Test Site\r\n");
  EXPECT_EQ(log[1], "Connection Established\r\n");
  EXPECT_EQ(log[3], "Connected to: Test Site\r\n");
  EXPECT_EQ(std::count(log.begin(), log.end(), "PASS\r\n"), 1);
  for (const std::string& line : log) EXPECT_EQ(line.find("me@example.org"), std::string::npos) << line;
}

// Only a profile that asks for the server's features sends FEAT: every
// other one keeps the dialogue it always had.
TEST_F(ConnectSequenceTest, FeatFollowsTheLogOnOnlyForAProfileThatAsksForIt) {
  for (int features : {0, 1}) {
    SCOPED_TRACE(features);
    FakeFtpServer server;
    server.On("USER", Reply("331 Send password\r\n"))
        .On("PASS", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("FEAT", Reply("211-Features:\r\n UTF8\r\n211 End\r\n"))
        .On("OPTS UTF8 ON", Reply("200 Always in UTF8 mode.\r\n"));
    CProfile p = Profile(server.Port(), 1, 0);
    p.features = features;
    Run(p);
    ASSERT_NE(slot.Get(), nullptr);
    // The server records the real password, even though the log hides it.
    Lines expected{"USER anonymous", "PASS me@example.org", "SYST"};
    if (features) expected.insert(expected.end(), {"FEAT", "OPTS UTF8 ON"});
    EXPECT_EQ(server.Lines(), expected);
    // The UTF8 feature is read only when the profile asked for features; otherwise it stays false
    // even though the server would offer it.
    EXPECT_EQ(static_cast<CFTPSocket*>(slot.Get())->Features().utf8, features == 1);
    // Empties the slot so the next case's check for a null connection means something.
    slot.Reset();
  }
}

// A server that does not know AUTH TLS: "when offered" goes on in plain
// text and says so; "required" and implicit TLS never send USER; a plain
// profile never asks.
TEST_F(ConnectSequenceTest, ARefusedAuthTlsGoesOnPlainOnlyWhenTheProfileAllowsIt) {
  struct Case {
    int encryption;
    const char* authReply;
    Lines received;
    bool loggedOn;
    const char* logLine;
  };
  // Encryption 0 never sends AUTH TLS, and 1 goes on in plain text after a 500 or 502 but not
  // after 421. Encryption 2 stops after any refusal. A null logLine means no log line is checked
  // for that case.
  const std::vector<Case> cases = {
      {0, "502 Not implemented\r\n", {"USER anonymous", "PASS me@example.org", "SYST"}, true, nullptr},
      {1, "502 Not implemented\r\n", {"AUTH TLS", "USER anonymous", "PASS me@example.org", "SYST"}, true,
       "The server does not offer TLS: going on without encryption\r\n"},
      {1, "500 AUTH not understood\r\n", {"AUTH TLS", "USER anonymous", "PASS me@example.org", "SYST"}, true,
       "The server does not offer TLS: going on without encryption\r\n"},
      {1, "421 Going down\r\n", {"AUTH TLS"}, false, nullptr},
      {2, "502 Not implemented\r\n", {"AUTH TLS"}, false,
       "The server does not offer TLS, which this site requires: the connection ends before logging on\r\n"},
      {2, "534 Denied by policy\r\n", {"AUTH TLS"}, false,
       "The server does not offer TLS, which this site requires: the connection ends before logging on\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.encryption) + " " + c.authReply);
    FakeFtpServer server;
    server.On("AUTH TLS", Reply(c.authReply))
        .On("USER", Reply("331 Send password\r\n"))
        .On("PASS", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"));
    CProfile p = Profile(server.Port(), 1, 0);
    p.encryption = c.encryption;
    Run(p);
    EXPECT_EQ(server.Lines(), c.received);
    EXPECT_EQ(slot.Get() != nullptr, c.loggedOn);
    const Lines log = DrainLog();
    if (c.logLine) {
      EXPECT_EQ(std::count(log.begin(), log.end(), c.logLine), 1);
    }
    if (slot.Get()) {
      // A connection that went on after a refused AUTH TLS is not encrypted.
      EXPECT_FALSE(static_cast<CFTPSocket*>(slot.Get())->IsEncrypted());
    }
    slot.Reset();
  }
}

// Implicit TLS speaks TLS first: a server that greets in plain text fails
// the handshake, and nothing of the log-on is sent.
TEST_F(ConnectSequenceTest, ImplicitTlsAgainstAPlainServerSendsNothing) {
  FakeFtpServer server;
  server.On("USER", Reply("331 Send password\r\n")).On("PASS", Reply("230 Welcome\r\n"));
  CProfile p = Profile(server.Port(), 1, 0);
  // Encryption 3 is implicit TLS, as the test name says.
  p.encryption = 3;
  Run(p);
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_TRUE(server.Lines().empty());
  const Lines log = DrainLog();
  // With one attempt, exactly one handshake failure is logged, and the plain greeting never gets
  // as far as USER.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("TLS handshake failed"); }),
            1);
}

TEST_F(ConnectSequenceTest, WithoutAFolderToListTheStatusIsCleared) {
  FakeFtpServer server;
  // USER answered with 230 logs on without PASS; the profile sets no folder, so the status list
  // ends with an empty text.
  server.On("USER", Reply("230 Welcome\r\n")).On("SYST", Reply("215 UNIX Type: L8\r\n"));
  Run(Profile(server.Port(), 1, 0));
  ASSERT_NE(slot.Get(), nullptr);
  EXPECT_EQ(feedback.status, (Lines{"Connecting", "Logging On", ""}));
}

// Each 530 costs one attempt, and every attempt opens a fresh connection: 2 retries give 2
// connections, 2 log-on errors and the summary last.
TEST_F(ConnectSequenceTest, RefusedLogonTriesAgainWithANewConnection) {
  FakeFtpServer server;
  server.On("USER", Reply("331 Send password\r\n")).On("PASS", Reply("530 Login incorrect\r\n"));
  Run(Profile(server.Port(), 2, 0));
  EXPECT_EQ(slot.Get(), nullptr);
  EXPECT_EQ(server.Connections(), 2);
  Lines log = DrainLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Error logging on to: Test Site\r\n"), 2);
  EXPECT_EQ(log.back(), "Unable to connect to: Test Site  (2 Attempts)\r\n");
}

TEST_F(ConnectSequenceTest, FirewallVariants) {
  struct Case {
    int type;
    Lines received;
  };
  // Type 0 puts the site name after the login, type 1 sends OPEN with the site before a plain
  // USER, and type 7 sends the plain log-on to the firewall.
  const std::vector<Case> cases = {
      {0, {"USER anonymous@server1", "PASS me@example.org", "SYST"}},
      {1, {"OPEN server1", "USER anonymous", "PASS me@example.org", "SYST"}},
      {7, {"USER anonymous", "PASS me@example.org", "SYST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FakeFtpServer firewall;
    firewall.On("OPEN", Reply("220 Connected\r\n"))
        .On("USER", Reply("331 Send password\r\n"))
        .On("PASS", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"));
    // The firewall settings are global, so each case overwrites the previous case's values.
    WriteProfileString(kSettingsSection, "FirewallHost", "127.0.0.1");
    WriteProfileInt(kSettingsSection, "FirewallPort", firewall.Port());
    WriteProfileInt(kSettingsSection, "FirewallType", c.type);
    // The profile's own host and port go no further than the firewall's commands, since every
    // connection is made to the firewall.
    CProfile p = Profile(1, 1, 0);  // the site itself is never contacted
    p.host = "server1";
    p.useFirewall = 1;
    // Drops the lines of the previous case so that the check for "Connected to: Firewall" sees
    // only this run.
    DrainLog();
    Run(p);
    ASSERT_NE(slot.Get(), nullptr);
    EXPECT_EQ(firewall.Lines(), c.received);
    Lines log = DrainLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Connected to: Firewall\r\n"), log.end());
  }
}

// The quit event is set 300 ms in, during the first 30-second pause between attempts.
TEST_F(ConnectSequenceTest, QuitEndsARetryPauseAtOnce) {
  std::thread quitter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    quit.Set();
  });
  uint64_t start = TickCount();
  Run(Profile(ClosedPort(), 3, 30));
  quitter.join();
  EXPECT_LT(TickCount() - start, 30000u);  // the 30-second pause did not run out
  Lines log = DrainLog();
  // The log ends on the pause line, so quitting stopped the sequence before any further attempt or
  // the summary was logged.
  EXPECT_EQ(log.back(), "Pausing 30 seconds before retrying...");  // two attempts at most: no summary line
}

}  // namespace
}  // namespace tarn
