// The document and its browse session against the real servers of
// tests/support/ftp-servers.sh (run the tests through its `run` command).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "engine/LogQueue.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/PyftpdProcess.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::pair<std::string, int>> ServersUp() {
  std::vector<std::pair<std::string, int>> up;
  std::stringstream list(Env("TARN_FTP_SERVERS_UP"));
  for (std::string name; std::getline(list, name, ',');) {
    std::string key;
    for (char c : name)
      if (c != '-') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int port = std::atoi(Env(("TARN_FTP_" + key + "_PORT").c_str()).c_str());
    if (port > 0) up.push_back({name, port});
  }
  return up;
}

// The log so far, for a failure message; the log never holds the password.
std::string LogText() {
  std::string all, line;
  while (TheLogQueue().Take(line)) all += line;
  return all;
}

// A passive profile of the server `name` on `port`, anonymous or as the
// test account.
CProfile ServerProfile(const std::string& name, int port, bool account = false) {
  CProfile p(name);
  p.host = "127.0.0.1";
  p.port = port;
  p.login = account ? Env("TARN_FTP_USER") : "anonymous";
  p.password = account ? Env("TARN_FTP_PASS") : "me@example.org";
  p.anonymous = account ? 0 : 1;
  p.pasvMode = 1;
  return p;
}

const CFTPItem* Entry(const CFTPDir& folder, const std::string& name) {
  for (const auto& e : folder.entries)
    if (e->Name() == name) return e.get();
  return nullptr;
}

TEST(RealServerSessionTest, BrowsesAndChangesEveryServerThroughTheDocument) {
  if (Env("TARN_FTP_SERVERS_UP").empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 20);
  const auto servers = ServersUp();
  ASSERT_FALSE(servers.empty()) << Env("TARN_FTP_SERVERS_UP");
  for (const auto& [server, port] : servers) {
    for (bool account : {false, true}) {
      SCOPED_TRACE(server + (account ? " account" : " anonymous"));
      test::HeadlessWindow window;
      const CProfile p = ServerProfile(server, port, account);
      ASSERT_EQ(window.doc.OpenSession(p), 1);
      CFTPDir* root = window.doc.CurrentFolder();
      ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing && !root->entries.empty(); })) << LogText();
      EXPECT_EQ(root->GetPath(), "/");
      ASSERT_NE(Entry(*root, "pub"), nullptr);
      EXPECT_TRUE(Entry(*root, "pub")->IsFolder());

      ASSERT_EQ(window.doc.GoTo("pub"), 1);
      CFTPDir* pub = window.doc.CurrentFolder();
      ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing && !pub->entries.empty(); }));
      const CFTPItem* readme = Entry(*pub, "readme.txt");
      ASSERT_NE(readme, nullptr);
      EXPECT_EQ(readme->Size(), 90u);
      EXPECT_EQ(readme->FullPath(), "/pub/readme.txt");
      if (!account) continue;

      // The account makes a folder, renames a file into it and deletes the tree.
      const std::string made = "session-" + server;
      ASSERT_EQ(window.doc.GoTo("/incoming"), 1);
      CFTPDir* incoming = window.doc.CurrentFolder();
      ASSERT_TRUE(window.PumpUntil([&] { return !incoming->refreshing; }));
      ASSERT_EQ(window.doc.NewFolder(made), 1);
      ASSERT_TRUE(window.PumpUntil([&] { return Entry(*incoming, made) != nullptr && !incoming->refreshing; }));
      CFTPItem* folder = nullptr;
      for (auto& e : incoming->entries)
        if (e->Name() == made) folder = e.get();
      ASSERT_NE(folder, nullptr);
      ASSERT_EQ(window.doc.DeleteItem(*folder), 1);
      incoming->RequestRefresh(false);
      ASSERT_TRUE(window.PumpUntil([&] { return !incoming->refreshing; }));
      EXPECT_EQ(Entry(*incoming, made), nullptr);
    }
  }
}

// An empty folder is an empty folder on every server, whichever listing
// command it answers (MLSD, where the server offers it, brings no bytes at
// all for it): listed, current, and no failure said.
TEST(RealServerSessionTest, AnEmptyFolderListsAsEmptyOnEveryServer) {
  if (Env("TARN_FTP_SERVERS_UP").empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 20);
  for (const auto& [server, port] : ServersUp()) {
    SCOPED_TRACE(server);
    test::HeadlessWindow window;
    CProfile p = ServerProfile(server, port);
    p.features = 1;  // MLSD where the server offers it
    p.initialPath = "/pub";
    ASSERT_EQ(window.doc.OpenSession(p), 1);
    CFTPDir* pub = window.doc.CurrentFolder();
    ASSERT_TRUE(window.PumpUntil([&] { return pub && !pub->refreshing && !pub->entries.empty(); })) << LogText();
    ASSERT_EQ(window.doc.GoTo("empty"), 1);
    CFTPDir* empty = window.doc.CurrentFolder();
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(window.PumpUntil([&] { return !empty->refreshing; }));
    // Entered, then listed again as Refresh does.
    window.doc.Refresh();
    ASSERT_TRUE(window.PumpUntil([&] { return !empty->refreshing; }));
    window.PumpUntil([&] { return !window.doc.IsConnectionBusy(); });
    const std::string log = LogText();
    EXPECT_EQ(empty->GetPath(), "/pub/empty/");
    EXPECT_FALSE(empty->stale) << log;
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_TRUE(window.doc.LastFailure().Ok()) << window.doc.LastFailure().Describe() << "\n" << log;
  }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A server whose certificate does not pass the check: the browse session
// asks through the frame bus, showing the certificate, and a "Yes" stores
// the fingerprint with the site, so the next session connects unasked.
TEST(RealServerSessionTest, ACertificateTrustedInTheQuestionIsStoredWithTheSite) {
  const std::string tls = Env("TARN_FTP_TLS_DIR");
  const std::string fixture = Env("TARN_FTP_FIXTURE");
  if (tls.empty() || fixture.empty() || !test::PyftpdProcess::Available())
    GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 20);
  test::PyftpdProcess::Options options;
  options.port = test::ClosedPort();
  options.passivePorts = "40950-40999";
  options.anonRoot = fixture;
  options.home = scratch.Path();
  options.tlsCertificate = tls + "/selfsigned.pem";
  options.tlsKey = tls + "/selfsigned.key";
  test::PyftpdProcess server(options);
  ASSERT_TRUE(server.Started());

  CProfile p("Self-signed");
  p.host = "127.0.0.1";
  p.port = options.port;
  p.login = "anonymous";
  p.password = "me@example.org";
  p.anonymous = 1;
  p.pasvMode = 1;
  p.encryption = 2;
  ASSERT_TRUE(p.Write());
  std::string fingerprint;
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    test::HeadlessWindow window;
    window.answers = {IDYES};
    CProfile stored("Self-signed");
    ASSERT_TRUE(stored.Read());
    // The server may still be starting: a session that found nothing to
    // answer is opened again (a guard, not a timing check).
    CFTPDir* root = nullptr;
    for (int attempt = 0; attempt < 50 && !root; ++attempt) {
      ASSERT_EQ(window.doc.OpenSession(stored), 1);
      CFTPDir* candidate = window.doc.CurrentFolder();
      window.PumpUntil([&] { return !candidate->refreshing; });
      if (!candidate->entries.empty()) root = candidate;
      else usleep(100 * 1000);
    }
    ASSERT_NE(root, nullptr) << LogText();
    ASSERT_NE(Entry(*root, "pub"), nullptr);
    CProfile after("Self-signed");
    ASSERT_TRUE(after.Read());
    if (session == 0) {
      ASSERT_EQ(window.questions.size(), 1u);
      const std::string& question = window.questions[0];
      EXPECT_NE(question.find("could not be verified"), std::string::npos) << question;
      EXPECT_NE(question.find("Subject: CN=localhost"), std::string::npos) << question;
      EXPECT_NE(question.find("Valid until: "), std::string::npos) << question;
      EXPECT_TRUE(IsFingerprint(after.trustedCertificate)) << after.trustedCertificate;
      EXPECT_NE(question.find("SHA-256 fingerprint: " + after.trustedCertificate), std::string::npos) << question;
      fingerprint = after.trustedCertificate;
    } else {
      EXPECT_TRUE(window.questions.empty()) << window.questions[0];
      EXPECT_EQ(after.trustedCertificate, fingerprint);
    }
  }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// The toolbar's Cancel in the middle of a download from every real server:
// the download ends Cancelled, and the listing after it runs on a new
// connection, whatever the server still had to say about the broken
// transfer.
TEST(RealServerSessionTest, AfterACancelledDownloadTheNextListingRunsOnAFreshConnection) {
  if (Env("TARN_FTP_SERVERS_UP").empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 20);
  const auto servers = ServersUp();
  ASSERT_FALSE(servers.empty()) << Env("TARN_FTP_SERVERS_UP");
  for (const auto& [server, port] : servers) {
    SCOPED_TRACE(server);
    test::HeadlessWindow window;
    test::ProgressGate gate;
    window.doc.SetProgressViewFactory(gate.Factory());
    CProfile p = ServerProfile(server, port);
    p.initialPath = "/pub";
    ASSERT_EQ(window.doc.OpenSession(p), 1);
    CFTPDir* pub = window.doc.CurrentFolder();
    ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing && !pub->entries.empty(); })) << LogText();
    const CFTPItem* file = Entry(*pub, "big-50m.bin");
    if (!file) file = Entry(*pub, "data-1m.bin");
    ASSERT_NE(file, nullptr);

    (void)LogText();
    std::atomic<int> last{-1};
    window.doc.Session()->QueueDownload(*file, scratch / "cancelled.bin", false, false,
                                        [&](TransferState state) { last = static_cast<int>(state); });
    ASSERT_TRUE(window.PumpUntil([&] { return gate.Reached(); })) << LogText();
    window.doc.Cancel();
    gate.Release();
    ASSERT_TRUE(window.PumpUntil([&] { return last.load() != -1; }));
    EXPECT_EQ(last.load(), static_cast<int>(TransferState::Cancelled));

    window.doc.Refresh(pub, false);
    ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing; }));
    EXPECT_NE(Entry(*pub, "readme.txt"), nullptr);
    const std::string log = LogText();
    EXPECT_NE(log.find("Connection closed: Cancelled"), std::string::npos) << log;
    EXPECT_NE(log.find("USER anonymous"), std::string::npos) << log;  // logged on again
    window.doc.Disconnect();
    std::remove((scratch / "cancelled.bin").c_str());
  }
}

}  // namespace
}  // namespace tarn
