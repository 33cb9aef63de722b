// FTP over TLS against the real servers on loopback: the servers' TLS
// instances that tests/support/ftp-servers.sh starts beside the plain ones
// (explicit TLS on vsftpd, pure-ftpd, proftpd and pyftpdlib, implicit TLS on
// vsftpd), with the throw-away test CA as the trust store. Each logs on
// through the connect sequence, lists, downloads and uploads, in passive and
// in active mode; vsftpd refuses a data connection that does not resume the
// control connection's TLS session, so its transfers show the resumption.
//
// The certificate decisions are made against a pyftpdlib the test starts
// itself with a self-signed certificate, then with another one.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "settings/Settings.h"
#include "engine/ConnectSequence.h"
#include "engine/FTPSocket.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/PyftpdProcess.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempRegistry.h"
#include "transfer/RunTransfer.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::CountStarting;
using test::Env;
using test::Holds;
using test::Show;
using test::TakeLog;
using Lines = std::vector<std::string>;

constexpr const char* kHowToRun =
    "no TLS servers are running: run these tests through `bash tests/support/ftp-servers.sh run -- "
    "ctest --test-dir build -j1 -R Tls --output-on-failure`";
constexpr int kReplyTimeoutSeconds = 20;
constexpr int kWatchdogMs = 120000;

int PortOf(const std::string& server) {
  return std::atoi(Env("TARN_FTP_" + test::EnvKeyOf(server) + "_PORT").value_or("0").c_str());
}

// The status file names the port of every instance that is up, and only
// of those.
bool IsUp(const std::string& server) { return PortOf(server) > 0; }

// The test CA is the trust store of this process: OpenSSL reads
// SSL_CERT_FILE when the client context is made, at the first handshake.
bool TrustTestCa() {
  const std::string dir = Env("TARN_FTP_TLS_DIR").value_or("");
  if (dir.empty() || !fs::exists(dir + "/ca.pem")) return false;
  setenv("SSL_CERT_FILE", (dir + "/ca.pem").c_str(), 1);
  return true;
}

// Answers the certificate question as told and records every question.
class AnsweringFeedback : public SessionFeedback {
 public:
  void SetStatusText(const std::string&) override {}
  void Beep(Sound) override {}
  bool TrustCertificate(const CertificateInfo& certificate, bool changed) override {
    asked.push_back({certificate, changed});
    return answer;
  }
  bool answer = false;
  std::vector<std::pair<CertificateInfo, bool>> asked;
};

// Bounds a whole test: should an operation hang, the stop event ends it.
class Watchdog {
 public:
  explicit Watchdog(Event& stop) : thread_([this, &stop] {
      if (!done_.Wait(kWatchdogMs)) stop.Set();
    }) {}
  ~Watchdog() {
    done_.Set();
    thread_.join();
  }

 private:
  Event done_{Event::Mode::ManualReset};
  std::thread thread_;
};

class TlsTestBase {
 protected:
  CProfile Profile(int port, int encryption, int passive, const std::string& login, const std::string& password) {
    CProfile p("TLS Site");
    p.host = "127.0.0.1";
    p.port = port;
    p.retries = 1;
    p.retryDelay = 0;
    p.login = login;
    p.password = password;
    p.anonymous = 0;
    p.pasvMode = passive;
    p.encryption = encryption;
    return p;
  }
  // Runs the connect sequence; the connection when it logged on.
  CFTPSocket* Connect(const CProfile& profile) {
    TakeLog();
    RunConnectSequence(profile, quit_, slot_, feedback_, {});
    log_ = TakeLog();
    auto* socket = static_cast<CFTPSocket*>(slot_.Get());
    return socket && socket->IsConnected() ? socket : nullptr;
  }

  test::TempRegistry registry_;
  Event quit_{Event::Mode::ManualReset};
  SessionConnection slot_;
  AnsweringFeedback feedback_;
  Lines log_;
};

using Param = std::tuple<std::string, int>;  // the TLS instance, the passive flag

class RealServerTlsTest : public ::testing::TestWithParam<Param>, public TlsTestBase {
 protected:
  const std::string& Server() const { return std::get<0>(GetParam()); }
  int Passive() const { return std::get<1>(GetParam()); }
  int Encryption() const { return Server() == "vsftpd-implicit" ? 3 : 2; }

  void SetUp() override {
    if (!Env("TARN_FTP_SERVERS_UP")) GTEST_SKIP() << kHowToRun;
    if (!IsUp(Server())) GTEST_SKIP() << Server() << " is not running";
    ASSERT_GT(PortOf(Server()), 0);
    ASSERT_TRUE(TrustTestCa()) << "TARN_FTP_TLS_DIR holds no ca.pem";
    sums_ = test::ReadFixtureSums(Env("TARN_FTP_ROOT").value_or("") + "/run/fixture.sha256");
    ASSERT_TRUE(sums_.count("pub/data-1m.bin"));
    ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", kReplyTimeoutSeconds));
  }

  std::map<std::string, std::string> sums_;
  test::ScratchFolder scratch_;
};

TEST_P(RealServerTlsTest, LogsOnListsDownloadsAndUploadsEncrypted) {
  Watchdog watchdog(quit_);
  const std::string user = Env("TARN_FTP_USER").value_or("");
  CFTPSocket* socket = Connect(Profile(PortOf(Server()), Encryption(), Passive(), user,
                                       Env("TARN_FTP_PASS").value_or("")));
  ASSERT_NE(socket, nullptr) << Show(log_);
  EXPECT_TRUE(socket->IsEncrypted());
  EXPECT_TRUE(socket->IsDataProtected());
  EXPECT_TRUE(feedback_.asked.empty()) << "a certificate of the trusted CA needs no question";
  // The password goes only after the TLS handshake, and data is protected
  // before USER.
  const size_t user_line = static_cast<size_t>(
      std::find(log_.begin(), log_.end(), "USER " + user + "\r\n") - log_.begin());
  ASSERT_LT(user_line, log_.size()) << Show(log_);
  const size_t prot = static_cast<size_t>(std::find(log_.begin(), log_.end(), "PROT P\r\n") - log_.begin());
  EXPECT_LT(prot, user_line) << Show(log_);
  EXPECT_EQ(CountStarting(log_, "TLS connection: TLSv1."), 1u) << Show(log_);
  EXPECT_EQ(CountStarting(log_, "AUTH TLS"), Encryption() == 3 ? 0u : 1u) << Show(log_);

  ASSERT_TRUE(socket->ChangeFolder("/pub"));
  const test::ListedFolder folder = test::ListAsTheFolderViewDoes(*socket, "/pub/", scratch_ / "list.txt");
  ASSERT_EQ(folder.listed, 1) << Show(TakeLog());
  const CFTPItem* listed = folder.Find("data-1m.bin");
  ASSERT_NE(listed, nullptr) << folder.text;
  EXPECT_EQ(listed->Size(), 1048576u);

  const std::string local = scratch_ / "data-1m.bin";
  auto download = test::DownloadItem("/pub/data-1m.bin", 1048576, local);
  EXPECT_TRUE(RunTransfer(*socket, *download, &quit_, nullptr, nullptr).Ok()) << Show(TakeLog());
  EXPECT_EQ(download->State(), TransferState::Complete);
  EXPECT_EQ(test::Sha256OfFile(local), sums_["pub/data-1m.bin"]);

  // Up under a name of its own, then compared on the server's disk.
  const std::string name = "tls-" + test::TestNameOf(Server()) + (Passive() ? "-pasv" : "-port") + ".bin";
  test::UploadAndCompare(*socket, local, name, Env("TARN_FTP_HOME").value_or(""), sums_["pub/data-1m.bin"],
                         &quit_);
  const Lines after = TakeLog();
  EXPECT_EQ(CountStarting(after, "TLS handshake failed"), 0u) << Show(after);
}

std::vector<Param> TlsInstances() {
  std::vector<Param> params;
  for (const char* server : {"vsftpd-tls", "pure-ftpd-tls", "proftpd-tls", "pyftpdlib-tls", "vsftpd-implicit"})
    for (int passive : {1, 0}) params.emplace_back(server, passive);
  return params;
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTlsTest, ::testing::ValuesIn(TlsInstances()), [](const auto& info) {
  return test::TestNameOf(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_Passive" : "_Active");
});

// The plain servers, which know no TLS, and the check of the host name.
class RealServerTlsRefusalTest : public ::testing::Test, public TlsTestBase {
 protected:
  void SetUp() override {
    if (!Env("TARN_FTP_SERVERS_UP")) GTEST_SKIP() << kHowToRun;
    ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", kReplyTimeoutSeconds));
  }
};

TEST_F(RealServerTlsRefusalTest, RequiredTlsAgainstAPlainServerNeverSendsUser) {
  if (!IsUp("vsftpd")) GTEST_SKIP() << "vsftpd is not running";
  Watchdog watchdog(quit_);
  for (int encryption : {2, 1}) {
    SCOPED_TRACE(encryption);
    // A log-on name of this run's own, looked for in the server's record
    // afterwards (which keeps earlier runs' lines until the servers restart).
    const std::string probe = "tarn-probe-" + std::to_string(encryption) + "-" + std::to_string(getpid()) + "-" +
                              std::to_string(TickCount());
    const std::string recordPath = Env("TARN_FTP_ROOT").value_or("") + "/run/vsftpd.xfer.log";
    const auto authLines = [&] {
      const std::string record = test::ReadAll(recordPath);
      size_t count = 0;
      for (size_t at = 0; (at = record.find("\"AUTH TLS\"", at)) != std::string::npos; ++at) ++count;
      return count;
    };
    const size_t authBefore = authLines();
    CFTPSocket* socket = Connect(Profile(PortOf("vsftpd"), encryption, 1, probe, "secret-never-sent"));
    if (encryption == 2) {
      EXPECT_EQ(socket, nullptr);
      EXPECT_EQ(CountStarting(log_, "USER"), 0u) << Show(log_);
      EXPECT_EQ(CountStarting(log_, "PASS"), 0u) << Show(log_);
      EXPECT_TRUE(Holds(log_, "The server does not offer TLS, which this site requires: the connection ends "
                              "before logging on\r\n"))
          << Show(log_);
      EXPECT_GT(authLines(), authBefore) << "the server's record shows our connection";
      EXPECT_EQ(test::ReadAll(recordPath).find(probe), std::string::npos) << "the server received the log-on name";
    } else {
      // "When offered": plain, and the log says so; the log-on itself is
      // refused by the server (no such account), after USER.
      EXPECT_TRUE(Holds(log_, "The server does not offer TLS: going on without encryption\r\n")) << Show(log_);
      EXPECT_TRUE(Holds(log_, "USER " + probe + "\r\n")) << Show(log_);
    }
  }
}

TEST_F(RealServerTlsRefusalTest, ACertificateForAnotherNameOrUntrustedIsRefusedUnlessTrusted) {
  if (!IsUp("vsftpd-tls")) GTEST_SKIP() << "vsftpd-tls is not running";
  ASSERT_TRUE(TrustTestCa());
  Watchdog watchdog(quit_);
  // The certificate names localhost and 127.0.0.1; asked for as another
  // name it fails the check, and a refusal ends the connection unlogged.
  CProfile profile = Profile(PortOf("vsftpd-tls"), 2, 1, "anonymous", "tarnwick@localhost");
  profile.host = "localhost";
  ASSERT_NE(Connect(profile), nullptr) << Show(log_);
  slot_.Reset();

  TakeLog();
  auto socket = std::make_unique<CFTPSocket>(&quit_, 1);
  ASSERT_TRUE(socket->Create());
  socket->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
  socket->SetTlsOptions(TlsOptions{Encryption::Require, "ftp.wrong.example", "",
                                   [this](const CertificateInfo& c, bool changed) {
                                     return feedback_.TrustCertificate(c, changed);
                                   }});
  ASSERT_TRUE(socket->ConnectToServer("127.0.0.1", static_cast<uint16_t>(PortOf("vsftpd-tls"))));
  EXPECT_FALSE(socket->SecureControl());
  ASSERT_EQ(feedback_.asked.size(), 1u);
  EXPECT_FALSE(feedback_.asked[0].first.verified);
  EXPECT_FALSE(feedback_.asked[0].second);
  const Lines log = TakeLog();
  EXPECT_TRUE(Holds(log, "The server's certificate did not pass the check: hostname mismatch\r\n")) << Show(log);
  EXPECT_TRUE(Holds(log, "Certificate refused\r\n")) << Show(log);
  EXPECT_EQ(CountStarting(log, "PBSZ"), 0u) << Show(log);
}

class SelfSignedCertificateTest : public ::testing::Test, public TlsTestBase {
 protected:
  void SetUp() override {
    tls_ = Env("TARN_FTP_TLS_DIR").value_or("");
    fixture_ = Env("TARN_FTP_FIXTURE").value_or("");
    if (tls_.empty() || fixture_.empty() || !fs::exists(tls_ + "/selfsigned2.pem")) GTEST_SKIP() << kHowToRun;
    if (!test::PyftpdProcess::Available()) GTEST_SKIP() << "no pyftpdlib script";
    ASSERT_TRUE(TrustTestCa());
    ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", kReplyTimeoutSeconds));
    port_ = test::ClosedPort();
    ASSERT_GT(port_, 0);
  }
  // Starts the server with `name`.pem and connects until it greets (a
  // guard against a slow start, not a timing check).
  CFTPSocket* ConnectTo(const std::string& name, const CProfile& profile) {
    server_.reset();
    test::PyftpdProcess::Options options;
    options.port = port_;
    options.passivePorts = "40950-40999";
    options.anonRoot = fixture_;
    options.home = scratch_.Path();
    options.tlsCertificate = tls_ + "/" + name + ".pem";
    options.tlsKey = tls_ + "/" + name + ".key";
    server_ = std::make_unique<test::PyftpdProcess>(options);
    if (!server_->Started()) return nullptr;
    for (int i = 0; i < 100; ++i) {
      CFTPSocket* socket = Connect(profile);
      if (socket || CountStarting(log_, "TLS connection") > 0) return socket;
      usleep(50 * 1000);
    }
    return nullptr;
  }

  std::string tls_, fixture_;
  uint16_t port_ = 0;
  test::ScratchFolder scratch_;
  std::unique_ptr<test::PyftpdProcess> server_;
};

// Each way a certificate fails the check reaches the question with its
// reason; refused, the connection ends before USER. A certificate of the
// trusted CA for the host is taken unasked.
TEST_F(SelfSignedCertificateTest, EveryCertificateThatFailsTheCheckIsAskedAboutWithItsReason) {
  Watchdog watchdog(quit_);
  struct Case {
    const char* certificate;
    const char* problem;  // empty: passes
  } cases[] = {
      {"server", ""},
      {"wrongname", "IP address mismatch"},  // asked for as 127.0.0.1
      {"expired", "certificate has expired"},
      {"selfsigned", "self-signed certificate"},
  };
  const CProfile profile = Profile(port_, 2, 1, "anonymous", "tarnwick@localhost");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate);
    feedback_.asked.clear();
    CFTPSocket* socket = ConnectTo(c.certificate, profile);
    if (*c.problem == '\0') {
      EXPECT_NE(socket, nullptr) << Show(log_);
      EXPECT_TRUE(feedback_.asked.empty());
    } else {
      EXPECT_EQ(socket, nullptr);
      ASSERT_EQ(feedback_.asked.size(), 1u) << Show(log_);
      EXPECT_EQ(feedback_.asked[0].first.problem, c.problem);
      EXPECT_TRUE(Holds(log_, std::string("The server's certificate did not pass the check: ") + c.problem + "\r\n"))
          << Show(log_);
      EXPECT_EQ(CountStarting(log_, "USER"), 0u) << Show(log_);
    }
    slot_.Reset();
  }
}

TEST_F(SelfSignedCertificateTest, AskedOnceTrustedByFingerprintAndAChangedOneRefused) {
  Watchdog watchdog(quit_);
  CProfile profile = Profile(port_, 2, 1, "anonymous", "tarnwick@localhost");

  // Asked, trusted: the connection logs on and lists over protected data.
  feedback_.answer = true;
  CFTPSocket* socket = ConnectTo("selfsigned", profile);
  ASSERT_NE(socket, nullptr) << Show(log_);
  ASSERT_EQ(feedback_.asked.size(), 1u);
  const CertificateInfo first = feedback_.asked[0].first;
  EXPECT_FALSE(feedback_.asked[0].second);
  EXPECT_FALSE(first.verified);
  EXPECT_TRUE(IsFingerprint(first.fingerprint)) << first.fingerprint;
  EXPECT_NE(first.subject.find("CN=localhost"), std::string::npos) << first.subject;
  EXPECT_FALSE(first.notAfter.empty());
  EXPECT_EQ(socket->NewlyTrustedFingerprint(), first.fingerprint);
  ASSERT_TRUE(socket->ChangeFolder("/pub"));
  EXPECT_EQ(test::ListAsTheFolderViewDoes(*socket, "/pub/", scratch_ / "list.txt").listed, 1);
  slot_.Reset();

  // Stored with the profile: the same certificate is taken without a question.
  profile.trustedCertificate = first.fingerprint;
  feedback_.asked.clear();
  ASSERT_NE(Connect(profile), nullptr) << Show(log_);
  EXPECT_TRUE(feedback_.asked.empty());
  EXPECT_TRUE(Holds(log_, "It is the certificate trusted for this site\r\n")) << Show(log_);
  slot_.Reset();

  // Another certificate on the same server: asked as changed, refused.
  feedback_.answer = false;
  EXPECT_EQ(ConnectTo("selfsigned2", profile), nullptr);
  ASSERT_EQ(feedback_.asked.size(), 1u) << Show(log_);
  EXPECT_TRUE(feedback_.asked[0].second);
  EXPECT_NE(feedback_.asked[0].first.fingerprint, first.fingerprint);
  EXPECT_TRUE(Holds(log_, "It is not the certificate trusted for this site\r\n")) << Show(log_);
  EXPECT_TRUE(Holds(log_, "Certificate refused\r\n")) << Show(log_);
  EXPECT_EQ(CountStarting(log_, "USER"), 0u) << Show(log_);

  // A background worker cannot ask: its feedback refuses.
  struct WorkerFeedback : SessionFeedback {
    void SetStatusText(const std::string&) override {}
    void Beep(Sound) override {}
  } silent;
  TakeLog();
  RunConnectSequence(profile, quit_, slot_, silent, {});
  EXPECT_EQ(slot_.Get(), nullptr);
  EXPECT_TRUE(Holds(TakeLog(), "Certificate refused\r\n"));
}

}  // namespace
}  // namespace tarn
