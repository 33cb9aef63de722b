// The program as a person uses it, built by the same application object as
// main(): large transfers go to the background while the user browses on,
// uploads show up in the list, and closing the window during a transfer
// always ends the run. Against real servers: the script's four, and a
// pyftpdlib of the test's own that sends slowly, so a transfer is still
// running while the user acts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/CommandLine.h"
#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "model/FTPItem.h"
#include "session/Document.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/PyftpdProcess.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/UiTestSupport.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferWorkers.h"
#include "ui/Commands.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"
#include "ui/FrameDocument.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"
#include "ui/TransferManager.h"
#include "ui/TransferProgressWindow.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::Program;

using test::EnvOr;

// A pyftpdlib of the test's own over the fixture tree, sending downloads
// at 256 KiB a second: the 1 MiB fixture file takes about four seconds.
class SlowServer {
 public:
  SlowServer() {
    options_.port = test::ClosedPort();
    options_.passivePorts = "40400-40449";
    options_.anonRoot = EnvOr("TARN_FTP_FIXTURE");
    options_.home = scratch_.Path();
    options_.sendLimit = 256 * 1024;
    if (options_.anonRoot.empty() || !test::PyftpdProcess::Available()) return;
    process_ = std::make_unique<test::PyftpdProcess>(options_);
    // Up when it takes a connection; a hang guard, not a timing check.
    for (int i = 0; i < 200 && process_->Started() && !up_; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(options_.port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      up_ = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (!up_) usleep(50 * 1000);
    }
  }
  bool Up() const { return up_; }
  CProfile Site(const std::string& downloads) const {
    CProfile p("Slow pyftpdlib");
    p.host = "127.0.0.1";
    p.port = options_.port;
    p.login = "anonymous";
    p.password = "me@example.org";
    p.anonymous = 1;
    p.pasvMode = 1;
    p.initialPath = "/pub/";
    p.downloadPath = downloads;
    return p;
  }

 private:
  test::ScratchFolder scratch_;
  test::PyftpdProcess::Options options_;
  std::unique_ptr<test::PyftpdProcess> process_;
  bool up_ = false;
};

CTransferProgressDlg* VisibleProgressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* progress = qobject_cast<CTransferProgressDlg*>(w); progress && progress->isVisible()) return progress;
  return nullptr;
}

// Answers the next message box whose text holds `words` with `button`.
void AnswerNextBox(const std::string& words, QMessageBox::StandardButton button, std::string* seen) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->text().toStdString().find(words) == std::string::npos) return;
    *seen = box->text().toStdString();
    timer->deleteLater();
    box->button(button)->click();
  });
  timer->start(20);
}

class ProgramJourneyTest : public ::testing::Test {
 protected:
  ProgramJourneyTest() {
    SetTheTempFolder(scratch.Path() + "/");
    downloads = scratch.Path() + "/downloads/";
    fs::create_directories(downloads);
    sums = test::ReadFixtureSums(EnvOr("TARN_FTP_ROOT") + "/run/fixture.sha256");
  }
  bool SlowServerUp() const { return slow.Up() && !sums.empty(); }
  // Connects to the slow server and downloads its 1 MiB file afresh with
  // the Download command; false when the file never showed.
  bool StartSlowDownload(Program& program) {
    fs::remove(downloads + "data-1m.bin");
    program.frame.ConnectWithProfile(slow.Site(downloads));
    if (!program.Shows("data-1m.bin")) return false;
    program.Focus("data-1m.bin");
    program.frame.Action(ID_FILE_DOWNLOAD)->trigger();
    return true;
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  std::string downloads;
  std::map<std::string, std::string> sums;
  SlowServer slow;
};

TEST_F(ProgramJourneyTest, ALargeDownloadRunsInTheBackgroundWhileTheUserBrowsesOn) {
  if (!SlowServerUp()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::UnexpectedBoxes boxes;
  Program program;
  ASSERT_TRUE(StartSlowDownload(program));
  const std::string local = downloads + "data-1m.bin";
  CTransferItem* item = program.Background(local);
  ASSERT_NE(item, nullptr) << "1 MiB is above the background threshold";
  program.frame.Action(ID_WINDOW_TRANSFER_MANAGER)->trigger();
  CTransferManagerDlg* manager = program.frame.TransferManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(test::ProcessUntil([&] { return item->State() == TransferState::Active; }));
  EXPECT_TRUE(test::ProcessUntil([&] {
    const int row = program.ManagerRowOf(item);
    return row >= 0 && manager->Model().data(manager->Model().index(row, 4), Qt::DisplayRole).toString() == "Active";
  })) << "the Transfer Manager lists the running download";

  // The worker's progress window opens over the middle of the main window,
  // as a window of it, so a click on the main window does not bury it.
  CTransferProgressDlg* progress = nullptr;
  ASSERT_TRUE(test::ProcessUntil([&] { return (progress = VisibleProgressWindow()) != nullptr; }));
  EXPECT_EQ(progress->parentWidget(), &program.frame);
  EXPECT_LE((progress->frameGeometry().center() - program.frame.frameGeometry().center()).manhattanLength(), 4);

  // The browse session is free: another folder lists while the file comes.
  program.app.Document().OpenFolder("/pub/sub/");
  ASSERT_TRUE(program.Shows("nested.bin"));
  EXPECT_EQ(item->State(), TransferState::Active) << "the folder was listed behind the download";

  ASSERT_TRUE(test::ProcessUntil([&] { return item->State() != TransferState::Active; }));
  EXPECT_EQ(item->State(), TransferState::Complete);
  EXPECT_EQ(test::Sha256OfFile(local), sums["pub/data-1m.bin"]);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// Every real server: two small files go through the browse session, a
// large one to a worker, a folder through Upload Folder; the list shows
// them all without a Refresh.
TEST(ProgramJourneyRealServerTest, UploadsShowInTheListWithoutARefresh) {
  const std::string servers = EnvOr("TARN_FTP_SERVERS_UP");
  const std::string home = EnvOr("TARN_FTP_HOME");
  if (servers.empty() || home.empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  for (const std::string& server : test::SplitList(servers)) {
    SCOPED_TRACE(server);
    const std::string tag = test::TestNameOf(server);
    const fs::path local = fs::path(scratch.Path()) / ("up-" + tag);
    fs::create_directories(local / ("tree-" + tag) / "inner");
    const std::string small1 = "one-" + tag + ".txt", small2 = "two-" + tag + ".bin", large = "large-" + tag + ".bin";
    test::WriteAll((local / small1).string(), "first file\n");
    test::WriteAll((local / small2).string(), std::string(3000, 'x'));
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 997);
    test::WriteAll((local / large).string(), big);
    test::WriteAll((local / ("tree-" + tag) / "inner" / "leaf.txt").string(), "leaf\n");

    test::UnexpectedBoxes boxes;
    Program program;
    CProfile p(server);
    p.host = "127.0.0.1";
    p.port = std::atoi(EnvOr(("TARN_FTP_" + test::EnvKeyOf(server) + "_PORT").c_str(), "0").c_str());
    p.login = EnvOr("TARN_FTP_USER");
    p.password = EnvOr("TARN_FTP_PASS");
    p.pasvMode = 1;
    p.initialPath = "/incoming/";
    program.frame.ConnectWithProfile(p);
    ASSERT_TRUE(test::ProcessUntil([&] { return !program.List().IsBusy() && program.List().ShownFolder(); }));

    program.frame.UploadPaths({QString::fromStdString((local / small1).string()),
                               QString::fromStdString((local / small2).string()),
                               QString::fromStdString((local / large).string())});
    ASSERT_NE(program.Background((local / large).string()), nullptr) << "300 KB goes to a worker";
    EXPECT_TRUE(program.Shows(small1));
    EXPECT_TRUE(program.Shows(small2));
    EXPECT_TRUE(program.Shows(large)) << "the refresh marker lists the folder after the worker's upload";
    EXPECT_EQ(test::ReadAll(home + "/incoming/" + large), big);

    // Upload Folder: the folder dialog, then the tree with its MKDs.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // Nothing selected inside: the folder shown is the one chosen.
      dialog->setDirectory(QString::fromStdString((local / ("tree-" + tag)).string()));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    ASSERT_TRUE(program.frame.Action(ID_FILE_UPLOAD_FOLDER)->isEnabled());
    program.frame.Action(ID_FILE_UPLOAD_FOLDER)->trigger();
    EXPECT_TRUE(program.Shows("tree-" + tag));
    // Text goes with CR LF, which vsftpd stores as it comes and the others
    // turn back into LF.
    const std::string leaf = server == "vsftpd" ? "leaf\r\n" : "leaf\n";
    EXPECT_TRUE(test::ProcessUntil(
        [&] { return test::ReadAll(home + "/incoming/tree-" + tag + "/inner/leaf.txt") == leaf; }));
    EXPECT_EQ(test::ReadAll(home + "/incoming/" + small1), server == "vsftpd" ? "first file\r\n" : "first file\n");
    EXPECT_TRUE(test::ProcessUntil([&] { return !program.doc.IsConnectionBusy(); }));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    for (const std::string& name : {small1, small2, large, "tree-" + tag}) fs::remove_all(home + "/incoming/" + name);
  }
}

// Closing the window while a foreground transfer runs: the question, and
// what each answer does; a question whose transfer ends goes by itself.
TEST_F(ProgramJourneyTest, ClosingDuringAForegroundDownloadAsksAndAlwaysEndsTheRun) {
  if (!SlowServerUp()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  // Everything in the foreground, with its progress window.
  WriteProfileInt(kSettingsSection, "BGTransThreshold", 100000);
  enum class Close { WindowNoThenYes, ExitYes, WindowUnanswered };
  for (Close how : {Close::WindowNoThenYes, Close::ExitYes, Close::WindowUnanswered}) {
    SCOPED_TRACE(static_cast<int>(how));
    Program program;
    ASSERT_TRUE(StartSlowDownload(program));
    ASSERT_TRUE(test::ProcessUntil([&] { return program.doc.Session()->busy.load() == 1; }));

    std::string asked;
    const std::string question = "A file transfer is currently active.";
    auto closeWindow = [&] {
      if (how == Close::ExitYes)
        program.frame.Action(ID_APP_EXIT)->trigger();
      else
        program.frame.close();
    };
    if (how == Close::WindowNoThenYes) {
      AnswerNextBox(question, QMessageBox::No, &asked);
      closeWindow();
      EXPECT_EQ(asked, question + "  Do you want to cancel the transfer?");
      EXPECT_TRUE(program.frame.isVisible());
      EXPECT_EQ(program.finished, 0);
      EXPECT_EQ(program.doc.Session()->busy.load(), 1) << "No keeps the transfer";
      asked.clear();
    }
    if (how != Close::WindowUnanswered) {
      AnswerNextBox(question, QMessageBox::Yes, &asked);
      closeWindow();
      EXPECT_FALSE(asked.empty());
      EXPECT_LT(fs::file_size(downloads + "data-1m.bin"), 1048576u) << "Yes cancelled the transfer";
    } else {
      // Nobody answers: the box closes itself when the transfer ends, and
      // the close goes on with nothing left to cancel.
      bool sawBox = false;
      QTimer::singleShot(200, [&] {
        sawBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      });
      closeWindow();
      EXPECT_TRUE(sawBox);
      EXPECT_EQ(test::Sha256OfFile(downloads + "data-1m.bin"), sums["pub/data-1m.bin"]);
    }
    EXPECT_TRUE(test::ProcessUntil([&] { return program.finished == 1; }));
    EXPECT_TRUE(program.frame.Closed());
    EXPECT_TRUE(program.app.ShutDown());
    EXPECT_FALSE(program.doc.HasSession());
  }
}

// Closing while a worker downloads hides the window and shows the Transfer
// Manager; the run ends when the worker is done, or at once when the user
// cancels it in its progress window.
TEST_F(ProgramJourneyTest, ClosingDuringABackgroundDownloadEndsTheRunWhenTheWorkerIsDone) {
  if (!SlowServerUp()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "left to end");
    // The window of an earlier run goes once its last texts are shown.
    ASSERT_TRUE(test::ProcessUntil([] { return VisibleProgressWindow() == nullptr; }));
    Program program;
    ASSERT_TRUE(StartSlowDownload(program));
    CTransferItem* item = program.Background(downloads + "data-1m.bin");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::ProcessUntil([&] { return program.app.Workers().ActiveWorkers() == 1; }));
    ASSERT_TRUE(test::ProcessUntil([&] { return item->State() == TransferState::Active; }));

    EXPECT_FALSE(program.frame.close());
    EXPECT_FALSE(program.frame.isVisible());
    ASSERT_NE(program.frame.TransferManager(), nullptr);
    EXPECT_TRUE(program.frame.TransferManager()->isVisible()) << "the user still sees the transfer";
    EXPECT_EQ(program.finished, 0);
    if (cancel) {
      CTransferProgressDlg* window = nullptr;
      ASSERT_TRUE(test::ProcessUntil([&] { return (window = VisibleProgressWindow()) != nullptr; }));
      window->CancelButton()->click();
    }
    ASSERT_TRUE(test::ProcessUntil([&] { return program.finished == 1; }));
    EXPECT_EQ(item->State(), cancel ? TransferState::Cancelled : TransferState::Complete);
    if (!cancel) {
      EXPECT_EQ(test::Sha256OfFile(downloads + "data-1m.bin"), sums["pub/data-1m.bin"]);
    }
    EXPECT_TRUE(program.frame.Closed());
  }
}

// A scripted server where the dialogue itself is the proof: what each
// connection was sent.
class ProgramScriptedServerTest : public ::testing::Test {
 protected:
  ProgramScriptedServerTest() {
    SetTheTempFolder(scratch.Path() + "/");
    test::AnswerLogonAndBrowsing(server)
        .On("NOOP", test::Reply("200 NOOP ok\r\n"))
        .On("ABOR", test::Reply("226 Abort ok\r\n"))
        .On("LIST", test::Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 pub\r\n"
                                  "-rw-r--r-- 1 u g 300000 Mar 05  2024 big.bin\r\n"));
  }
  static bool StartsWithLogon(const std::vector<std::string>& lines) {
    return lines.size() >= 2 && lines[0].rfind("USER ", 0) == 0 && lines[1].rfind("PASS ", 0) == 0;
  }
  static size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server;
};

TEST_F(ProgramScriptedServerTest, TheToolbarCancelStopsAForegroundDownloadAndTheNextCommandGoesOnANewConnection) {
  // In the foreground, with its progress window; about four seconds long.
  WriteProfileInt(kSettingsSection, "BGTransThreshold", 100000);
  server.On("RETR /big.bin", test::FtpScript{test::Reply("150 Opening\r\n"),
                                             test::DataSend(std::string(300000, 'b'), 8192, 100),
                                             test::Reply("226 Done\r\n")});
  test::UnexpectedBoxes boxes;
  Program program;
  CProfile site = test::FakeSiteProfile(server.Port());
  site.downloadPath = scratch.Path() + "/";
  program.frame.ConnectWithProfile(site);
  ASSERT_TRUE(program.Shows("big.bin"));
  program.Focus("big.bin");
  program.frame.Action(ID_FILE_DOWNLOAD)->trigger();
  const std::string local = scratch.Path() + "/big.bin";
  ASSERT_TRUE(test::ProcessUntil([&] { return fs::exists(local) && fs::file_size(local) > 0; }));
  ASSERT_TRUE(program.frame.Action(ID_TOOLS_CANCEL)->isEnabled());
  program.frame.Action(ID_TOOLS_CANCEL)->trigger();
  ASSERT_TRUE(test::ProcessUntil([&] { return program.doc.Session()->busy.load() == 0; }));
  EXPECT_LT(fs::file_size(local), 300000u) << "stopped in its data loop, not after the last byte";
  EXPECT_TRUE(test::ProcessUntil([&] { return program.doc.LastFailure().kind == Result::Kind::Cancelled; }))
      << program.doc.LastFailure().Describe();

  // The next command: a new connection, never the one the cancel left.
  program.frame.Action(ID_VIEW_REFRESH)->trigger();
  ASSERT_TRUE(program.Shows("big.bin"));
  ASSERT_EQ(server.Connections(), 2);
  EXPECT_EQ(Count(server.LinesOf(1), "LIST"), 1u) << ::testing::PrintToString(server.LinesOf(1));
  EXPECT_TRUE(StartsWithLogon(server.LinesOf(2))) << ::testing::PrintToString(server.LinesOf(2));
  EXPECT_EQ(Count(server.LinesOf(2), "LIST"), 1u);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

TEST_F(ProgramScriptedServerTest, AStalledListingEndsAtTheTimeOutAndTheNextFolderListsOnANewConnection) {
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 1);
  Program program;
  program.frame.ConnectWithProfile(test::FakeSiteProfile(server.Port()));
  ASSERT_TRUE(program.Shows("pub"));
  // 150, then a data connection that stays silent, and no answer to ABOR
  // or NOOP.
  server.Set("LIST", test::FtpScript{test::Reply("150 Here it comes\r\n"), test::DataHold("", 3000)});
  server.Set("ABOR", test::FtpScript{});
  server.Set("NOOP", test::FtpScript{});
  program.frame.Action(ID_VIEW_REFRESH)->trigger();
  ASSERT_TRUE(test::ProcessUntil([&] { return program.doc.LastFailure().kind == Result::Kind::TimedOut; }))
      << program.doc.LastFailure().Describe();
  EXPECT_TRUE(test::ProcessUntil([&] { return !program.List().IsBusy(); })) << "the folder was handed back";

  server.Set("LIST", test::Listing("-rw-r--r-- 1 u g 3000 Mar 05  2024 one.bin\r\n"));
  program.app.Document().OpenFolder("/pub/");
  ASSERT_TRUE(program.Shows("one.bin"));
  ASSERT_EQ(server.Connections(), 2);
  EXPECT_EQ(Count(server.LinesOf(1), "CWD /pub/"), 0u) << ::testing::PrintToString(server.LinesOf(1));
  EXPECT_TRUE(StartsWithLogon(server.LinesOf(2))) << ::testing::PrintToString(server.LinesOf(2));
}

// A keep-alive the server never answers, with a reply time-out of ten
// minutes: a Cancel ends it at once, so does a new command, and without
// either it gives up after its own short wait. Either way the connection
// closes and the next folder lists on a new one, long before the reply
// time-out (the waits are hang guards, not timing checks).
TEST_F(ProgramScriptedServerTest, AnUnansweredKeepAliveEndsOnCancelOnANewCommandOrByItselfAndTheNextListingConnectsAgain) {
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 600);
  server.Set("NOOP", test::FtpScript{});
  enum class Then { Cancel, NewCommand, Nothing };
  for (const Then then : {Then::Cancel, Then::NewCommand, Then::Nothing}) {
    SCOPED_TRACE(then == Then::Cancel ? "Cancel" : then == Then::NewCommand ? "a new command" : "nothing");
    server.Set("LIST", test::Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 pub\r\n"));
    Program program;
    const int first = server.Connections() + 1;
    program.frame.ConnectWithProfile(test::FakeSiteProfile(server.Port()));
    ASSERT_TRUE(program.Shows("pub"));
    // The keep-alive goes out after ten idle seconds.
    ASSERT_TRUE(test::ProcessUntil([&] { return Count(server.LinesOf(first), "NOOP") == 1; }));
    if (then == Then::Cancel) {
      ASSERT_TRUE(program.frame.Action(ID_TOOLS_CANCEL)->isEnabled());
      program.frame.Action(ID_TOOLS_CANCEL)->trigger();
    }
    if (then == Then::Nothing) {
      ASSERT_TRUE(test::ProcessUntil([&] {
        return program.frame.LogView()->toPlainText().contains(QStringLiteral("Connection closed: Timed out"));
      })) << "the keep-alive waited past its own short wait";
    }
    server.Set("LIST", test::Listing("-rw-r--r-- 1 u g 3000 Mar 05  2024 one.bin\r\n"));
    program.app.Document().OpenFolder("/pub/");
    ASSERT_TRUE(program.Shows("one.bin"));
    ASSERT_EQ(server.Connections(), first + 1);
    EXPECT_EQ(Count(server.LinesOf(first), "CWD /pub/"), 0u) << ::testing::PrintToString(server.LinesOf(first));
    EXPECT_TRUE(StartsWithLogon(server.LinesOf(first + 1))) << ::testing::PrintToString(server.LinesOf(first + 1));
    EXPECT_EQ(Count(server.LinesOf(first + 1), "LIST"), 1u);
    EXPECT_EQ(Count(server.LinesOf(first + 1), "NOOP"), 0u);
    // The keep-alive is not in the log, and a cancelled one is no failure.
    EXPECT_FALSE(program.frame.LogView()->toPlainText().contains(QStringLiteral("NOOP")));
    EXPECT_NE(program.doc.LastFailure().kind, Result::Kind::Cancelled);
  }
}

// An address on the command line beside a saved site of the same host: the
// saved log-on goes only to the saved site's own port (and user), the user
// and password the address names log on everywhere else, and the address's
// folder opens in the letter case typed.
TEST_F(ProgramScriptedServerTest, AnAddressBesideASavedSiteLogsOnWithItsOwnUserAndOpensItsOwnFolder) {
  test::FakeFtpServer savedSite;
  test::AnswerLogonAndBrowsing(savedSite).On("LIST", test::Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 saved.txt\r\n"));
  CProfile walker("Walker's site");
  walker.host = "127.0.0.1";
  walker.port = savedSite.Port();
  walker.login = "walker";
  walker.password = "walkers-secret";
  walker.anonymous = 0;
  walker.pasvMode = 1;
  walker.downloadPath = scratch.Path() + "/walker/";
  ASSERT_TRUE(walker.Write());
  // The address's server has the mixed-case folder only.
  server.Set("CWD", test::Reply("550 No such folder\r\n"));
  server.Set("CWD /Pub/MiXed", test::Reply("250 OK\r\n"));
  server.Set("CWD /Pub/MiXed/", test::Reply("250 OK\r\n"));
  server.Set("PWD", test::Reply("257 \"/Pub/MiXed\" is current\r\n"));
  const std::string other = "127.0.0.1:" + std::to_string(server.Port());
  const std::string saved = "127.0.0.1:" + std::to_string(savedSite.Port());
  struct Case {
    std::string address;
    test::FakeFtpServer* reached;
    const char* user;
    const char* pass;
    const char* title;
    const char* shown;  // a name the folder lists
  };
  const Case cases[] = {
      {"ftp://anonymous:guest@" + other + "/Pub/MiXed/", &server, "USER anonymous", "PASS guest", "127.0.0.1",
       "big.bin"},
      {"ftp://walker:wrongpass@" + other + "/Pub/MiXed/", &server, "USER walker", "PASS wrongpass", "127.0.0.1",
       "big.bin"},
      {"ftp://" + saved + "/", &savedSite, "USER walker", "PASS walkers-secret", "Walker's site", "saved.txt"},
      {"ftp://walker:typed@" + saved + "/", &savedSite, "USER walker", "PASS typed", "Walker's site", "saved.txt"},
  };
  test::UnexpectedBoxes boxes;
  Program program;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const int connection = c.reached->Connections() + 1;
    const int otherConnections = (c.reached == &server ? savedSite : server).Connections();
    program.app.ProcessCommandLine(ParseCommandLine(c.address, "me@example.org"));
    ASSERT_TRUE(test::ProcessUntil(
        [&] { return Count(c.reached->LinesOf(connection), "LIST") == 1 && !program.List().IsBusy() && program.RowOf(c.shown) >= 0; }));
    const std::vector<std::string> lines = c.reached->LinesOf(connection);
    ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], c.user);
    EXPECT_EQ(lines[1], c.pass);
    EXPECT_EQ((c.reached == &server ? savedSite : server).Connections(), otherConnections);
    EXPECT_EQ(program.doc.Title(), c.title);
    EXPECT_EQ(program.doc.Session()->ProfileDownloadPath() == walker.downloadPath, c.reached == &savedSite)
        << "downloads go to the saved site's folder only on the saved site";
    if (c.reached == &server) {
      EXPECT_EQ(Count(lines, "CWD /Pub/MiXed"), 1u) << ::testing::PrintToString(lines);
      EXPECT_EQ(program.List().Caption()->text().toStdString(), " Contents of '/Pub/MiXed/'");
    }
  }
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

}  // namespace
}  // namespace tarn
