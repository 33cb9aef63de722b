// A failure says why where the user looks: the status bar's session pane
// shows it with its reason until the next command starts, the log shows the
// same line highlighted, and a refused log-on of a site with a stored
// password offers the login prompt once. Through the program's own
// composition root, against a real server where the network is crossed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "settings/Profile.h"
#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "session/Document.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Commands.h"
#include "ui/ContentsList.h"
#include "ui/Dialogs.h"
#include "ui/FolderTree.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"

namespace tarn {
namespace {

using test::EnvOr;

class FailureFeedbackTest : public ::testing::Test {
 protected:
  // frame is a reference taken from app, which is declared above it and so is built first. The
  // temporary folder is pointed into the scratch directory before the window is shown.
  FailureFeedbackTest() : frame(app.Frame()) {
    SetTheTempFolder(scratch.Path() + "/");
    app.ShowMainWindow();
  }
  // Pane 1 of the status bar is where failures and "Awaiting Command" appear.
  std::string Pane1() const { return frame.StatusPane(1)->text().toStdString(); }
  std::string FailureLine() const { return frame.LogView()->FailureLine().toStdString(); }
  // Waits for pane 1 to say `text`; false (with what it said) when it never did.
  ::testing::AssertionResult PaneSays(const std::string& text) {
    if (test::ProcessUntil([&] { return Pane1() == text; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pane 1 says '" << Pane1() << "'";
  }
  // Answers each login prompt with `password` and counts them.
  void AnswerLoginPrompts(const std::string& password) {
    // The timer is parented to the frame, so it is deleted with the frame. Every 20 ms it looks
    // for a modal LoginPrompt, fills each password field, accepts the prompt and counts it in
    // prompts.
    auto* timer = new QTimer(&frame);
    QObject::connect(timer, &QTimer::timeout, [this, password] {
      auto* prompt = qobject_cast<LoginPrompt*>(QApplication::activeModalWidget());
      if (!prompt) return;
      ++prompts;
      for (QLineEdit* edit : prompt->findChildren<QLineEdit*>())
        if (edit->echoMode() == QLineEdit::Password) edit->setText(QString::fromStdString(password));
      prompt->accept();
    });
    timer->start(20);
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  CTarnwickApp app;
  CMainFrame& frame;
  int prompts = 0;
};

TEST_F(FailureFeedbackTest, AConnectThatFailsSaysWhyInTheStatusBarAndTheLog) {
  // One site is a closed local port and the other a .invalid host name, each with one retry. The
  // pane and the log's failure line must show the same text, ending in the reason, and no login
  // prompt may appear.
  const uint16_t closed = test::ClosedPort();
  struct Case {
    const char* host;
    uint16_t port;
    const char* reason;
  } cases[] = {
      {"127.0.0.1", closed, "Connection refused"},
      {"no-such-host.invalid", 21, "no such host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    CProfile site("Broken site");
    site.host = c.host;
    site.port = c.port;
    site.login = "anonymous";
    site.password = "me@example.org";
    site.retries = 1;
    frame.ConnectWithProfile(site);
    const std::string expected = std::string("Unable to connect to: Broken site: ") + c.reason;
    EXPECT_TRUE(PaneSays(expected));
    EXPECT_TRUE(test::ProcessUntil([&] { return FailureLine() == expected; })) << FailureLine();
    // The design's own lines are all still there.
    EXPECT_NE(frame.LogView()->toPlainText().indexOf(QStringLiteral("Error connecting to: Broken site")), -1);
  }
  EXPECT_EQ(prompts, 0);
}

TEST_F(FailureFeedbackTest, AServerThatNeverGreetsEndsAtTheTimeOutAndSaysSo) {
  // The timeout is set to 1 and the fake server is set to greet with nothing, so the connect ends
  // at the timeout instead of hanging.
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 1);
  test::FakeFtpServer server;
  server.SetGreeting({});
  CProfile site = test::FakeSiteProfile(server.Port());
  frame.ConnectWithProfile(site);
  EXPECT_TRUE(PaneSays("Unable to connect to: Fake Site: The server did not answer in time"));
}

TEST_F(FailureFeedbackTest, ALostConnectionDuringADownloadIsShownUntilTheNextCommandStarts) {
  WriteProfileInt(kSettingsSection, "BGTransThreshold", 100000);
  // The fake server lists one 300000-byte file; on RETR it replies 150, sends 1000 bytes and
  // closes the control connection, so the download fails partway.
  test::FakeFtpServer server;
  test::AnswerLogonAndBrowsing(server)
      .On("LIST", test::Listing("-rw-r--r-- 1 u g 300000 Mar 05  2024 big.bin\r\n"))
      .On("RETR /big.bin", test::FtpScript{test::Reply("150 Opening\r\n"),
                                           test::DataSend(std::string(1000, 'b'), 1000, 0), test::CloseControl()});
  test::UnexpectedBoxes boxes;
  CProfile site = test::FakeSiteProfile(server.Port());
  site.downloadPath = scratch.Path() + "/";
  frame.ConnectWithProfile(site);
  ASSERT_TRUE(test::ProcessUntil([&] { return test::RowOf(*frame.ContentsList(), "big.bin") >= 0; }));
  frame.ContentsList()->Selection()->setCurrentIndex(
      frame.ContentsList()->Model().index(test::RowOf(*frame.ContentsList(), "big.bin"), 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  frame.UpdateCommandStates();
  frame.Action(ID_FILE_DOWNLOAD)->trigger();
  // rfind(prefix, 0) == 0 checks that the pane starts with the prefix; the reason that follows it
  // is not fixed.
  ASSERT_TRUE(test::ProcessUntil([&] { return Pane1().rfind("Transfer failed: /big.bin: ", 0) == 0; })) << Pane1();
  EXPECT_EQ(FailureLine(), Pane1());
  // Still there while nothing else happens; gone once the next command runs.
  test::ProcessFor(300);
  EXPECT_EQ(Pane1().rfind("Transfer failed: /big.bin: ", 0), 0u) << Pane1();
  // Refresh is the next command; the test expects its start to replace the failure text with
  // "Awaiting Command".
  frame.Action(ID_VIEW_REFRESH)->trigger();
  EXPECT_TRUE(PaneSays("Awaiting Command"));
}

class RefusedLogonTest : public FailureFeedbackTest {
 protected:
  void SetUp() override {
    // Runs only under the script that starts real servers, with a vsftpd port given and vsftpd
    // named in TARN_FTP_SERVERS_UP.
    port = std::atoi(EnvOr("TARN_FTP_VSFTPD_PORT", "0").c_str());
    if (port == 0 || EnvOr("TARN_FTP_SERVERS_UP").find("vsftpd") == std::string::npos)
      GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
    CProfile site("Stored site");
    site.host = "127.0.0.1";
    site.port = port;
    site.login = EnvOr("TARN_FTP_USER");
    site.password = "not-the-password";
    site.anonymous = 0;
    site.retries = 1;
    // The stored profile has the real user name, a wrong password, anonymous log-on off and one
    // retry, so ConnectProfileByName meets a refusal.
    site.Write();
  }
  int port = 0;
};

TEST_F(RefusedLogonTest, AStoredPasswordThatIsRefusedOffersTheLoginPromptAndTheRightOneConnects) {
  // The prompt is answered with the right password, so one prompt should lead to a session with no
  // failure, a current folder and an idle list; the refusal still leaves its line in the log.
  AnswerLoginPrompts(EnvOr("TARN_FTP_PASS"));
  frame.ConnectProfileByName("Stored site");
  ASSERT_TRUE(test::ProcessUntil([&] { return prompts == 1; }));
  EXPECT_TRUE(PaneSays("Awaiting Command"));
  EXPECT_TRUE(test::ProcessUntil([&] { return app.Doc()->HasSession() && app.Doc()->LastFailure().Ok() &&
                                              app.Doc()->CurrentFolder() && !frame.ContentsList()->IsBusy(); }));
  EXPECT_NE(frame.LogView()->toPlainText().indexOf(QStringLiteral("Error logging on to: Stored site")), -1);
  // The answer served this connect; the stored profile keeps its password.
  CProfile stored("Stored site");
  ASSERT_TRUE(stored.Read());
  EXPECT_EQ(stored.password, "not-the-password");
  EXPECT_EQ(prompts, 1);
}

TEST_F(RefusedLogonTest, AWrongAnswerIsShownAndNotAskedForAgain) {
  // A wrong answer to the one prompt ends the connect. The 530 reply shows in the pane and in the
  // failure line, and 500 ms later there is still no second prompt and the pane is unchanged.
  AnswerLoginPrompts("still-wrong");
  frame.ConnectProfileByName("Stored site");
  const std::string refused = "Error logging on to: Stored site: 530 Login incorrect.";
  ASSERT_TRUE(test::ProcessUntil([&] { return prompts == 1; }));
  EXPECT_TRUE(PaneSays(refused));
  EXPECT_EQ(FailureLine(), refused);
  test::ProcessFor(500);
  EXPECT_EQ(prompts, 1) << "the prompt is offered once";
  EXPECT_EQ(Pane1(), refused);
}

// A folder the server will not enter (mode 000 in the test user's home):
// opening it leaves the tree and the list showing one and the same folder,
// and the status bar says what the server answered.
TEST(RefusedFolderTest, AFolderTheServerRefusesKeepsTheTreeAndTheListInStep) {
  const std::string servers = EnvOr("TARN_FTP_SERVERS_UP");
  const std::string home = EnvOr("TARN_FTP_HOME");
  // Needs the server list and the test user's home directory from the real-server script.
  if (servers.empty() || home.empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  // The process id in the name keeps runs of this test from using the same folder name.
  const std::string name = "locked-" + std::to_string(getpid());
  const std::string locked = home + "/" + name;
  ASSERT_EQ(mkdir(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Its destructor removes the folder on every exit from the test, including a failed ASSERT.
  struct Cleanup {
    std::string path;
    ~Cleanup() { rmdir(path.c_str()); }
  } cleanup{locked};

  CTarnwickApp app;
  CMainFrame& frame = app.Frame();
  app.ShowMainWindow();
  CFTPList& list = *frame.ContentsList();
  // Each listed server is tried in turn, in passive mode, with its port read from
  // TARN_FTP_<key>_PORT; the same app connects again for each one.
  for (const std::string& server : test::SplitList(servers)) {
    SCOPED_TRACE(server);
    CProfile site(server);
    site.host = "127.0.0.1";
    site.port = std::atoi(EnvOr(("TARN_FTP_" + test::EnvKeyOf(server) + "_PORT").c_str(), "0").c_str());
    site.login = EnvOr("TARN_FTP_USER");
    site.password = EnvOr("TARN_FTP_PASS");
    site.anonymous = 0;
    site.pasvMode = 1;
    frame.ConnectWithProfile(site);
    ASSERT_TRUE(test::ProcessUntil([&] { return !list.IsBusy() && test::RowOf(list, name) >= 0; }));
    const std::string start = app.Doc()->CurrentFolder()->GetPath();

    list.Selection()->setCurrentIndex(list.Model().index(test::RowOf(list, name), 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list.OpenFocused();
    // The expected pane text is the folder's full path, built from start, name and a slash,
    // followed by the server's 550 reply.
    const std::string pane = "Unable to open folder: " + start + name + "/: 550";
    ASSERT_TRUE(test::ProcessUntil([&] {
      return frame.StatusPane(1)->text().toStdString().rfind(pane, 0) == 0 && !list.IsBusy();
    })) << frame.StatusPane(1)->text().toStdString();
    // A further 300 ms lets late updates land before the tree and the list are compared.
    test::ProcessFor(300);

    // Whatever the tree now selects, the list shows that folder.
    QTreeWidgetItem* current = frame.FolderTree()->Tree()->currentItem();
    ASSERT_NE(current, nullptr);
    // Whatever folder the document now holds, the tree's node for its path must be the current
    // item and the caption must name that folder.
    CFTPDir* shown = app.Doc()->CurrentFolder();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(frame.FolderTree()->NodeOf(shown->GetPath()), current) << shown->GetPath();
    EXPECT_EQ(list.Caption()->text().toStdString(), " Contents of '" + shown->GetPath() + "'");
    EXPECT_EQ(frame.LogView()->FailureLine(), frame.StatusPane(1)->text());
  }
}

}  // namespace
}  // namespace tarn
