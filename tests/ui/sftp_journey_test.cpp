// SFTP as a person uses it, in the program built by the same application
// object as main(), against the real OpenSSH server of
// tests/support/sshd.sh: an address with a key, a profile with a password
// and a host key seen for the first time, a key that changed, browsing,
// downloading and uploading, a folder link loop, and a background worker;
// folders down and up, resumes both ways, a Cancel and what follows it,
// and the log-on's questions answered in their window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
#include "ui/FrameDocument.h"
#include "ui/LogView.h"
#include "ui/LogonQuestionDialog.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::Program;

using test::EnvOr;

// Answers every message box holding `words` with `button`,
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

// Answers each log-on window with `answer` in its first field, and counts
// the windows it answered.
class LogonAnswers {
 public:
  explicit LogonAnswers(std::string answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<LogonQuestionDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog->objectName() != "logonQuestion" || dialog->Fields().empty()) return;
      ++answered;
      dialog->Fields().front()->setText(QString::fromStdString(answer_));
      dialog->accept();
    });
    timer_.start(20);
  }
  int answered = 0;

 private:
  std::string answer_;
  QTimer timer_;
};

// An ssh-agent of the test's own on `socket`, holding `key`; ended with
// the object.
class Agent {
 public:
  Agent(const std::string& socket, const std::string& key) {
    // In the foreground (-D), so that it is our child; its greeting goes
    // nowhere.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"ssh-agent", "-D", "-a", socket.c_str(), nullptr};
    if (posix_spawnp(&pid_, "ssh-agent", &quiet, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
    // Up when its socket is there; a hang guard, not a timing check.
    for (int i = 0; i < 200 && pid_ > 0 && !fs::exists(socket); ++i) usleep(25 * 1000);
    const std::string add = "SSH_AUTH_SOCK='" + socket + "' ssh-add -q '" + key + "' </dev/null";
    holdsKey_ = fs::exists(socket) && std::system(add.c_str()) == 0;
  }
  ~Agent() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool HoldsKey() const { return holdsKey_; }

 private:
  pid_t pid_ = -1;
  bool holdsKey_ = false;
};

// The regular files under `folder`, as paths relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  return files;
}

// Writes a file into an account's home on the server's disk, owned by the
// account as if it had uploaded it.
void WriteAsAccount(const std::string& path, const std::string& bytes, const std::string& account) {
  test::WriteAll(path, bytes);
  if (const passwd* user = getpwnam(account.c_str())) (void)chown(path.c_str(), user->pw_uid, user->pw_gid);
}

std::string Pattern(size_t size, int step) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * step + i / 977);
  return bytes;
}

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
  // The password account's home on the server's disk, ending in "/".
  static std::string Home() { return EnvOr("TARN_SSHD_HOME") + "/"; }
  // A name no other test program uses in the shared incoming folder.
  static std::string Unique(const std::string& name) { return std::to_string(getpid()) + "-" + name; }
  // Connects with the password site, showing `folder` ("/~/pub/"), and
  // waits for the name `shows` in it (or only for the listing).
  bool ConnectTo(Program& program, const std::string& folder, const std::string& shows = {}) {
    CProfile site = PasswordSite();
    site.initialPath = folder;
    program.frame.ConnectWithProfile(site);
    if (!shows.empty()) return program.Shows(shows);
    return test::ProcessUntil([&] { return !program.List().IsBusy() && program.List().ShownFolder(); });
  }
  void Download(Program& program, const std::string& name) {
    program.Focus(name);
    program.frame.Action(ID_FILE_DOWNLOAD)->trigger();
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

// Download of a folder: every file of the tree arrives whole, a link to a
// file comes as a copy of it, and links to folders never lead round in a
// circle: the folder "loop" holds only "self -> ..", which is left out.
TEST_F(SftpJourneyTest, AFolderDownloadTakesTheTreeAndNeverFollowsALinkInACircle) {
  REQUIRE_SSHD();
  KnowTheServer();
  test::UnexpectedBoxes boxes;
  Program program;
  ASSERT_TRUE(ConnectTo(program, "/~/", "pub")) << program.Log();
  Download(program, "pub");
  for (const auto& [path, sum] : sums)
    EXPECT_TRUE(test::ProcessUntil([&] { return test::Sha256OfFile(downloads + path) == sum; }))
        << path << "\n" << program.Log();
  EXPECT_EQ(test::Sha256OfFile(downloads + "pub/readme-link.txt"), sums["pub/readme.txt"]);
  EXPECT_TRUE(fs::is_directory(downloads + "pub/empty"));
  // The tree's four files, the file link's copy, and at most one copy of
  // "sub" through "sub-link".
  EXPECT_LE(FilesUnder(downloads + "pub").size(), sums.size() + 2);

  Download(program, "loop");
  ASSERT_TRUE(test::ProcessUntil([&] {
    return program.Log().find("Left out the folder link " + Home() + "loop/self") != std::string::npos;
  })) << program.Log();
  EXPECT_TRUE(test::ProcessUntil([&] { return !program.doc.IsConnectionBusy(); }));
  EXPECT_TRUE(fs::is_directory(downloads + "loop"));
  EXPECT_FALSE(fs::exists(downloads + "loop/self"));
  EXPECT_TRUE(FilesUnder(downloads + "loop").empty());
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// Upload Folder: the folder dialog, then the tree with its folders made;
// every file arrives whole, the large one through a worker, and no part
// file is left behind.
TEST_F(SftpJourneyTest, UploadFolderPutsTheWholeTreeOnTheServer) {
  REQUIRE_SSHD();
  KnowTheServer();
  const std::string tree = Unique("tree");
  const fs::path local = fs::path(scratch.Path()) / "up" / tree;
  const std::map<std::string, std::string> files = {{"one.txt", "first file\n"},
                                                    {"two.bin", std::string(3000, 'x')},
                                                    {"inner/leaf.txt", "leaf\n"},
                                                    {"inner/deeper/large.bin", Pattern(300000, 13)}};
  for (const auto& [path, bytes] : files) {
    fs::create_directories((local / path).parent_path());
    test::WriteAll((local / path).string(), bytes);
  }
  const std::string onServer = Home() + "incoming/" + tree + "/";
  test::UnexpectedBoxes boxes;
  Program program;
  ASSERT_TRUE(ConnectTo(program, "/~/incoming/")) << program.Log();
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(local.string()));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ASSERT_TRUE(program.frame.Action(ID_FILE_UPLOAD_FOLDER)->isEnabled());
  program.frame.Action(ID_FILE_UPLOAD_FOLDER)->trigger();
  EXPECT_TRUE(program.Shows(tree)) << program.Log();
  for (const auto& [path, bytes] : files)
    EXPECT_TRUE(test::ProcessUntil([&] { return test::ReadAll(onServer + path) == bytes; })) << path;
  EXPECT_TRUE(test::ProcessUntil([&] { return !program.doc.IsConnectionBusy(); }));
  std::vector<std::string> there = FilesUnder(onServer);
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<std::string>{"inner/deeper/large.bin", "inner/leaf.txt", "one.txt", "two.bin"}));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  fs::remove_all(onServer);
}

// A file above the background threshold goes to a worker, is listed in the
// Transfer Manager and arrives whole.
TEST_F(SftpJourneyTest, ALargeDownloadRunsOnAWorkerAndShowsInTheTransferManager) {
  REQUIRE_SSHD();
  KnowTheServer();
  WriteProfileInt(kSettingsSection, "BGTransThreshold", 100);
  test::UnexpectedBoxes boxes;
  Program program;
  ASSERT_TRUE(ConnectTo(program, "/~/pub/", "data-1m.bin")) << program.Log();
  Download(program, "data-1m.bin");
  const std::string local = downloads + "data-1m.bin";
  CTransferItem* item = program.Background(local);
  ASSERT_NE(item, nullptr) << "1 MiB is above the background threshold of 100 KB";
  program.frame.Action(ID_WINDOW_TRANSFER_MANAGER)->trigger();
  ASSERT_NE(program.frame.TransferManager(), nullptr);
  EXPECT_TRUE(test::ProcessUntil([&] { return program.ManagerRowOf(item) >= 0; }));
  ASSERT_TRUE(test::ProcessUntil([&] {
    return item->State() != TransferState::Pending && item->State() != TransferState::Active;
  }));
  EXPECT_EQ(item->State(), TransferState::Complete) << program.Log();
  EXPECT_EQ(test::Sha256OfFile(local), sums["pub/data-1m.bin"]);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// A local file holding the first half of the server's is completed by the
// download, appended to where it is, once the user says to resume.
TEST_F(SftpJourneyTest, ADownloadResumesAHalfLocalFile) {
  REQUIRE_SSHD();
  KnowTheServer();
  const std::string local = downloads + "data-1m.bin";
  const std::string whole = test::ReadAll(EnvOr("TARN_SSHD_FIXTURE") + "/pub/data-1m.bin");
  ASSERT_EQ(whole.size(), 1048576u);
  test::WriteAll(local, whole.substr(0, whole.size() / 2));
  struct stat before {};
  ASSERT_EQ(stat(local.c_str(), &before), 0);
  BoxAnswers resume("resume the transfer", QMessageBox::Yes);
  Program program;
  ASSERT_TRUE(ConnectTo(program, "/~/pub/", "data-1m.bin")) << program.Log();
  Download(program, "data-1m.bin");
  ASSERT_TRUE(test::ProcessUntil([&] { return resume.texts.size() == 1; }));
  CTransferItem* item = program.Background(local);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(test::ProcessUntil([&] {
    return item->State() != TransferState::Pending && item->State() != TransferState::Active;
  }));
  EXPECT_EQ(item->State(), TransferState::Complete) << program.Log();
  EXPECT_EQ(item->StartOffset(), whole.size() / 2);
  EXPECT_EQ(test::Sha256OfFile(local), sums["pub/data-1m.bin"]);
  struct stat after {};
  ASSERT_EQ(stat(local.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "appended to, not replaced";
}

// An upload whose part file on the server already holds the first half
// goes on from there, and the part takes the file's name once whole.
TEST_F(SftpJourneyTest, AnUploadGoesOnFromThePartAnEarlierOneLeft) {
  REQUIRE_SSHD();
  KnowTheServer();
  const std::string name = Unique("resumed.bin");
  const std::string bytes = Pattern(300000, 7);
  const std::string local = scratch.Path() + "/" + name;
  test::WriteAll(local, bytes);
  const std::string onServer = Home() + "incoming/" + name;
  const std::string part = Home() + "incoming/." + name + ".tarn-part";
  WriteAsAccount(part, bytes.substr(0, 150000), EnvOr("TARN_SSHD_USER"));
  test::UnexpectedBoxes boxes;
  Program program;
  ASSERT_TRUE(ConnectTo(program, "/~/incoming/")) << program.Log();
  program.frame.UploadPaths({QString::fromStdString(local)});
  EXPECT_TRUE(test::ProcessUntil([&] { return test::ReadAll(onServer) == bytes; })) << program.Log();
  EXPECT_NE(program.Log().find(name + ": going on from byte 150000"), std::string::npos) << program.Log();
  EXPECT_TRUE(test::ProcessUntil([&] { return !fs::exists(part); }));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  fs::remove(onServer);
  fs::remove(part);
}

// Cancel during a download ends it; the next command connects anew and
// works, and the local file is what the download left to resume: a prefix
// of the server's file, which the next download completes.
TEST_F(SftpJourneyTest, CancelEndsADownloadAndTheNextCommandConnectsAnew) {
  REQUIRE_SSHD();
  KnowTheServer();
  // In the foreground, where the session's Cancel reaches it.
  WriteProfileInt(kSettingsSection, "BGTransThreshold", 1000000);
  const std::string name = Unique("large.bin");
  const std::string onServer = Home() + "incoming/" + name;
  const std::string bytes = Pattern(64u << 20, 11);
  WriteAsAccount(onServer, bytes, EnvOr("TARN_SSHD_USER"));
  const std::string local = downloads + name;
  Program program;
  ASSERT_TRUE(ConnectTo(program, "/~/incoming/", name)) << program.Log();
  Download(program, name);
  ASSERT_TRUE(test::ProcessUntil([&] {
    std::error_code error;
    return program.doc.Session()->busy.load() == 1 && fs::file_size(local, error) > 0 && !error;
  })) << program.Log();
  program.frame.Action(ID_TOOLS_CANCEL)->trigger();
  ASSERT_TRUE(test::ProcessUntil([&] { return program.doc.Session()->busy.load() == 0; }));
  std::string left = test::ReadAll(local);
  EXPECT_LT(left.size(), bytes.size()) << "the download was cancelled";
  EXPECT_EQ(left, bytes.substr(0, left.size()));
  for (const std::string& file : FilesUnder(downloads)) EXPECT_EQ(file.find(".part"), std::string::npos) << file;

  const auto connects = [&] {
    size_t count = 0;
    const std::string log = program.Log();
    for (size_t at = log.find("Connecting to"); at != std::string::npos; at = log.find("Connecting to", at + 1))
      ++count;
    return count;
  };
  const size_t before = connects();
  program.app.Document().OpenFolder("/~/pub/");
  ASSERT_TRUE(program.Shows("readme.txt")) << program.Log();
  EXPECT_GT(connects(), before) << program.Log();

  BoxAnswers resume("resume the transfer", QMessageBox::Yes);
  program.app.Document().OpenFolder("/~/incoming/");
  ASSERT_TRUE(program.Shows(name)) << program.Log();
  Download(program, name);
  EXPECT_TRUE(test::ProcessUntil([&] { return test::Sha256OfFile(local) == test::Sha256Hex(bytes); }))
      << program.Log();
  EXPECT_EQ(resume.texts.size(), left.empty() ? 0u : 1u);
  fs::remove(onServer);
}

// A saved SFTP profile without a password, opened by name: the server's
// log-on asks, in the log-on window, and the answer logs on; by password
// and by keyboard-interactive through PAM alike.
TEST_F(SftpJourneyTest, ASavedProfileAsksForThePasswordInTheLogonWindow) {
  REQUIRE_SSHD();
  KnowTheServer();
  const struct {
    std::string login, password;
  } accounts[] = {{EnvOr("TARN_SSHD_USER"), EnvOr("TARN_SSHD_PASS")},
                  {EnvOr("TARN_SSHD_KBDUSER"), EnvOr("TARN_SSHD_KBDUSER_PASS")}};
  for (const auto& account : accounts) {
    SCOPED_TRACE(account.login);
    CProfile saved = PasswordSite();
    saved.name = "Saved " + account.login;
    saved.login = account.login;
    saved.password.clear();
    saved.Write();
    LogonAnswers answers(account.password);
    test::UnexpectedBoxes boxes;
    Program program;
    program.frame.ConnectProfileByName(saved.name);
    ASSERT_TRUE(program.Shows("pub")) << program.Log();
    EXPECT_GE(program.RowOf("incoming"), 0);
    EXPECT_EQ(answers.answered, 1);
    EXPECT_EQ(program.Log().find(account.password), std::string::npos);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  }
}

// The user's key in an agent, none in ~/.ssh: the agent's key logs on.
TEST_F(SftpJourneyTest, AKeyInTheAgentLogsOn) {
  REQUIRE_SSHD();
  KnowTheServer();
  const std::string key = scratch.Path() + "/agent-key";
  fs::copy_file(EnvOr("TARN_SSHD_KEY"), key);
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  const std::string socket = scratch.Path() + "/agent.sock";
  Agent agent(socket, key);
  ASSERT_TRUE(agent.HoldsKey());
  test::ScopedEnv agentSocket("SSH_AUTH_SOCK", socket);
  test::UnexpectedBoxes boxes;
  Program program;
  CProfile site = PasswordSite();
  site.login = EnvOr("TARN_SSHD_KEYUSER");
  site.password.clear();
  program.frame.ConnectWithProfile(site);
  ASSERT_TRUE(program.Shows("pub")) << program.Log();
  EXPECT_FALSE(fs::exists(sshDir() + "id_ed25519"));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

}  // namespace
}  // namespace tarn
