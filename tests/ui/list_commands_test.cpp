// The contents list's commands in the program as main() makes it, against
// the scripted server: what Delete and Download To act on when a listing
// arrives while their dialogs are up, the keys and menus a file manager
// user expects, Large Icons' names, and Open of a type no program opens.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "model/FTPItem.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/ScriptedQuestions.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Commands.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/DragOutController.h"
#include "ui/QuickViewer.h"
#include "ui/RemoteDragData.h"
#include "ui/TarnwickApp.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::FtpScript;
using test::Listing;
using test::Reply;

// Once a modal window of type T is up, runs `act` on it from a timer, that
// is inside the window's own event loop, as a user's action would.
template <typename T>
void WhenUp(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!window && ++*tries < 1000) return;
    timer->stop();
    timer->deleteLater();
    if (window) act(window);
  });
  timer->start(20);
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

long CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

const char* const kFirstListing =
    "drwxr-xr-x 2 u g 4096 Mar 05  2024 docs\r\n"
    "-rw-r--r-- 1 u g    5 Mar 05  2024 a.txt\r\n"
    "-rw-r--r-- 1 u g    5 Mar 05  2024 b.txt\r\n"
    "-rw-r--r-- 1 u g    5 Mar 05  2024 c.txt\r\n";
// What another client's changes leave: other names, other sizes.
const char* const kSecondListing =
    "-rw-r--r-- 1 u g 7777 Mar 06  2024 w.bin\r\n"
    "-rw-r--r-- 1 u g 8888 Mar 06  2024 x.bin\r\n"
    "-rw-r--r-- 1 u g 9999 Mar 06  2024 y.bin\r\n"
    "-rw-r--r-- 1 u g 6666 Mar 06  2024 z.bin\r\n";

class ListCommandsTest : public ::testing::Test {
 protected:
  ListCommandsTest() : frame(program.Frame()), doc(*program.Doc()) {
    SetTheTempFolder(scratch.Path() + "/");
    server.On("USER", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", Reply("257 \"/\" is current\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"))
        .On("DELE", Reply("250 Deleted\r\n"))
        .On("LIST", Listing(kFirstListing));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      server.On(std::string("RETR /") + name,
                FtpScript{Reply("150 Opening\r\n"), test::DataSend(std::string(5, name[0])), Reply("226 Done\r\n")});
    frame.resize(900, 600);
    frame.show();
    test::Settle();
  }
  ~ListCommandsTest() override {
    doc.Disconnect();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (qobject_cast<CQuickViewer*>(window)) delete window;
  }

  CFTPList& List() { return *frame.ContentsList(); }
  QAbstractItemView* View() { return static_cast<QAbstractItemView*>(List().CurrentView()); }
  int RowOf(const std::string& name) { return test::RowOf(List(), name); }
  bool Shows(const std::string& name) {
    return test::ProcessUntil([&] { return !List().IsBusy() && RowOf(name) >= 0; });
  }
  void Connect() {
    frame.ConnectWithProfile(test::FakeSiteProfile(server.Port()));
    ASSERT_TRUE(Shows("c.txt"));
  }
  // Selects exactly these rows; the first gets the focus.
  void Select(const std::vector<std::string>& names) {
    List().Selection()->clear();
    for (size_t i = 0; i < names.size(); ++i) {
      const QModelIndex index = List().Model().index(RowOf(names[i]), 0);
      if (i == 0)
        List().Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      else
        List().Selection()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    frame.UpdateCommandStates();
  }
  // The shown folder listed again, now with other entries: what a
  // background upload's refresh or another command's listing brings.
  void ListedAgainWithOtherEntries() {
    server.Set("LIST", Listing(kSecondListing));
    doc.Refresh();
    ASSERT_TRUE(Shows("z.bin"));
    ASSERT_EQ(RowOf("b.txt"), -1);
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server;
  CTarnwickApp program;
  CMainFrame& frame;
  CTarnwickDoc& doc;
};

// The question's event loop brings a listing that frees the rows' entries;
// Yes deletes exactly what the user was asked about, then lists again.
TEST_F(ListCommandsTest, DeleteActsOnTheConfirmedEntriesWhenAListingArrivesDuringTheQuestion) {
  const struct {
    std::vector<std::string> selected;
    std::string question;
    std::vector<std::string> deleted;
  } cases[] = {
      {{"b.txt"}, "Are you sure you want to delete 'b.txt'?", {"DELE /b.txt"}},
      {{"a.txt", "c.txt"}, "Are you sure you want to delete these 2 items?", {"DELE /a.txt", "DELE /c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    server.Set("LIST", Listing(kFirstListing));
    doc.Disconnect();
    Connect();
    Select(c.selected);
    const size_t linesBefore = server.Lines().size();
    std::string asked;
    WhenUp<QMessageBox>([&](QMessageBox* box) {
      asked = box->text().toStdString();
      ListedAgainWithOtherEntries();
      box->button(QMessageBox::Yes)->click();
    });
    ASSERT_TRUE(frame.Action(ID_FILE_DELETE)->isEnabled());
    frame.Action(ID_FILE_DELETE)->trigger();
    EXPECT_EQ(asked, c.question);
    // The deletions, then the listing queued behind them.
    ASSERT_TRUE(test::ProcessUntil([&] {
      const auto lines = server.Lines();
      const std::vector<std::string> since(lines.begin() + static_cast<long>(linesBefore), lines.end());
      return CountOf(since, "LIST") == 2 && !List().IsBusy();
    }));
    const auto lines = server.Lines();
    const std::vector<std::string> since(lines.begin() + static_cast<long>(linesBefore), lines.end());
    EXPECT_EQ(LinesStartingWith(since, "DELE"), c.deleted);
  }
}

// A listing that replaces the rows while a name is being edited drops the
// edit: the editor's text is not committed (nothing is renamed or made),
// and Delete works again afterwards.
TEST_F(ListCommandsTest, AListingDuringANameEditDropsTheEdit) {
  const struct {
    const char* name;
    std::function<void()> start;
  } edits[] = {
      {"Rename", [&] { Select({"a.txt"}); List().Rename(); }},
      {"New Folder", [&] { List().NewFolder(); }},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    server.Set("LIST", Listing(kFirstListing));
    doc.Disconnect();
    Connect();
    frame.activateWindow();
    edit.start();
    ASSERT_TRUE(List().Model().IsEditing());
    ListedAgainWithOtherEntries();
    EXPECT_FALSE(List().Model().IsEditing());
    EXPECT_FALSE(List().Model().HasPlaceholder());
    Select({"z.bin"});
    std::string asked;
    WhenUp<QMessageBox>([&](QMessageBox* box) {
      asked = box->text().toStdString();
      box->button(QMessageBox::No)->click();
    });
    QTest::keyClick(View(), Qt::Key_Delete);
    EXPECT_EQ(asked, "Are you sure you want to delete 'z.bin'?");
    const auto lines = server.Lines();
    EXPECT_TRUE(LinesStartingWith(lines, "RNFR").empty() && LinesStartingWith(lines, "MKD").empty())
        << lines.back();
  }
}

// The same for Download To: the save dialog is up when the listing comes;
// the file chosen for b.txt receives b.txt, and nothing else is fetched.
TEST_F(ListCommandsTest, DownloadToFetchesTheChosenEntryWhenAListingArrivesDuringTheFileDialog) {
  Connect();
  Select({"b.txt"});
  const std::string chosen = scratch.Path() + "/chosen.txt";
  std::string offered;
  WhenUp<QFileDialog>([&](QFileDialog* dialog) {
    offered = dialog->windowTitle().toStdString();
    ListedAgainWithOtherEntries();
    // Typed into the name box, as a user would.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(chosen));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ASSERT_TRUE(frame.Action(ID_FILE_DOWNLOAD_TO)->isEnabled());
  frame.Action(ID_FILE_DOWNLOAD_TO)->trigger();
  EXPECT_EQ(offered, "Download To");
  ASSERT_TRUE(test::ProcessUntil([&] { return test::ReadAll(chosen) == "bbbbb"; }))
      << [&] {
           std::string files;
           for (const auto& f : fs::recursive_directory_iterator(scratch.Path())) files += f.path().string() + " ";
           return files + " DownloadToPath=" + GetProfileString(kSettingsSection, "DownloadToPath", "");
         }();
  EXPECT_TRUE(test::ProcessUntil([&] { return !doc.IsConnectionBusy(); }));
  EXPECT_EQ(LinesStartingWith(server.Lines(), "RETR"), std::vector<std::string>{"RETR /b.txt"});
  EXPECT_EQ(GetProfileString(kSettingsSection, "DownloadToPath", ""), scratch.Path() + "/");
}

// Download of a file whose local copy is there, "Confirm File Replace"
// answered Yes, and the server then refuses the file: the user's file is
// still there, byte for byte, with nothing beside it; once the server
// sends it, the same steps replace it.
TEST_F(ListCommandsTest, ReplaceKeepsTheLocalFileWhenTheServerRefuses) {
  CProfile site = test::FakeSiteProfile(server.Port());
  const std::string folder = scratch.Path() + "/downloads/";
  fs::create_directory(folder);
  site.downloadPath = folder;
  frame.ConnectWithProfile(site);
  ASSERT_TRUE(Shows("c.txt"));
  const std::string mine = "my own a.txt, longer than the server's";
  test::WriteAll(folder + "a.txt", mine);
  auto files = [&] {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(folder)) names.push_back(f.path().filename().string());
    return names;
  };
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "sent");
    server.Set("RETR /a.txt", refused ? FtpScript{Reply("550 Permission denied\r\n")}
                                      : FtpScript{Reply("150 Opening\r\n"), test::DataSend("aaaaa"),
                                                  Reply("226 Done\r\n")});
    const size_t before = LinesStartingWith(server.Lines(), "RETR /a.txt").size();
    Select({"a.txt"});
    std::string asked;
    WhenUp<QDialog>([&](QDialog* dialog) {
      asked = dialog->windowTitle().toStdString();
      if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("Yes"))) yes->click();
    });
    ASSERT_TRUE(frame.Action(ID_FILE_DOWNLOAD)->isEnabled());
    frame.Action(ID_FILE_DOWNLOAD)->trigger();
    ASSERT_TRUE(test::ProcessUntil([&] { return LinesStartingWith(server.Lines(), "RETR /a.txt").size() > before; }));
    // The session's transfer flag stays up from before the RETR until the
    // download (and its rename) is over.
    EXPECT_TRUE(test::ProcessUntil([&] { return doc.Session()->busy.load() == 0 && !doc.IsConnectionBusy(); }));
    test::Settle();
    EXPECT_EQ(asked, "Confirm File Replace");
    EXPECT_EQ(test::ReadAll(folder + "a.txt"), refused ? mine : "aaaaa");
    EXPECT_EQ(files(), std::vector<std::string>{"a.txt"});
  }
}

// Two selected files dragged out of the list and dropped where Ark's D-Bus
// route names a folder: both arrive there byte for byte, the local file in
// the way is asked about only after the drag, and nothing else is written.
TEST_F(ListCommandsTest, ADragOutDownloadsTheSelectedFilesIntoTheFolderTheTargetNames) {
  Connect();
  Select({"a.txt", "c.txt"});
  const std::string folder = scratch.Path() + "/dropped/";
  fs::create_directory(folder);
  test::WriteAll(folder + "c.txt", "cccccccc");  // larger than the remote file
  test::ScriptedQuestions questions;
  questions.replace = DownloadQuestions::Replace::Yes;
  frame.Drags().SetDownloadQuestions(&questions);

  QAbstractItemView* view = View();
  const QPoint from = view->visualRect(List().Model().index(RowOf("a.txt"), 0)).center();
  test::DragWithMouse(view->viewport(), from, from + QPoint(QApplication::startDragDistance() + 10, 0));
  EXPECT_TRUE(questions.asked.empty()) << "nothing is asked during the drag";

  // The target names the folder after the drag loop has ended, as Dolphin does.
  frame.Drags().ArkNamed(QString::fromStdString(folder));
  EXPECT_TRUE(questions.asked.empty()) << "nor while the target's call is answered";
  ASSERT_TRUE(test::ProcessUntil([&] {
    return test::ReadAll(folder + "a.txt") == "aaaaa" && test::ReadAll(folder + "c.txt") == "ccccc";
  }));
  EXPECT_EQ(questions.asked, std::vector<std::string>{"replace c.txt"});
  EXPECT_TRUE(test::ProcessUntil([&] { return !doc.IsConnectionBusy(); }));
  EXPECT_EQ(LinesStartingWith(server.Lines(), "RETR"), (std::vector<std::string>{"RETR /a.txt", "RETR /c.txt"}));
  std::vector<std::string> there;
  for (const auto& f : fs::directory_iterator(folder)) there.push_back(f.path().filename().string());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<std::string>{"a.txt", "c.txt"})) << "no marker folder left";

  // A second answer for the same drag downloads nothing more.
  const std::string other = scratch.Path() + "/other/";
  fs::create_directory(other);
  frame.Drags().ArkNamed(QString::fromStdString(other));
  test::Settle();
  EXPECT_TRUE(fs::is_empty(other));
  frame.Drags().SetDownloadQuestions(nullptr);
}

// Local files dropped from a file manager upload into the shown folder,
// which is then listed again; other addresses are left out, and the
// program's own marker folder dragged back uploads nothing.
TEST_F(ListCommandsTest, LocalFilesDroppedOnTheListUploadIntoTheShownFolder) {
  server.On("STOR", FtpScript{Reply("150 Ok to send\r\n"), test::DataReceive(), Reply("226 Stored\r\n")});
  Connect();
  const std::string local = scratch.Path() + "/local/";
  fs::create_directories(local + "tarndrop");
  test::WriteAll(local + "one.bin", "1");
  test::WriteAll(local + "two words.bin", "22");
  QAbstractItemView* view = View();
  auto dropOnList = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  };
  const size_t listedBefore = LinesStartingWith(server.Lines(), "LIST").size();

  dropOnList({QUrl::fromLocalFile(QString::fromStdString(local + "one.bin")),
              QUrl(QStringLiteral("sftp://example.org/etc/passwd")),
              QUrl::fromLocalFile(QString::fromStdString(local + "two words.bin"))});
  ASSERT_TRUE(test::ProcessUntil([&] {
    return LinesStartingWith(server.Lines(), "LIST").size() > listedBefore && !doc.IsConnectionBusy();
  })) << "the refresh marker lists the folder again";
  EXPECT_EQ(LinesStartingWith(server.Lines(), "STOR"), (std::vector<std::string>{"STOR one.bin", "STOR two words.bin"}));

  // The marker folder dragged back ends the drop before anything is sent:
  // the next drop's file is the only one stored after it (the session
  // runs its requests in order).
  const size_t stored = LinesStartingWith(server.Lines(), "STOR").size();
  dropOnList({QUrl::fromLocalFile(QString::fromStdString(local + "tarndrop")),
              QUrl::fromLocalFile(QString::fromStdString(local + "one.bin"))});
  dropOnList({QUrl::fromLocalFile(QString::fromStdString(local + "two words.bin"))});
  ASSERT_TRUE(test::ProcessUntil([&] { return LinesStartingWith(server.Lines(), "STOR").size() > stored; }));
  EXPECT_TRUE(test::ProcessUntil([&] { return !doc.IsConnectionBusy(); }));
  const std::vector<std::string> stores = LinesStartingWith(server.Lines(), "STOR");
  EXPECT_EQ(std::vector<std::string>(stores.begin() + static_cast<long>(stored), stores.end()),
            std::vector<std::string>{"STOR two words.bin"});

  // A drag of our own remote entries is not taken for local files.
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(QString::fromStdString(local + "one.bin"))});
  EXPECT_TRUE(List().AcceptsDrop(mixed));
  mixed.setData(RemoteDragData::kRemoteItemsFormat, "/a.txt\n");
  EXPECT_FALSE(List().AcceptsDrop(mixed));
}

// Backspace and Alt+Up in the list open the parent folder, as in the tree.
TEST_F(ListCommandsTest, BackspaceAndAltUpInTheListGoUpOneLevel) {
  Connect();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Up, Qt::AltModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
    Select({"docs"});
    List().OpenFocused();
    ASSERT_TRUE(test::ProcessUntil([&] {
      return !List().IsBusy() && List().Caption()->text() == QStringLiteral(" Contents of '/docs/'");
    }));
    QTest::keyClick(View(), k.key, k.modifiers);
    EXPECT_TRUE(test::ProcessUntil([&] {
      return !List().IsBusy() && List().Caption()->text() == QStringLiteral(" Contents of '/'");
    })) << List().Caption()->text().toStdString();
  }
}

// Select All and Invert Selection follow the rows, and work.
TEST_F(ListCommandsTest, SelectAllAndInvertSelectionAreOfferedWhenTheListHasRows) {
  QAction* selectAll = frame.Action(ID_EDIT_SELECT_ALL);
  QAction* invert = frame.Action(ID_EDIT_INVERT_SELECTION);
  frame.UpdateCommandStates();
  EXPECT_FALSE(selectAll->isEnabled()) << "no rows yet";
  EXPECT_FALSE(invert->isEnabled());
  Connect();
  ASSERT_TRUE(selectAll->isEnabled());
  ASSERT_TRUE(invert->isEnabled());
  auto selected = [&] { return List().Selection()->selectedRows().size(); };
  selectAll->trigger();
  EXPECT_EQ(selected(), 4);
  invert->trigger();
  EXPECT_EQ(selected(), 0);
  Select({"a.txt"});
  invert->trigger();
  EXPECT_EQ(selected(), 3);
  EXPECT_FALSE(List().Selection()->isRowSelected(RowOf("a.txt")));
}

// A right click on a row offers the file's commands; on empty space, with a
// row still selected, the list's own menu.
TEST_F(ListCommandsTest, ARightClickOnEmptySpaceGivesTheListsOwnMenu) {
  Connect();
  List().SetStyle(CFTPList::kDetails);
  test::Settle();
  CFTPList& list = List();
  auto* view = View();
  const int aRow = RowOf("a.txt");
  ASSERT_GE(aRow, 0);
  const QPoint onRow = view->visualRect(list.Model().index(aRow, CFTPItem::kName)).center();
  const QPoint empty(view->viewport()->width() / 2, view->viewport()->height() - 5);
  ASSERT_FALSE(view->indexAt(empty).isValid());
  const struct {
    const char* where;
    QPoint at;
    std::vector<std::string> items;
  } cases[] = {
      {"on a.txt", onRow, {"&Open", "&Quick View", "", "Dow&nload", "Download &To...", "", "&Delete", "Rena&me", "", "P&roperties"}},
      {"empty space", empty, {"&View", "", "Arrange &Icons", "", "New &Folder", "", "&Refresh", "&Upload..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    list.Selection()->setCurrentIndex(list.Model().index(aRow, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::vector<std::string> items;
    QTimer::singleShot(50, [&] {
      if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) items.push_back(action->text().toStdString());
        menu->close();
      }
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, c.at, view->viewport()->mapToGlobal(c.at));
    QApplication::sendEvent(view->viewport(), &click);
    EXPECT_EQ(items, c.items);
  }
  EXPECT_TRUE(list.Selection()->selectedRows().empty()) << "the click on empty space left nothing selected";
}

// A right press on a row followed by a move past the drag distance drags
// the selection, as the left button does, and opens no menu; a right click
// without such a move still opens the row's menu, once the button is up.
// The context menu event comes right after the press, as the platform
// sends it on this system.
TEST_F(ListCommandsTest, ARightButtonDragStartsADragAndARightClickStillOpensTheMenu) {
  Connect();
  Select({"a.txt", "c.txt"});
  std::vector<std::vector<std::string>> drags;
  List().SetDragStarter([&](QWidget*, std::vector<RemoteEntry> entries, const QPixmap&, const QPoint&) {
    std::vector<std::string> names;
    for (const RemoteEntry& e : entries) names.push_back(e.Name());
    drags.push_back(names);
  });
  QAbstractItemView* view = View();
  QWidget* viewport = view->viewport();
  const QPoint from = view->visualRect(List().Model().index(RowOf("a.txt"), 0)).center();
  const int far = QApplication::startDragDistance() + 5;
  const struct {
    const char* what;
    int move;
    bool drags;
  } cases[] = {{"click", 0, false}, {"short move", 1, false}, {"drag", far, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    drags.clear();
    std::vector<std::string> menu;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : popup->actions()) menu.push_back(action->text().toStdString());
        popup->close();
      }
    });
    watch.start(20);
    const QPoint to = from + QPoint(c.move, 0);
    QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QContextMenuEvent asked(QContextMenuEvent::Mouse, from, viewport->mapToGlobal(from));
    QApplication::sendEvent(viewport, &asked);
    EXPECT_TRUE(menu.empty()) << "not while the button is down";
    if (c.move > 0) {
      QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::RightButton,
                       Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    if (c.drags) {
      test::ProcessFor(200);
      EXPECT_TRUE(menu.empty());
      EXPECT_EQ(drags, (std::vector<std::vector<std::string>>{{"a.txt", "c.txt"}}));
    } else {
      EXPECT_TRUE(test::ProcessUntil([&] { return !menu.empty(); }));
      EXPECT_EQ(menu.front(), "&Open");
      EXPECT_TRUE(drags.empty());
    }
  }
}

// Short names are drawn whole in the icon styles: each row is as wide as
// its name needs (with the style's text margins), never cut to "ma...".
TEST_F(ListCommandsTest, IconStylesShowShortNamesWhole) {
  server.Set("LIST", Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 a\r\n"
                             "-rw-r--r-- 1 u g 5 Mar 05  2024 data\r\n"
                             "-rw-r--r-- 1 u g 5 Mar 05  2024 many\r\n"
                             "-rw-r--r-- 1 u g 5 Mar 05  2024 readme.txt\r\n"
                             "-rw-r--r-- 1 u g 5 Mar 05  2024 c.txt\r\n"));
  frame.ConnectWithProfile(test::FakeSiteProfile(server.Port()));
  ASSERT_TRUE(Shows("many"));
  const struct {
    const char* name;
    int style;
  } styles[] = {{"Large Icons", CFTPList::kLargeIcons}, {"Small Icons", CFTPList::kSmallIcons}, {"List", CFTPList::kList}};
  for (const auto& s : styles) {
    SCOPED_TRACE(s.name);
    List().SetStyle(s.style);
    test::Settle();
    QListView* view = List().IconsView();
    view->doItemsLayout();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (const char* name : {"a", "data", "many", "readme.txt", "c.txt"}) {
      const int row = RowOf(name);
      ASSERT_GE(row, 0) << name;
      const QRect rect = view->visualRect(List().Model().index(row, CFTPItem::kName));
      const int needed = view->fontMetrics().horizontalAdvance(QString::fromLatin1(name)) + 2 * margin;
      EXPECT_GE(rect.width(), needed) << name;
    }
  }
}

// Open hands the file to the desktop; when no program takes it, the user is
// offered Quick View, which shows the file on Yes.
TEST_F(ListCommandsTest, OpenWithoutAProgramForTheTypeOffersQuickView) {
  Connect();
  const struct {
    const char* name;
    bool programTakesIt;
    QMessageBox::StandardButton answer;
    bool viewerShown;
  } cases[] = {
      {"a program opens it", true, QMessageBox::NoButton, false},
      {"none, and Yes", false, QMessageBox::Yes, true},
      {"none, and No", false, QMessageBox::No, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> opened;
    frame.SetFileOpener([&](const QString& path) {
      opened.push_back(path.toStdString());
      return c.programTakesIt;
    });
    std::string asked;
    if (!c.programTakesIt) {
      WhenUp<QMessageBox>([&](QMessageBox* box) {
        asked = box->text().toStdString();
        box->button(c.answer)->click();
      });
    }
    Select({"a.txt"});
    frame.Action(ID_FILE_OPEN_EXPLORE)->trigger();
    ASSERT_TRUE(test::ProcessUntil([&] { return !opened.empty() && (c.programTakesIt || !asked.empty()); }));
    test::Settle();
    // The file keeps its name, in a folder of its own in the temporary folder.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(fs::path(opened[0]).filename(), "a.txt");
    EXPECT_EQ(fs::path(opened[0]).parent_path().parent_path(), fs::path(scratch.Path()));
    if (!c.programTakesIt) {
      EXPECT_EQ(asked, "No program is set to open a.txt. Do you want to view it with Quick View?");
    }
    std::vector<CQuickViewer*> viewers;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* viewer = qobject_cast<CQuickViewer*>(window)) viewers.push_back(viewer);
    ASSERT_EQ(viewers.size(), c.viewerShown ? 1u : 0u);
    if (c.viewerShown) {
      EXPECT_TRUE(viewers[0]->isVisible());
      EXPECT_EQ(viewers[0]->TextShown().toStdString(), "aaaaa");
      delete viewers[0];
    }
  }
}

}  // namespace
}  // namespace tarn
