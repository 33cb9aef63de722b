// The main window as a user browses with it: the real frame, document and
// session against the fake server for exact dialogues, and against a real
// server from tests/support/ftp-servers.sh.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "platform/FrameBus.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"
#include "session/DownloadPlan.h"
#include "ui/Commands.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"
#include "ui/FolderTree.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/QtFrameBus.h"
#include "ui/SessionDocument.h"
#include "ui/TarnwickApp.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::CloseNextBox;
using test::ScopedEnv;

// The program as main() makes it.
class BrowseWindow {
 public:
  // The references bind to parts of `program`, so `program` must stay declared before `frame` and
  // `document`: members are built in declaration order. The frame is shown and the queued events
  // are run before any test reads geometry or focus.
  BrowseWindow() : frame(program.Frame()), document(*program.Doc()) {
    frame.resize(900, 600);
    frame.show();
    test::Settle();
  }
  // Ends the session while the frame and its views are still alive; the members themselves are
  // destroyed only after this body runs.
  ~BrowseWindow() { document.Disconnect(); }
  CFTPList& List() { return *frame.ContentsList(); }
  CFTPTree& Tree() { return *static_cast<CFTPTree*>(frame.TreePane()); }
  // True once the list has finished loading and holds exactly `rows` rows; false if that does not
  // happen within the bound of `test::ProcessUntil` (20 seconds).
  bool ShowsRows(int rows) {
    return test::ProcessUntil([&] { return !List().IsBusy() && List().Model().rowCount() == rows; });
  }
  // The row of a name in the list, or -1.
  int RowOf(const std::string& name) { return test::RowOf(List(), name); }
  // Makes the row current and selects it as a whole row. The command states are refreshed at once,
  // so a test can read an action's `isEnabled()` right after this call without waiting for the
  // frame to do it.
  void Focus(int row) {
    List().Selection()->setCurrentIndex(List().Model().index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    frame.UpdateCommandStates();
  }

  CTarnwickApp program;
  CMainFrame& frame;
  CTarnwickDoc& document;
};

// Each test gets its own settings store, its own temp folder and a fake server with a fixed
// dialogue. The fake server's LIST reply has one folder, docs, and one 5-byte file, a.txt, which
// is why the tests below wait for two rows.
class BrowseWindowTest : public ::testing::Test {
 protected:
  BrowseWindowTest() {
    // The temp folder is set with a trailing slash, the form the other calls in these tests also
    // pass.
    SetTheTempFolder(scratch.Path() + "/");
    server.On("USER", test::Reply("230 Welcome\r\n"))
        .On("SYST", test::Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", test::Reply("257 \"/\" is current\r\n"))
        .On("CWD", test::Reply("250 OK\r\n"))
        .On("TYPE", test::Reply("200 Type set\r\n"))
        .On("LIST", test::Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 docs\r\n"
                                  "-rw-r--r-- 1 u g    5 Mar 05  2024 a.txt\r\n"));
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server;
};

// Starts with focus in the tree, then checks that each Tab press moves focus one pane on: tree to
// list, list to log, and log back to the tree.
TEST_F(BrowseWindowTest, TabCyclesTreeListAndLog) {
  BrowseWindow window;
  window.frame.ConnectWithProfile(test::FakeSiteProfile(server.Port()));
  ASSERT_TRUE(window.ShowsRows(2));
  // Keyboard focus is only reported for widgets in the active window, so the frame is activated
  // and the test waits for that before it checks `hasFocus()`.
  window.frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window.frame));
  QWidget* treeView = window.Tree().findChild<QTreeWidget*>();
  QWidget* listView = window.List().CurrentView();
  ASSERT_NE(treeView, nullptr);
  treeView->setFocus(Qt::OtherFocusReason);
  const struct {
    QWidget* from;
    QWidget* to;
  } steps[] = {{treeView, listView}, {listView, window.frame.LogView()}, {window.frame.LogView(), treeView}};
  for (const auto& step : steps) {
    // An ASSERT here stops the loop at the first pane that lacks focus, so the failures after it
    // do not pile up.
    ASSERT_TRUE(step.from->hasFocus()) << step.from->metaObject()->className();
    QTest::keyClick(step.from, Qt::Key_Tab);
    EXPECT_TRUE(step.to->hasFocus()) << step.to->metaObject()->className();
  }
}

TEST_F(BrowseWindowTest, TheMenuKeyOpensTheMenuAtTheFocusedRowsIconOrAQuarterIn) {
  // Set before the window is built, so the list opens in the details view, which has the 16-pixel
  // icon at the left of each row.
  WriteProfileInt(kSettingsSection, "ListStyle", CFTPList::kDetails);
  BrowseWindow window;
  window.frame.ConnectWithProfile(test::FakeSiteProfile(server.Port()));
  ASSERT_TRUE(window.ShowsRows(2));
  auto* view = static_cast<QAbstractItemView*>(window.List().CurrentView());
  // Two passes: the a.txt row is focused, then nothing is selected. An empty name stands for the
  // second case.
  for (const std::string& name : {std::string("a.txt"), std::string("")}) {
    SCOPED_TRACE(name.empty() ? "no focused row" : name);
    if (name.empty()) {
      window.List().Selection()->clear();
    } else {
      window.Focus(window.RowOf(name));
    }
    QPoint shownAt;
    QString firstItem;
    // The checks below read `shownAt` right after `sendEvent` returns, so the menu must run its
    // own loop while it is open. This timer fires inside that loop, records where the menu
    // appeared and its first item, then closes the menu so `sendEvent` can return.
    QTimer::singleShot(50, [&] {
      if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        shownAt = menu->pos();
        firstItem = menu->actions().value(0)->text();
        menu->close();
      }
    });
    // A keyboard-reason event at (1,1): where the menu appears must come from the focused row, or
    // from the quarter point, and not from this position.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), view->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(view, &key);
    // The menu's global position, mapped back into the viewport. With no focused row and an 800 by
    // 400 viewport, the expected point is (200, 100).
    const QPoint inViewport = view->viewport()->mapFromGlobal(shownAt);
    if (name.empty()) {
      EXPECT_EQ(firstItem.toStdString(), "&View");
      EXPECT_EQ(inViewport, QPoint(view->viewport()->width() / 4, view->viewport()->height() / 4));
    } else {
      EXPECT_EQ(firstItem.toStdString(), "&Open");
      const QRect row = view->visualRect(window.List().Model().index(window.RowOf(name), CFTPItem::kName));
      EXPECT_TRUE(row.contains(inViewport)) << inViewport.x() << "," << inViewport.y();
      // Within 24 pixels of the row's left edge, so the menu is placed at the row's icon and not
      // at its name.
      EXPECT_LT(inViewport.x(), row.left() + 24) << "at the 16-pixel icon, not the name";
    }
  }
}

TEST_F(BrowseWindowTest, CreateShortcutIsForFoldersAndTheDesktopEntryOpensThatFolder) {
  test::TempDir home;
  // HOME and the config folder both point into a temp folder, so the desktop entry is written
  // under the temp home's Desktop folder. ScopedEnv puts the old values back at the end of the
  // scope.
  ScopedEnv homeEnv("HOME", home.path().string());
  ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() / "config").string());
  BrowseWindow window;
  window.frame.ConnectWithProfile(test::FakeSiteProfile(server.Port()));
  ASSERT_TRUE(window.ShowsRows(2));
  QAction* shortcut = window.frame.Action(ID_FILE_CREATE_SHORTCUT);
  window.Focus(window.RowOf("a.txt"));
  // The action is off for a plain file and on for a folder.
  EXPECT_FALSE(shortcut->isEnabled());
  window.Focus(window.RowOf("docs"));
  ASSERT_TRUE(shortcut->isEnabled());

  std::string said;
  // Set up before `trigger()`, because the confirmation is a modal box. Without this, `trigger()`
  // would not return.
  CloseNextBox(&said);
  shortcut->trigger();
  EXPECT_EQ(said, "A shortcut to 'docs' has been created on the desktop.");
  const fs::path file = home.path() / "Desktop" / "docs on 'Fake Site'.desktop";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // The entry must hold the quoted argument "//Fake Site!/docs", which is the site and folder the
  // shortcut opens.
  EXPECT_NE(text.str().find(" \"//Fake Site!/docs\"\n"), std::string::npos) << text.str();
}

// The real servers that are up: names and control ports.
std::vector<std::pair<std::string, int>> RealServers() {
  // Reads the comma-separated names in TARN_FTP_SERVERS_UP. Each name is upper-cased with its
  // hyphens dropped to find its port variable, so "pure-ftpd" is looked up as
  // TARN_FTP_PUREFTPD_PORT. A name without a positive port is left out. When the list is unset,
  // the result is empty and the real-server tests skip.
  std::vector<std::pair<std::string, int>> servers;
  const char* up = std::getenv("TARN_FTP_SERVERS_UP");
  std::stringstream list(up ? up : "");
  for (std::string name; std::getline(list, name, ',');) {
    std::string key;
    for (char c : name)
      if (c != '-') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* port = std::getenv(("TARN_FTP_" + key + "_PORT").c_str());
    if (port && std::atoi(port) > 0) servers.emplace_back(name, std::atoi(port));
  }
  return servers;
}

// A passive profile for a real server: anonymous, or the test account.
CProfile RealSite(const std::string& server, int port, bool account) {
  // Connects over loopback in passive mode. With `account` set, the login and password come from
  // TARN_FTP_USER and TARN_FTP_PASS and the log-on is not anonymous.
  CProfile p(server);
  p.host = "127.0.0.1";
  p.port = port;
  p.login = account ? std::getenv("TARN_FTP_USER") : "anonymous";
  p.password = account ? std::getenv("TARN_FTP_PASS") : "me@example.org";
  p.anonymous = account ? 0 : 1;
  p.pasvMode = 1;
  return p;
}

TEST(BrowseWindowRealServerTest, BrowsesTheFixtureTreeFromAStartFolderUpAndIntoASubfolder) {
  const auto servers = RealServers();
  if (servers.empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  // Details style, so the Size column can be read below.
  WriteProfileInt(kSettingsSection, "ListStyle", CFTPList::kDetails);
  for (const auto& [server, port] : servers) {
    SCOPED_TRACE(server);
    BrowseWindow window;
    CProfile p = RealSite(server, port, false);
    // A start folder two levels down: the connection must put /, /pub/ and /pub/sub/ into the tree
    // and select the last of them.
    p.initialPath = "/pub/sub/";
    window.frame.ConnectWithProfile(p);

    // The start folder's chain is in the tree with the start folder selected.
    ASSERT_TRUE(window.ShowsRows(1));
    EXPECT_EQ(window.List().Caption()->text().toStdString(), " Contents of '/pub/sub/'");
    EXPECT_EQ(window.List().Model().EntryAt(0)->Name(), "nested.bin");
    const QModelIndex size = window.List().Model().index(0, CFTPItem::kSize);
    // The fixture file's size as the list shows it, in whole kilobytes.
    EXPECT_EQ(window.List().Model().data(size, Qt::DisplayRole).toString().toStdString(), "3KB");
    for (const char* path : {"/", "/pub/", "/pub/sub/"}) EXPECT_NE(window.Tree().NodeOf(path), nullptr) << path;
    ASSERT_TRUE(window.Tree().NodeOf("/pub/sub/")->isSelected());

    // Backspace in the tree goes up: pub is listed and its folders join the tree.
    QTreeWidget* tree = window.Tree().findChild<QTreeWidget*>();
    // Backspace is sent to the tree widget itself. The wait below ends only when the parent
    // folder's listing has arrived, which is shown by readme.txt being listed.
    QTest::keyClick(tree, Qt::Key_Backspace);
    ASSERT_TRUE(test::ProcessUntil([&] { return !window.List().IsBusy() && window.RowOf("readme.txt") >= 0; }));
    EXPECT_EQ(window.Tree().LookOf("/pub/"), CFTPTree::Look::Listed);
    EXPECT_NE(window.Tree().NodeOf("/pub/empty/"), nullptr);
    EXPECT_GE(window.RowOf("file with spaces.txt"), 0);

    // Enter on a folder opens it.
    const int empty = window.RowOf("empty");
    ASSERT_GE(empty, 0);
    window.Focus(empty);
    // Return is sent to the list view that is shown at the moment. The wait checks the caption,
    // since the empty folder adds no row to wait for.
    QTest::keyClick(window.List().CurrentView(), Qt::Key_Return);
    ASSERT_TRUE(test::ProcessUntil([&] {
      return !window.List().IsBusy() && window.List().Caption()->text().contains(QStringLiteral("/pub/empty/"));
    }));
    EXPECT_EQ(window.List().Model().rowCount(), 0);
    EXPECT_TRUE(window.Tree().NodeOf("/pub/empty/")->isSelected());
  }
}

// A profile that asks the server what it offers: where MLSD is offered the
// list shows its entries with their exact UTC times (in local time), and
// the log shows the dialogue; vsftpd offers none and is listed with LIST.
TEST(BrowseWindowRealServerTest, AProfileAskingForFeaturesListsWithMlsdWhereOffered) {
  const auto servers = RealServers();
  if (servers.empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  const OleDate fixtureTime = test::FixtureTime();
  for (const auto& [server, port] : servers) {
    SCOPED_TRACE(server);
    BrowseWindow window;
    CProfile p = RealSite(server, port, false);
    // Asks the server for its features (FEAT) before it lists anything.
    p.features = 1;
    p.initialPath = "/pub/";
    window.frame.ConnectWithProfile(p);
    ASSERT_TRUE(test::ProcessUntil([&] { return !window.List().IsBusy() && window.RowOf("data-1m.bin") >= 0; }));
    const CFTPItem* entry = window.List().Model().EntryAt(window.RowOf("data-1m.bin"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Size(), 1048576u);
    // Only MLSD gives exact times, so the date is checked only on servers other than vsftpd, which
    // offers no MLSD.
    const bool mlsd = server != "vsftpd";
    if (mlsd) {
      EXPECT_EQ(entry->Date(), fixtureTime);
    }
    EXPECT_GE(window.RowOf("sub"), 0);
    // The log pane is filled by its own thread and may lag behind the list.
    const QString listed = mlsd ? QStringLiteral("MLSD\n") : QStringLiteral("LIST\n");
    EXPECT_TRUE(test::ProcessUntil([&] {
      const QString log = window.frame.LogView()->toPlainText();
      return log.contains(QStringLiteral("FEAT")) && log.contains(listed);
    })) << window.frame.LogView()->toPlainText().toStdString();
    if (!mlsd) {
      EXPECT_FALSE(window.frame.LogView()->toPlainText().contains(QStringLiteral("MLSD")));
    }
  }
}

// Answers the download questions as a test script says.
class ScriptedDownloadQuestions : public DownloadQuestions {
 public:
  // Hands out the queued paths in order, one per question. An empty queue gives no choice.
  std::optional<std::string> ChoosePath(const RemoteEntry&, const std::string&) override {
    if (paths.empty()) return std::nullopt;
    std::string path = paths.front();
    paths.erase(paths.begin());
    return path;
  }
  // Both questions are recorded in `asked` and answered Yes, so a test can check which questions
  // came and in what order.
  Resume AskResume(const std::string& localPath) override {
    asked.push_back("resume " + localPath);
    return Resume::Yes;
  }
  Replace AskReplace(const std::string& localPath, const RemoteEntry&) override {
    asked.push_back("replace " + localPath);
    return Replace::Yes;
  }
  void Skipped(const RemoteEntry&, const std::string&) override {}
  std::vector<std::string> paths, asked;
};

TEST(BrowseWindowRealServerTest, DownloadsAFileAFolderTreeAndResumesAPartialFile) {
  const auto servers = RealServers();
  if (servers.empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  const char* root = std::getenv("TARN_FTP_ROOT");
  auto sums = test::ReadFixtureSums(std::string(root ? root : "") + "/run/fixture.sha256");
  ASSERT_TRUE(sums.count("pub/data-1m.bin"));
  for (const auto& [server, port] : servers) {
    SCOPED_TRACE(server);
    // Any message box that opens during this pass is closed and its text kept, so a transfer error
    // fails the test with its text and does not leave it waiting on a modal box.
    test::UnexpectedBoxes boxes;
    const fs::path downloads = fs::path(scratch.Path()) / server / "dl";
    fs::create_directories(downloads);
    BrowseWindow window;
    ScriptedDownloadQuestions questions;
    // Installed before connecting, so every download in this pass asks these questions and not a
    // dialog.
    window.List().SetDownloadQuestions(&questions);
    CProfile p = RealSite(server, port, false);
    p.initialPath = "/pub/";
    p.downloadPath = downloads.string() + "/";
    window.frame.ConnectWithProfile(p);
    ASSERT_TRUE(test::ProcessUntil([&] { return !window.List().IsBusy() && window.RowOf("readme.txt") >= 0; }));

    // Download of one file: its bytes, and the remote date on it.
    window.Focus(window.RowOf("readme.txt"));
    ASSERT_TRUE(window.frame.Action(ID_FILE_DOWNLOAD)->isEnabled());
    window.frame.Action(ID_FILE_DOWNLOAD)->trigger();
    const fs::path readme = downloads / "readme.txt";
    // A partial file hashes differently from the whole one, so this wait ends only when the whole
    // file has arrived.
    ASSERT_TRUE(test::ProcessUntil([&] { return test::Sha256OfFile(readme.string()) == sums["pub/readme.txt"]; }))
        << window.frame.LogView()->toPlainText().toStdString();
    // Local midnight on 5 March 2024: `tm_mon` counts from 0, so 2 is March, and an `tm_isdst` of
    // -1 lets `mktime` decide on daylight saving time itself.
    std::tm day{};
    day.tm_year = 2024 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 5;
    day.tm_isdst = -1;
    // The date is set when the file is closed, just after its last byte.
    const std::time_t listed = std::mktime(&day);
    struct stat st {};
    EXPECT_TRUE(test::ProcessUntil([&] { return stat(readme.c_str(), &st) == 0 && st.st_mtime == listed; }))
        << st.st_mtime << " is not the listing's date, 5 March 2024";

    // Download To of a folder recreates it where the user chose.
    const fs::path chosen = fs::path(scratch.Path()) / server / "chosen-sub";
    // Queued before the trigger, so the Download To question for this folder is answered with this
    // path.
    questions.paths = {chosen.string()};
    window.Focus(window.RowOf("sub"));
    window.frame.Action(ID_FILE_DOWNLOAD_TO)->trigger();
    ASSERT_TRUE(test::ProcessUntil(
        [&] { return test::Sha256OfFile((chosen / "nested.bin").string()) == sums["pub/sub/nested.bin"]; }));

    // A partial file of the 1 MiB file: asked, resumed in the background, whole at the end.
    const std::string fixture = std::string(std::getenv("TARN_FTP_FIXTURE")) + "/pub/data-1m.bin";
    // The first 300000 bytes of the fixture are left in the download folder, so the download that
    // follows finds a partial file.
    test::WriteAll((downloads / "data-1m.bin").string(), test::ReadAll(fixture).substr(0, 300000));
    window.Focus(window.RowOf("data-1m.bin"));
    window.frame.Action(ID_FILE_DOWNLOAD)->trigger();
    // Exactly one question, about resuming, and no question about replacing.
    EXPECT_EQ(questions.asked, std::vector<std::string>{"resume " + (downloads / "data-1m.bin").string()});
    ASSERT_TRUE(test::ProcessUntil(
        [&] { return test::Sha256OfFile((downloads / "data-1m.bin").string()) == sums["pub/data-1m.bin"]; }));
    // REST 300000 in the log shows the transfer restarted at the partial file's length instead of
    // fetching the file from the start.
    EXPECT_TRUE(test::ProcessUntil(
        [&] { return window.frame.LogView()->toPlainText().contains(QStringLiteral("REST 300000")); }))
        << "resumed, not fetched again";
    // The streamed message is only evaluated on failure, so `front()` is read only when a box text
    // was kept.
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  }
}

TEST(BrowseWindowRealServerTest, UploadsAFolderTreeWithALargeFileIntoANewFolder) {
  const auto servers = RealServers();
  if (servers.empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  // The server's folders on disk, read directly to check what was stored.
  const std::string home = std::getenv("TARN_FTP_HOME");
  for (const auto& [server, port] : servers) {
    SCOPED_TRACE(server);
    // Two files, a subfolder with one more, a large file that goes to a
    // background worker, and a link back up that must not be followed.
    const fs::path tree = fs::path(scratch.Path()) / ("window-up-" + test::TestNameOf(server));
    fs::create_directories(tree / "sub");
    test::WriteAll((tree / "a.txt").string(), "first\n");
    test::WriteAll((tree / "sub" / "c.txt").string(), "third\n");
    std::string big(1048576, '\0');
    // Each byte is `i*7 + i/4096`, cut to a char, so that 4096-byte blocks differ from one
    // another. At i = 4096 the byte is 1, while at i = 0 it is 0, so a block stored at the wrong
    // offset changes the contents.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    test::WriteAll((tree / "sub" / "big.bin").string(), big);
    fs::create_directory_symlink("..", tree / "sub" / "up");
    BrowseWindow window;
    // Uploads log on with the test account and not anonymously.
    CProfile p = RealSite(server, port, true);
    p.initialPath = "/incoming/";
    window.frame.ConnectWithProfile(p);
    ASSERT_TRUE(test::ProcessUntil([&] { return !window.List().IsBusy() && window.List().ShownFolder(); }));
    // One folder is passed, and the call's count is 1.
    ASSERT_EQ(window.document.UploadFiles({tree.string()}), 1);
    const fs::path stored = fs::path(home) / "incoming" / tree.filename();
    // ".txt" files go as text: CR LF on the wire, which vsftpd stores as it
    // comes and the others turn back into their own LF.
    const std::string lineEnd = server == "vsftpd" ? "\r\n" : "\n";
    // Waits until all three files hold exactly what was written, with the line ends that this
    // server stores.
    ASSERT_TRUE(test::ProcessUntil([&] {
      return test::ReadAll((stored / "sub" / "big.bin").string()) == big &&
             test::ReadAll((stored / "a.txt").string()) == "first" + lineEnd &&
             test::ReadAll((stored / "sub" / "c.txt").string()) == "third" + lineEnd;
    }));
    // A file is whole on the server before its transfer has read the
    // server's last reply: the window closes only once the session has
    // listed the folder again, after all of its uploads.
    ASSERT_TRUE(test::ProcessUntil([&] {
      return !window.List().IsBusy() && window.RowOf(tree.filename().string()) >= 0 &&
             !window.document.IsConnectionBusy();
    }));
    // The link back up was not uploaded as a folder.
    EXPECT_FALSE(fs::exists(stored / "sub" / "up"));
    // Removes the upload, so that a later run does not find this folder already on the server.
    fs::remove_all(stored);
  }
}

}  // namespace
}  // namespace tarn
