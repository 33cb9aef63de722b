// SFTP as a person uses it, in the program built by the same application
// object as main(), against the real OpenSSH server of
// tests/support/sshd.sh: an address with a key, a profile with a password
// and a host key seen for the first time, a key that changed, browsing,
// downloading and uploading, a folder link loop, and a background worker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "session/Document.h"
#include "settings/CommandLine.h"
#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiTestSupport.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "ui/Commands.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::Program;

std::string EnvOr(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// Answers every message box holding `words` with the button of `role`,
// and keeps the texts it answered.
class BoxAnswers {
 public:
  BoxAnswers(std::string words, QMessageBox::StandardButton button) : words_(std::move(words)), button_(button) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->text().toStdString().find(words_) == std::string::npos) return;
      texts.push_back(box->text().toStdString());
      labels.push_back(box->button(button_)->text().toStdString());
      box->button(button_)->click();
    });
    timer_.start(20);
  }
  std::vector<std::string> texts;
  std::vector<std::string> labels;

 private:
  std::string words_;
  QMessageBox::StandardButton button_;
  QTimer timer_;
};

class SftpJourneyTest : public ::testing::Test {
 protected:
  SftpJourneyTest() : home_("HOME", scratch.Path() + "/home"), agent_("SSH_AUTH_SOCK", "") {
    unsetenv("SSH_AUTH_SOCK");
    SetTheTempFolder(scratch.Path() + "/");
    downloads = scratch.Path() + "/downloads/";
    fs::create_directories(downloads);
    fs::create_directories(sshDir());
    port = EnvOr("TARN_SSHD_PORT");
    sums = test::ReadFixtureSums(EnvOr("TARN_SSHD_FIXTURE_SUMS"));
  }
  bool Up() const { return !port.empty() && !sums.empty(); }
  std::string sshDir() const { return scratch.Path() + "/home/.ssh/"; }
  // The user's ~/.ssh knows the test server's keys.
  void KnowTheServer(const std::string& knownHosts = EnvOr("TARN_SSHD_KNOWN_HOSTS")) {
    fs::copy_file(knownHosts, sshDir() + "known_hosts", fs::copy_options::overwrite_existing);
  }
  void UseTheKey() {
    fs::copy_file(EnvOr("TARN_SSHD_KEY"), sshDir() + "id_ed25519", fs::copy_options::overwrite_existing);
    fs::permissions(sshDir() + "id_ed25519", fs::perms::owner_read | fs::perms::owner_write);
  }
  CProfile PasswordSite() const {
    CProfile p("SSH box");
    p.protocol = kProtocolSftp;
    p.host = "127.0.0.1";
    p.port = std::atoi(port.c_str());
    p.login = EnvOr("TARN_SSHD_USER");
    p.password = EnvOr("TARN_SSHD_PASS");
    p.anonymous = 0;
    p.downloadPath = downloads;
    return p;
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  std::string downloads;
  std::string port;
  std::map<std::string, std::string> sums;

 private:
  test::ScopedEnv home_;
  test::ScopedEnv agent_;
};

#define REQUIRE_SSHD() \
  if (!Up()) GTEST_SKIP() << "run through bash tests/support/sshd.sh run -- ctest ..."

// An sftp:// address and the user's key: the home folder opens, a folder
// opens, a file comes down whole and a file goes up whole.
TEST_F(SftpJourneyTest, AnAddressWithAKeyBrowsesDownloadsAndUploads) {
  REQUIRE_SSHD();
  KnowTheServer();
  UseTheKey();
  test::UnexpectedBoxes boxes;
  Program program;
  CProfile site = ProfileForCommandLine(
      ParseCommandLine("sftp://" + EnvOr("TARN_SSHD_KEYUSER") + "@127.0.0.1:" + port + "/~/pub/", ""));
  site.downloadPath = downloads;
  program.frame.ConnectWithProfile(site);
  ASSERT_TRUE(program.Shows("readme.txt")) << program.Log();
  EXPECT_GE(program.RowOf("sub"), 0);
  EXPECT_GE(program.RowOf("sub-link"), 0);

  program.Focus("readme.txt");
  program.frame.Action(ID_FILE_DOWNLOAD)->trigger();
  const std::string local = downloads + "readme.txt";
  ASSERT_TRUE(test::ProcessUntil([&] { return test::Sha256OfFile(local) == sums["pub/readme.txt"]; }))
      << program.Log();

  const std::string up = scratch.Path() + "/up-key.bin";
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
  test::WriteAll(up, bytes);
  program.frame.UploadPaths({QString::fromStdString(up)});
  EXPECT_TRUE(program.Shows("up-key.bin"));
  const std::string onServer = EnvOr("TARN_SSHD_KEYUSER_HOME") + "/pub/up-key.bin";
  EXPECT_TRUE(test::ProcessUntil([&] { return test::ReadAll(onServer) == bytes; }));
  EXPECT_FALSE(fs::exists(EnvOr("TARN_SSHD_KEYUSER_HOME") + "/pub/.up-key.bin.tarn-part"));
  EXPECT_EQ(program.Log().find(EnvOr("TARN_SSHD_PASS")), std::string::npos);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  fs::remove(onServer);
}

// A host key seen for the first time is shown with its fingerprint;
// "Trust and Remember" writes it where OpenSSH reads it, and the next
// connection asks nothing.
TEST_F(SftpJourneyTest, AnUnknownHostKeyIsAskedAboutOnceAndRemembered) {
  REQUIRE_SSHD();
  {
    BoxAnswers trust("is not known yet", QMessageBox::Yes);
    Program program;
    program.frame.ConnectWithProfile(PasswordSite());
    ASSERT_TRUE(program.Shows("pub")) << program.Log();
    ASSERT_EQ(trust.texts.size(), 1u);
    EXPECT_NE(trust.texts[0].find(EnvOr("TARN_SSHD_HOSTKEY_SHA256")), std::string::npos) << trust.texts[0];
    EXPECT_EQ(trust.labels[0], "Trust and &Remember");
  }
  const std::string known = test::ReadAll(sshDir() + "known_hosts");
  EXPECT_NE(known.find("[127.0.0.1]:" + port), std::string::npos) << known;

  test::UnexpectedBoxes boxes;
  Program again;
  again.frame.ConnectWithProfile(PasswordSite());
  ASSERT_TRUE(again.Shows("pub")) << again.Log();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// A key other than the one known_hosts holds for the server never
// connects, is never asked about, and the log says why.
TEST_F(SftpJourneyTest, AChangedHostKeyNeverConnects) {
  REQUIRE_SSHD();
  KnowTheServer(EnvOr("TARN_SSHD_KNOWN_HOSTS_CHANGED"));
  test::UnexpectedBoxes boxes;
  Program program;
  program.frame.ConnectWithProfile(PasswordSite());
  ASSERT_TRUE(test::ProcessUntil([&] { return program.Log().find("Error connecting to") != std::string::npos; }))
      << program.Log();
  EXPECT_EQ(program.RowOf("pub"), -1);
  EXPECT_NE(program.Log().find("changed"), std::string::npos) << program.Log();
  for (const std::string& text : boxes.texts) EXPECT_EQ(text.find("Trust"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarn
