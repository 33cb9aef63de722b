// Every way of connecting lands in the folder the profile or the address
// names: the tree's selection, the list's caption and the server's last
// CWD all say that folder, connect after connect, against a real server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <string>

#include "settings/CommandLine.h"
#include "settings/Profile.h"
#include "settings/RecentProfiles.h"
#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Commands.h"
#include "ui/ConnectDialog.h"
#include "ui/ContentsList.h"
#include "ui/Dialogs.h"
#include "ui/FolderTree.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"

namespace tarn {
namespace {

constexpr int kConnects = 20;

using test::EnvOr;

// Runs `act` on the next modal dialog of type D once it is up.
template <typename D>
void WhenDialogOpens(std::function<void(D&)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    act(*dialog);
  });
  timer->start(10);
}

class LandingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = std::atoi(EnvOr("TARN_FTP_VSFTPD_PORT", "0").c_str());
    if (port == 0 || EnvOr("TARN_FTP_SERVERS_UP").find("vsftpd") == std::string::npos)
      GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
    SetTheTempFolder(scratch.Path() + "/");
    CProfile site("Landing site");
    site.host = "127.0.0.1";
    site.port = port;
    site.login = "anonymous";
    site.password = "me@example.org";
    site.anonymous = 1;
    site.initialPath = "/pub";
    site.cacheData = 0;
    site.Write();
    WriteProfileString(kSettingsSection, "LastProfile", "Landing site");
  }

  // What the window shows once the connect has settled: the tree's
  // selected folder, the list's caption and the last CWD the log shows.
  struct Landing {
    std::string tree, caption, lastCwd;
  };
  Landing Settled(CMainFrame& frame) {
    auto shown = [&] {
      QTreeWidgetItem* node = frame.FolderTree()->NodeOf("/pub/");
      return node && frame.FolderTree()->Tree()->currentItem() == node && !frame.ContentsList()->IsBusy() &&
             test::RowOf(*frame.ContentsList(), "readme.txt") >= 0;
    };
    test::ProcessUntil(shown);
    // Anything that would move the window elsewhere comes right after.
    test::ProcessFor(300);
    Landing seen;
    if (QTreeWidgetItem* current = frame.FolderTree()->Tree()->currentItem())
      seen.tree = current == frame.FolderTree()->NodeOf("/pub/") ? "/pub/" : current->text(0).toStdString();
    seen.caption = frame.ContentsList()->Caption()->text().toStdString();
    const std::string log = frame.LogView()->toPlainText().toStdString();
    const size_t cwd = log.rfind("CWD ");
    if (cwd != std::string::npos) seen.lastCwd = log.substr(cwd, log.find('\n', cwd) - cwd);
    return seen;
  }

  void ExpectLandedInPub(CMainFrame& frame, const std::string& route, int attempt) {
    const Landing seen = Settled(frame);
    SCOPED_TRACE(route + " connect #" + std::to_string(attempt));
    EXPECT_EQ(seen.tree, "/pub/");
    EXPECT_EQ(seen.caption, " Contents of '/pub/'");
    EXPECT_TRUE(seen.lastCwd == "CWD /pub" || seen.lastCwd == "CWD /pub/") << seen.lastCwd;
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  int port = 0;
};

TEST_F(LandingFolderTest, TheConnectDialogLandsInTheProfilesInitialPathEveryTime) {
  CTarnwickApp app;
  CMainFrame& frame = app.Frame();
  app.ShowMainWindow();
  for (int i = 1; i <= kConnects; ++i) {
    WhenDialogOpens<CConnectDlg>([](CConnectDlg& dialog) { dialog.Connect(); });
    frame.Action(ID_TOOLS_CONNECT)->trigger();
    ExpectLandedInPub(frame, "Connect dialog", i);
  }
}

TEST_F(LandingFolderTest, QuickConnectLandsInTheAddressesFolderEveryTime) {
  CTarnwickApp app;
  CMainFrame& frame = app.Frame();
  app.ShowMainWindow();
  const QString address = QStringLiteral("ftp://127.0.0.1:%1/pub/").arg(port);
  for (int i = 1; i <= kConnects; ++i) {
    WhenDialogOpens<QuickConnectDialog>([address](QuickConnectDialog& dialog) {
      dialog.Edit()->setText(address);
      dialog.accept();
    });
    frame.Action(ID_TOOLS_QUICK_CONNECT)->trigger();
    ExpectLandedInPub(frame, "Quick Connect", i);
  }
}

TEST_F(LandingFolderTest, AnAddressOnTheCommandLineLandsInItsFolderEveryTime) {
  CTarnwickApp app;
  CMainFrame& frame = app.Frame();
  app.ShowMainWindow();
  // Without its closing "/" the address's last name may be a file to
  // fetch; here it names a folder, which opens.
  const std::string address = "ftp://127.0.0.1:" + std::to_string(port) + "/pub";
  for (int i = 1; i <= kConnects; ++i) {
    app.ProcessCommandLine(ParseCommandLine(i % 2 ? address : address + "/", "me@example.org"));
    ExpectLandedInPub(frame, "address", i);
  }
}

TEST_F(LandingFolderTest, TheRecentSitesMenuLandsInTheProfilesInitialPathEveryTime) {
  RecentProfiles recent;
  CTarnwickApp app(&recent);
  CMainFrame& frame = app.Frame();
  app.ShowMainWindow();
  // Once through the Connect dialog, so the site is on the recent list.
  WhenDialogOpens<CConnectDlg>([](CConnectDlg& dialog) { dialog.Connect(); });
  frame.Action(ID_TOOLS_CONNECT)->trigger();
  ExpectLandedInPub(frame, "first connect", 0);
  for (int i = 1; i <= kConnects; ++i) {
    // Opening the File menu brings its recent sites up to date.
    for (QMenu* menu : frame.findChildren<QMenu*>())
      if (menu->title() == QStringLiteral("&File")) Q_EMIT menu->aboutToShow();
    QAction* first = nullptr;
    for (QAction* action : frame.findChildren<QAction*>())
      if (action->data().toInt() == ID_FILE_MRU_FIRST) first = action;
    ASSERT_NE(first, nullptr);
    first->trigger();
    ExpectLandedInPub(frame, "recent sites", i);
  }
}

}  // namespace
}  // namespace tarn
