// The SSH transport against a real OpenSSH server started for the suite:
// log-on by password, key file, encrypted key and agent; the host key
// checks; the sftp subsystem; cancel, stop and time-out while connecting.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "engine/LogQueue.h"
#include "sftp/SshTransport.h"
#include "tests/sftp/PrivateSshd.h"
#include "tests/sftp/ScriptedPrompter.h"
#include "tests/sftp/SshTestHome.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::MakeKey;
using test::ReadText;
using test::RunCommand;
using test::ScopedEnv;
using test::ScriptedPrompter;
using test::WriteText;

// Passphrase of the "locked" key. Tests check that it never appears in the log.
constexpr const char* kPassphrase = "open sesame";

// Drains every queued line from the shared log queue. SetUp calls it, so each test sees only the
// lines it caused.
std::vector<std::string> TakeLog() {
  std::vector<std::string> lines;
  std::string line;
  while (TheLogQueue().Take(line)) lines.push_back(line);
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class SshTransportTest : public ::testing::Test {
 protected:
  // The first three keys are authorised on the suite's sshd. stray is used to show a key that the
  // server refuses.
  static void SetUpTestSuite() {
    keys_ = new test::TempDir;
    MakeKey(keys_->path() / "plain");
    MakeKey(keys_->path() / "locked", kPassphrase);
    MakeKey(keys_->path() / "agent");
    MakeKey(keys_->path() / "stray");  // authorised nowhere
    sshd_ = new test::PrivateSshd({keys_->path() / "plain.pub", keys_->path() / "locked.pub",
                                   keys_->path() / "agent.pub"});
  }
  static void TearDownTestSuite() {
    delete sshd_;
    delete keys_;
  }

  // Skips when the test account is missing, fails when sshd did not start cleanly, then empties
  // the log.
  void SetUp() override {
    if (!sshd_->MissingAccount().empty()) GTEST_SKIP() << sshd_->MissingAccount();
    ASSERT_EQ(sshd_->Problem(), "");
    TakeLog();
  }

  SshTarget Target() const { return home_.Target(*sshd_); }
  SshTarget PasswordTarget() const {
    SshTarget target = Target();
    target.password = sshd_->Password();
    return target;
  }
  // With the server's line in known_hosts, the host-key check passes without asking.
  void TrustServer() const { WriteText(sshDir_ / "known_hosts", sshd_->KnownHostsLine()); }
  // Copies both the private and the public half under a new name, overwriting any earlier copy.
  void GiveKey(const std::string& name, const std::string& as) const {
    fs::copy_file(keys_->path() / name, sshDir_ / as, fs::copy_options::overwrite_existing);
    fs::copy_file(keys_->path() / (name + ".pub"), sshDir_ / (as + ".pub"), fs::copy_options::overwrite_existing);
  }

  static test::TempDir* keys_;
  static test::PrivateSshd* sshd_;
  // Nothing reads the real home or agent.
  test::SshTestHome home_;
  // Declared after home_, so the reference binds to an already constructed member.
  const fs::path& sshDir_ = home_.sshDir;
  fs::path Home() const { return home_.home.path(); }
  ScriptedPrompter prompter_;
};

test::TempDir* SshTransportTest::keys_ = nullptr;
test::PrivateSshd* SshTransportTest::sshd_ = nullptr;

// Since the password is in the target, nothing is asked. The log shows the server's version, its
// host-key fingerprint and its banner, each with CRLF, but never the password.
TEST_F(SshTransportTest, PasswordLogsOnAndTheServerIsLogged) {
  TrustServer();
  const SshTarget target = PasswordTarget();
  SshTransport transport(nullptr, &prompter_);
  const Result result = transport.Connect(target);
  ASSERT_TRUE(result.Ok()) << result.Describe();
  EXPECT_TRUE(transport.IsConnected());
  EXPECT_TRUE(prompter_.AskedNothing());
  const auto log = TakeLog();
  EXPECT_TRUE(HasLine(log, "SSH server: SSH-2.0-OpenSSH"));
  EXPECT_TRUE(HasLine(log, "Host key: ssh-ed25519 " + sshd_->Fingerprint() + "\r\n"));
  EXPECT_TRUE(HasLine(log, "Server banner: Tarnwick test server | authorised use only\r\n"));
  EXPECT_FALSE(HasLine(log, sshd_->Password()));
}

TEST_F(SshTransportTest, PasswordAskedThroughThePrompter) {
  struct Case {
    std::optional<std::string> answer;
    Result::Kind expected;
  };
  for (const Case& c : {Case{sshd_->Password(), Result::Kind::Done}, Case{std::nullopt, Result::Kind::Cancelled}}) {
    TrustServer();
    ScriptedPrompter prompter;
    prompter.passwords.push_back(c.answer);
    SshTransport transport(nullptr, &prompter);
    const Result result = transport.Connect(Target());
    EXPECT_EQ(result.kind, c.expected) << result.Describe();
    EXPECT_EQ(prompter.passwordsAsked, std::vector<std::string>{sshd_->User() + "@127.0.0.1"});
    EXPECT_EQ(transport.IsConnected(), c.expected == Result::Kind::Done);
  }
}

// The refusal names what the server offers and what was tried, in order. The first case runs
// before any key is placed. In the second, the stray key copied as id_ed25519 is tried before the
// password. The wrong password is never logged.
TEST_F(SshTransportTest, RefusedLogOnNamesTheMethodsOfferedAndTried) {
  struct Case {
    const char* strayKeyAs;  // an unauthorised key among the default ones, or none
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "Log-on refused: the server offers publickey, password; tried password"},
      {"id_ed25519",
       "Log-on refused: the server offers publickey, password; tried publickey (~/.ssh/id_ed25519), password"},
  };
  for (const Case& c : cases) {
    TrustServer();
    if (c.strayKeyAs) GiveKey("stray", c.strayKeyAs);
    SshTarget target = Target();
    target.password = "not the password";
    SshTransport transport(nullptr, &prompter_);
    const Result result = transport.Connect(target);
    EXPECT_EQ(result.kind, Result::Kind::LogonRefused);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_FALSE(HasLine(TakeLog(), "not the password"));
  }
}

// A key at the default name is found and used without asking.
TEST_F(SshTransportTest, DefaultKeyFileLogsOn) {
  TrustServer();
  GiveKey("plain", "id_ed25519");
  SshTransport transport(nullptr, &prompter_);
  const Result result = transport.Connect(Target());
  ASSERT_TRUE(result.Ok()) << result.Describe();
  EXPECT_TRUE(prompter_.AskedNothing());
}

// Only host and sshDir are set. HostName, port, user and key all come from the tarnbox block. The
// earlier elsewhere block, with its Port 1, must not apply.
TEST_F(SshTransportTest, ConfigAliasGivesHostPortUserAndKey) {
  TrustServer();
  WriteText(sshDir_ / "config", "Host elsewhere\n  Port 1\n"
                                "Host tarnbox\n  HostName 127.0.0.1\n  Port " + std::to_string(sshd_->Port()) +
                                    "\n  User " + sshd_->User() + "\n  IdentityFile " +
                                    (keys_->path() / "plain").string() + "\n  IdentitiesOnly yes\n");
  SshTarget target;
  target.host = "tarnbox";
  target.sshDir = sshDir_.string();
  SshTransport transport(nullptr, &prompter_);
  const Result result = transport.Connect(target);
  ASSERT_TRUE(result.Ok()) << result.Describe();
  EXPECT_TRUE(prompter_.AskedNothing());
}

// The jump uses -F /dev/null and the test's own known_hosts and key, so no user config changes it.
// The log names the command, and the sftp subsystem opens over the proxied connection.
TEST_F(SshTransportTest, ProxyCommandCarriesTheConnection) {
  TrustServer();
  GiveKey("plain", "id_ed25519");
  // OpenSSH's client as the jump, as ProxyJump would run it.
  const std::string jump = "ssh -F /dev/null -q -o BatchMode=yes -o UserKnownHostsFile=" +
                           (sshDir_ / "known_hosts").string() + " -i " + (sshDir_ / "id_ed25519").string() +
                           " -p " + std::to_string(sshd_->Port()) + " -W %h:%p " + sshd_->User() + "@127.0.0.1";
  WriteText(sshDir_ / "config", "Host hop\n  HostName 127.0.0.1\n  ProxyCommand " + jump + "\n");
  SshTarget target = Target();
  target.host = "hop";
  SshTransport transport(nullptr, &prompter_);
  const Result result = transport.Connect(target);
  ASSERT_TRUE(result.Ok()) << result.Describe();
  EXPECT_TRUE(HasLine(TakeLog(), "Connecting through: ssh -F /dev/null"));
  EXPECT_TRUE(transport.OpenSftp());
}

// The first scripted passphrase is wrong, so the same key file is asked again. The log notes the
// rejection but contains neither passphrase. No password is asked because the key logs on.
TEST_F(SshTransportTest, EncryptedKeyAsksForItsPassphraseUntilItFits) {
  TrustServer();
  GiveKey("locked", "id_ed25519");
  prompter_.passphrases = {"wrong guess", kPassphrase};
  SshTransport transport(nullptr, &prompter_);
  const Result result = transport.Connect(Target());
  ASSERT_TRUE(result.Ok()) << result.Describe();
  const std::string keyFile = (sshDir_ / "id_ed25519").string();
  EXPECT_EQ(prompter_.passphrasesAsked, (std::vector<std::string>{keyFile, keyFile}));
  EXPECT_TRUE(prompter_.passwordsAsked.empty());
  const auto log = TakeLog();
  EXPECT_TRUE(HasLine(log, "The passphrase for ~/.ssh/id_ed25519 was not accepted"));
  EXPECT_FALSE(HasLine(log, kPassphrase));
  EXPECT_FALSE(HasLine(log, "wrong guess"));
}

// An ssh-agent of the test's own holding one key.
class Agent {
 public:
  // ssh-agent -s prints shell assignments. The PID is the number right after the 14-character
  // "SSH_AGENT_PID=". The key counts as added only if ssh-add exits with 0.
  Agent(const fs::path& socket, const fs::path& key) : socket_(socket) {
    const auto started = RunCommand("ssh-agent -s -a '" + socket.string() + "'");
    const size_t at = started.text.find("SSH_AGENT_PID=");
    if (at != std::string::npos) pid_ = std::atoi(started.text.c_str() + at + 14);
    added_ = RunCommand("SSH_AUTH_SOCK='" + socket.string() + "' ssh-add -q '" + key.string() + "' 2>&1").status == 0;
  }
  // The agent is killed only when a PID was parsed.
  ~Agent() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool Ready() const { return pid_ > 0 && added_; }

 private:
  fs::path socket_;
  int pid_ = 0;
  bool added_ = false;
};

// The agent socket is set for this test only. The first transport is scoped so it is gone before
// the second one connects. The agent's key logs on with no key file in the ssh folder.
TEST_F(SshTransportTest, AgentKeyLogsOnUnlessIdentitiesOnly) {
  TrustServer();
  Agent agent(Home() / "agent.sock", keys_->path() / "agent");
  ASSERT_TRUE(agent.Ready());
  ScopedEnv socket("SSH_AUTH_SOCK", (Home() / "agent.sock").string());
  {
    SshTransport transport(nullptr, &prompter_);
    const Result result = transport.Connect(Target());
    ASSERT_TRUE(result.Ok()) << result.Describe();
    EXPECT_TRUE(prompter_.AskedNothing());
  }
  // With IdentitiesOnly only the configured file is offered, never the agent's keys.
  GiveKey("stray", "stray");
  WriteText(sshDir_ / "config", "Host *\n  IdentityFile ~/.ssh/stray\n  IdentitiesOnly yes\n");
  SshTarget target = Target();
  target.password = "not the password";
  SshTransport transport(nullptr, &prompter_);
  const Result result = transport.Connect(target);
  EXPECT_EQ(result.kind, Result::Kind::LogonRefused);
  EXPECT_EQ(result.text,
            "Log-on refused: the server offers publickey, password; tried publickey (~/.ssh/stray), password");
}

// TrustAndRemember: the prompter is asked once, with the known_hosts name, key type, fingerprint
// and the Unknown case. ssh-keygen -F must then find the entry containing a slice of the key's
// base64 text. A second connect with a fresh prompter asks nothing.
TEST_F(SshTransportTest, UnknownHostKeyIsAskedAndRememberedAsOpenSshReadsIt) {
  prompter_.verdict = HostKeyVerdict::TrustAndRemember;
  const SshTarget target = PasswordTarget();
  {
    SshTransport transport(nullptr, &prompter_);
    const Result result = transport.Connect(target);
    ASSERT_TRUE(result.Ok()) << result.Describe();
  }
  ASSERT_EQ(prompter_.keysJudged.size(), 1u);
  const HostKeyFacts& asked = prompter_.keysJudged[0];
  EXPECT_EQ(asked.host, sshd_->KnownHostsName());
  EXPECT_EQ(asked.keyType, "ssh-ed25519");
  EXPECT_EQ(asked.fingerprint, sshd_->Fingerprint());
  EXPECT_EQ(asked.situation, HostKeyCase::Unknown);

  const std::string file = (sshDir_ / "known_hosts").string();
  const auto found = RunCommand("ssh-keygen -F '" + sshd_->KnownHostsName() + "' -f '" + file + "'");
  EXPECT_EQ(found.status, 0) << ReadText(file);
  const std::string hostKey = sshd_->KnownHostsLine();
  const std::string keyBase64 = hostKey.substr(hostKey.find("AAAA"), 68);
  EXPECT_NE(found.text.find(keyBase64), std::string::npos) << found.text;

  // Known now: nothing is asked.
  ScriptedPrompter second;
  SshTransport transport(nullptr, &second);
  const Result again = transport.Connect(target);
  ASSERT_TRUE(again.Ok()) << again.Describe();
  EXPECT_TRUE(second.AskedNothing());
}

// A fresh prompter for each verdict. TrustOnce connects and Refuse gives NotConnected. Each asks
// once, and neither creates known_hosts.
TEST_F(SshTransportTest, TrustOnceConnectsAndRefuseDoesNotAndNeitherWrites) {
  struct Case {
    HostKeyVerdict verdict;
    Result::Kind expected;
  };
  for (const Case& c : {Case{HostKeyVerdict::TrustOnce, Result::Kind::Done},
                        Case{HostKeyVerdict::Refuse, Result::Kind::NotConnected}}) {
    ScriptedPrompter prompter;
    prompter.verdict = c.verdict;
    const SshTarget target = PasswordTarget();
    SshTransport transport(nullptr, &prompter);
    const Result result = transport.Connect(target);
    EXPECT_EQ(result.kind, c.expected) << result.Describe();
    EXPECT_EQ(prompter.keysJudged.size(), 1u);
    EXPECT_FALSE(fs::exists(sshDir_ / "known_hosts"));
  }
}

TEST_F(SshTransportTest, ChangedHostKeyIsRefusedWithoutAsking) {
  MakeKey(Home() / "impostor");
  const std::string impostor = ReadText(Home() / "impostor.pub");
  const std::string file = (sshDir_ / "known_hosts").string();
  for (const bool hashed : {false, true}) {
    WriteText(file, "# hosts\nexample.org " + impostor + sshd_->KnownHostsName() + " " + impostor);
    if (hashed) {
      ASSERT_EQ(RunCommand("ssh-keygen -H -f '" + file + "' >/dev/null 2>&1").status, 0);
      ASSERT_EQ(ReadText(file).find(sshd_->KnownHostsName()), std::string::npos);
    }
    const SshTarget target = PasswordTarget();
    SshTransport transport(nullptr, &prompter_);
    const Result result = transport.Connect(target);
    EXPECT_EQ(result.kind, Result::Kind::NotConnected);
    EXPECT_NE(result.text.find("The host key of " + sshd_->KnownHostsName() + " has changed"), std::string::npos)
        << result.text;
    EXPECT_NE(result.text.find("possible attack"), std::string::npos) << result.text;
    EXPECT_NE(result.text.find("remove the old key from " + file + " line 3"), std::string::npos) << result.text;
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_TRUE(prompter_.AskedNothing());
  }
}

// known_hosts holds only an RSA key for the host, while the server presents ssh-ed25519. The
// situation is OtherType, asked like an unknown key, and TrustOnce lets the log-on go on.
TEST_F(SshTransportTest, KeyKnownOnlyUnderAnotherTypeIsAskedLikeAnUnknownOne) {
  const auto rsa = RunCommand("ssh-keygen -q -t rsa -b 2048 -N '' -C other -f '" +
                              (Home() / "rsa").string() + "' >/dev/null 2>&1");
  ASSERT_EQ(rsa.status, 0);
  WriteText(sshDir_ / "known_hosts", sshd_->KnownHostsName() + " " + ReadText(Home() / "rsa.pub"));
  prompter_.verdict = HostKeyVerdict::TrustOnce;
  const SshTarget target = PasswordTarget();
  SshTransport transport(nullptr, &prompter_);
  const Result result = transport.Connect(target);
  ASSERT_TRUE(result.Ok()) << result.Describe();
  ASSERT_EQ(prompter_.keysJudged.size(), 1u);
  EXPECT_EQ(prompter_.keysJudged[0].situation, HostKeyCase::OtherType);
  EXPECT_TRUE(HasLine(TakeLog(), "only under other key types"));
}

TEST_F(SshTransportTest, SftpSubsystemAnswersInitWithVersion) {
  TrustServer();
  const SshTarget target = PasswordTarget();
  SshTransport transport(nullptr, &prompter_);
  ASSERT_TRUE(transport.Connect(target).Ok());
  Result why;
  std::unique_ptr<SftpChannel> channel = transport.OpenSftp(&why);
  ASSERT_TRUE(channel) << why.Describe();
  // SSH_FXP_INIT: length 5, type 1, version 3.
  const std::string init("\0\0\0\5\1\0\0\0\3", 9);
  ASSERT_EQ(channel->Send(init, 10000), SftpChannel::Io::Ok) << channel->Why();
  std::string reply;
  // Receive may return fewer bytes than wanted, so reading goes on until the 4-byte length, the
  // type and the version's last byte are all in.
  while (reply.size() < 9) {
    char buffer[256];
    size_t received = 0;
    ASSERT_EQ(channel->Receive(buffer, sizeof buffer, received, 10000), SftpChannel::Io::Ok) << channel->Why();
    reply.append(buffer, received);
  }
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(reply[i]); };
  // Big-endian length: the bytes 00 00 00 05 give 5.
  const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  EXPECT_GE(length, 5u);
  EXPECT_EQ(byte(4), 2);  // SSH_FXP_VERSION
  EXPECT_EQ(byte(8), 3);  // version 3
  EXPECT_TRUE(transport.KeepAlive().Ok());

  // After the transport closes, the channel fails instead of touching a gone session.
  transport.Close();
  EXPECT_EQ(transport.KeepAlive().kind, Result::Kind::ConnectionLost);
  char buffer[16];
  size_t received = 0;
  EXPECT_NE(channel->Receive(buffer, sizeof buffer, received, 1000), SftpChannel::Io::Ok);
  EXPECT_NE(channel->Send(init, 1000), SftpChannel::Io::Ok);
}

// A server that takes the connection and never says a word.
class SilentServer {
 public:
  // The zeroed address leaves the port at 0, so the system picks a free one, which getsockname
  // then reads back. Connections complete into the backlog of 4, but nothing accepts them or sends
  // data.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int Port() const { return port_; }
  // Waits (bounded) until a client's connection is waiting to be taken.
  bool ClientArrived() const {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, 20000) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// TimeOut uses 300 ms and no helper action. Cancel and Stop wait for the connection to arrive,
// then call Cancel or set the stop event given to the transport. Both end as Cancelled. The 120000
// ms time-out is long enough that only the helper thread can end those waits.
TEST(SshTransportConnect, CancelStopAndTimeOutEndAWaitForASilentServer) {
  enum class End { Cancel, Stop, TimeOut };
  for (const End end : {End::Cancel, End::Stop, End::TimeOut}) {
    SilentServer server;
    Event stop;
    SshTransport transport(&stop);
    SshTarget target;
    target.host = "127.0.0.1";
    target.port = server.Port();
    target.user = "nobody";
    target.timeoutMs = end == End::TimeOut ? 300 : 120000;
    std::thread ender([&] {
      if (end == End::TimeOut || !server.ClientArrived()) return;
      if (end == End::Cancel)
        transport.Cancel();
      else
        stop.Set();
    });
    const Result result = transport.Connect(target);
    // The thread is joined before the checks, so it has finished before the transport and server
    // leave scope.
    ender.join();
    EXPECT_EQ(result.kind, end == End::TimeOut ? Result::Kind::TimedOut : Result::Kind::Cancelled)
        << result.Describe();
    EXPECT_FALSE(transport.IsConnected());
  }
}

// A Cancel before Connect persists: Connect returns Cancelled, and OpenSftp afterwards gives null.
TEST(SshTransportConnect, CancelledTransportStaysCancelled) {
  SilentServer server;
  SshTransport transport(nullptr);
  transport.Cancel();
  SshTarget target;
  target.host = "127.0.0.1";
  target.port = server.Port();
  EXPECT_EQ(transport.Connect(target).kind, Result::Kind::Cancelled);
  EXPECT_EQ(transport.OpenSftp(), nullptr);
}

}  // namespace
}  // namespace tarn
