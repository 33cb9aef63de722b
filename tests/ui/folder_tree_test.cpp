/*
 * Drives the folder tree and the contents list against a scripted fake FTP server through a
 * headless window's document. Each test points the document's views at its own tree or list, opens
 * a session, and pumps events until the expected nodes, looks or server lines appear. It then
 * checks what the widgets show and which commands the server received. The fixture scripts the
 * login and folder replies, and its destructor disconnects and clears the views. Tests that
 * install their own view put the fixture's tree back before that view goes out of scope.
 */
#include "ui/FolderTree.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <algorithm>
#include <vector>

#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QTreeWidget>

#include <string>

#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"

namespace tarn {
namespace {

using test::DataSend;
using test::FtpScript;

using test::Listing;

class FolderTreeTest : public ::testing::Test {
 protected:
  FolderTreeTest() {
    // Temporary files go under this test's scratch folder, given with its closing slash.
    SetTheTempFolder(scratch.Path() + "/");
    // Default replies for login and navigation; single tests change a reply with Set or add
    // commands such as DELE, MKD and RNFR with On.
    server.On("USER", test::Reply("230 Welcome\r\n"))
        .On("SYST", test::Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", test::Reply("257 \"/pub/gnu\" is current\r\n"))
        .On("CWD", test::Reply("250 OK\r\n"))
        .On("TYPE", test::Reply("200 Type set\r\n"));
    // The fixture's tree has no document, so the document gets a tree view that outlives every
    // test body.
    window.doc.SetViews(nullptr, &tree, nullptr);
  }
  ~FolderTreeTest() override {
    // Disconnecting before the views are cleared means no update from the session's end reaches a
    // view that is being torn down.
    window.doc.Disconnect();
    window.doc.SetViews(nullptr, nullptr, nullptr);
  }
  CProfile Profile() {
    CProfile p = test::FakeSiteProfile(server.Port());
    // Matches the scripted PWD reply, so the session lands in /pub/gnu/ without any further change
    // of folder.
    p.initialPath = "/pub/gnu/";
    return p;
  }
  bool PumpUntil(const std::function<bool()>& done) {
    // Events are processed on every poll, so queued updates from the session reach the views
    // before the condition is checked.
    return window.PumpUntil([&] {
      QCoreApplication::processEvents();
      return done();
    });
  }
  std::string Label(const std::string& path) {
    QTreeWidgetItem* node = tree.NodeOf(path);
    // Returns "(none)" for a path with no node, so a failing comparison prints readably.
    return node ? node->text(0).toStdString() : "(none)";
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server;
  test::HeadlessWindow window;
  CFTPTree tree{nullptr};
};

TEST_F(FolderTreeTest, TheStartFolderShowsItsChainSelectedAndListedFoldersGrowChildren) {
  // Rebuilt on the window's document (the fixture's tree has none).
  CFTPTree shown(&window.doc);
  window.doc.SetViews(nullptr, &shown, nullptr);
  // Only the folder src becomes a node under gnu; the file README stays out of the tree.
  server.Set("LIST", Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 src\r\n"
                             "-rw-r--r-- 1 u g 5 Mar 05  2024 README\r\n"));
  ASSERT_EQ(window.doc.OpenSession(Profile()), 1);
  // The src node only appears once gnu's listing has arrived, so this waits for the whole connect.
  ASSERT_TRUE(PumpUntil([&] { return shown.NodeOf("/pub/gnu/src/") != nullptr; }));

  // '/', 'pub' and 'gnu', with 'gnu' selected; its listed subfolder under it.
  ASSERT_NE(shown.NodeOf("/"), nullptr);
  EXPECT_EQ(shown.NodeOf("/")->text(0).toStdString(), "/");
  EXPECT_EQ(shown.NodeOf("/pub/")->text(0).toStdString(), "pub");
  EXPECT_EQ(shown.NodeOf("/pub/")->parent(), shown.NodeOf("/"));
  EXPECT_EQ(shown.NodeOf("/pub/gnu/")->parent(), shown.NodeOf("/pub/"));
  EXPECT_EQ(shown.Tree()->currentItem(), shown.NodeOf("/pub/gnu/"));
  EXPECT_EQ(shown.NodeOf("/pub/gnu/src/")->parent(), shown.NodeOf("/pub/gnu/"));
  EXPECT_EQ(shown.NodeOf("/pub/")->childCount(), 1);  // nothing but the chain until listed
  EXPECT_EQ(shown.LookOf("/pub/gnu/"), CFTPTree::Look::Listed);
  EXPECT_EQ(shown.LookOf("/pub/"), CFTPTree::Look::NotListed);
  EXPECT_EQ(shown.Caption()->text().toStdString(), " All Folders");

  // Selecting a grey node lists it: green while listing, then listed.
  server.Set("LIST", Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 gnu\r\n"
                             "drwxr-xr-x 2 u g 4096 Mar 05  2024 kde\r\n"));
  // The paused CWD keeps /pub/ in its listing state long enough for the check right after the
  // selection.
  server.Set("CWD", FtpScript{test::Pause(300), test::Reply("250 OK\r\n")});
  shown.Tree()->setCurrentItem(shown.NodeOf("/pub/"));
  // Selecting the node marks it as listing at once, before any server reply is processed.
  EXPECT_EQ(shown.LookOf("/pub/"), CFTPTree::Look::Listing);
  ASSERT_TRUE(PumpUntil([&] { return shown.LookOf("/pub/") == CFTPTree::Look::Listed; }));
  EXPECT_EQ(shown.NodeOf("/pub/")->childCount(), 2);
  ASSERT_NE(shown.NodeOf("/pub/kde/"), nullptr);

  // A folder gone on the server loses its node when its listing fails.
  server.Set("CWD", test::Reply("550 No such folder\r\n"));
  shown.Tree()->setCurrentItem(shown.NodeOf("/pub/kde/"));
  ASSERT_TRUE(PumpUntil([&] { return shown.NodeOf("/pub/kde/") == nullptr; }));
  EXPECT_EQ(window.doc.FindFolder("/pub/kde/"), nullptr);

  window.doc.Disconnect();
  // Disconnect empties the tree completely, root included.
  EXPECT_EQ(shown.Tree()->topLevelItemCount(), 0);
  // Put back before shown is destroyed at the end of the scope.
  window.doc.SetViews(nullptr, &tree, nullptr);
}

TEST_F(FolderTreeTest, TheFocusArrivingWhileTheStartFolderIsOnItsWayOpensNothing) {
  CFTPTree shown(&window.doc);
  window.doc.SetViews(nullptr, &shown, nullptr);
  server.Set("LIST", Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 README\r\n"));
  // The 400 ms pause keeps the start folder on its way while the focus event arrives.
  server.Set("CWD", FtpScript{test::Pause(400), test::Reply("250 OK\r\n")});
  ASSERT_EQ(window.doc.OpenSession(Profile()), 1);
  // The user clicks into the window (or types) while the site is being
  // reached: the tree has its root and nothing current yet.
  ASSERT_TRUE(PumpUntil([&] { return shown.Tree()->topLevelItemCount() > 0; }));
  // The root exists but no item is current yet: the state in which a focus could open the root.
  ASSERT_EQ(shown.Tree()->currentItem(), nullptr);
  QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(shown.Tree(), &focus);

  ASSERT_TRUE(PumpUntil([&] { return shown.LookOf("/pub/gnu/") == CFTPTree::Look::Listed; }));
  // A further 300 ms lets any late change of folder caused by the focus reach the server and the
  // tree.
  test::ProcessFor(300);
  ASSERT_NE(window.doc.CurrentFolder(), nullptr);
  EXPECT_EQ(window.doc.CurrentFolder()->GetPath(), "/pub/gnu/");
  EXPECT_EQ(shown.Tree()->currentItem(), shown.NodeOf("/pub/gnu/"));
  for (const std::string& line : server.Lines()) EXPECT_NE(line, "CWD /") << "the focus opened the root";
  window.doc.Disconnect();
  window.doc.SetViews(nullptr, &tree, nullptr);
}

TEST_F(FolderTreeTest, AVolumePrefixShowsInTheRootsLabel) {
  CFTPTree shown(&window.doc);
  CFTPDir root(nullptr, "DKA0:/");
  // The root is marked as not stale, and the tree is updated directly, with no session involved.
  root.stale = 0;
  shown.OnUpdate(kHintCurrentFolder, &root);
  ASSERT_NE(shown.NodeOf("DKA0:/"), nullptr);
  // The volume prefix shows in parentheses rather than the bare path.
  EXPECT_EQ(shown.NodeOf("DKA0:/")->text(0).toStdString(), "(DKA0:)");
  // root was declared after shown and is destroyed first, so the tree is handed a folder-changed
  // hint with no folder before then.
  shown.OnUpdate(kHintFolderChanged, nullptr);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// The contents list's Delete against the fake server: the question's texts,
// No sends nothing, Yes deletes the selection and lists the folder again.
TEST_F(FolderTreeTest, DeletingTwoFilesAsksWithTheCountAndNoSendsNothing) {
  CFTPList list(&window.doc);
  window.doc.SetViews(&list, nullptr, nullptr);
  // With PWD at "/" and an empty initial path the session stays in the root, so deletes name
  // /a.txt.
  server.Set("PWD", test::Reply("257 \"/\" is current\r\n"));
  server.Set("LIST", Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 a.txt\r\n"
                             "-rw-r--r-- 1 u g 5 Mar 05  2024 b.txt\r\n"));
  server.On("DELE", test::Reply("250 Deleted\r\n"));
  CProfile p = Profile();
  p.initialPath = "";
  ASSERT_EQ(window.doc.OpenSession(p), 1);
  ASSERT_TRUE(PumpUntil([&] { return list.Model().rowCount() == 2 && !list.IsBusy(); }));

  std::vector<std::pair<std::string, std::string>> asked;
  bool answer = false;
  // Replaces the message box: each question's title and text are recorded, and the current value
  // of answer is returned.
  list.SetConfirm([&](const QString& title, const QString& text) {
    asked.emplace_back(title.toStdString(), text.toStdString());
    return answer;
  });
  list.SelectAll();
  list.DeleteSelection();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "Confirm Multiple File Delete");
  EXPECT_EQ(asked[0].second, "Are you sure you want to delete these 2 items?");
  // The predicate never holds, so this just pumps for 300 ms to give any stray DELE time to reach
  // the server.
  window.PumpUntil([] { return false; }, 300);
  // rfind with position 0 tests whether the line starts with DELE.
  for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("DELE", 0), 0u) << line;

  // One file: its name in the question; Yes deletes it and lists again.
  const auto before = server.Lines();
  // The LIST count before the delete; the wait below ends on the first listing after it.
  const long lists = std::count(before.begin(), before.end(), "LIST");
  list.Selection()->clearSelection();
  // Rows are sorted by name, so row 0 is a.txt.
  list.Selection()->select(list.Model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  answer = true;
  list.DeleteSelection();
  EXPECT_EQ(asked.back().first, "Confirm File Delete");
  EXPECT_EQ(asked.back().second, "Are you sure you want to delete 'a.txt'?");
  ASSERT_TRUE(PumpUntil([&] {
    const auto lines = server.Lines();
    return std::count(lines.begin(), lines.end(), "LIST") > lists;
  }));
  const auto lines = server.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELE /a.txt"), 1);
  // The listing comes after the delete.
  const auto lastList = std::find(lines.rbegin(), lines.rend(), "LIST").base() - 1;
  EXPECT_LT(std::find(lines.begin(), lines.end(), "DELE /a.txt"), lastList);
  window.doc.Disconnect();
  window.doc.SetViews(nullptr, &tree, nullptr);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Ends the list's name edit with a text, as Enter in its editor would; an
// empty text is an edit ended without a name.
void EndEdit(CFTPList& list, const QString& text) {
  // The list's current view is an item view whose delegate owns the open line editor.
  auto* view = static_cast<QAbstractItemView*>(list.CurrentView());
  QLineEdit* editor = view->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(text);
  // Commit first, then close, as the delegate does on Enter; closing alone would drop the text.
  emit view->itemDelegate()->commitData(editor);
  emit view->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
  // The closed editor goes now, so the next edit finds its own.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FolderTreeTest, NewFolderAndRenameEndWithTheServerAndLeaveNoPlaceholder) {
  CFTPList list(&window.doc);
  // Details style, so the edit opens in the detailed view.
  list.SetStyle(CFTPList::kDetails);
  window.doc.SetViews(&list, nullptr, nullptr);
  server.Set("PWD", test::Reply("257 \"/\" is current\r\n"));
  server.Set("LIST", Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 a.txt\r\n"));
  server.On("MKD", test::Reply("257 Created\r\n"));
  server.On("RNFR", test::Reply("350 Ready\r\n")).On("RNTO", test::Reply("250 Renamed\r\n"));
  CProfile p = Profile();
  p.initialPath = "";
  ASSERT_EQ(window.doc.OpenSession(p), 1);
  ASSERT_TRUE(PumpUntil([&] { return list.Model().rowCount() == 1 && !list.IsBusy(); }));
  list.show();

  // Ended empty: no row stays, nothing is made.
  list.NewFolder();
  // The placeholder row sorts first and carries the default name while its editor is open.
  EXPECT_EQ(list.Model().rowCount(), 2);
  EXPECT_EQ(list.Model().data(list.Model().index(0, 0), Qt::DisplayRole).toString().toStdString(), "New Folder");
  EndEdit(list, "");
  // An empty name removes the placeholder at once, with no server round trip.
  EXPECT_EQ(list.Model().rowCount(), 1);
  window.PumpUntil([] { return false; }, 200);
  for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("MKD", 0), 0u) << line;

  // A name makes the folder.
  list.NewFolder();
  EndEdit(list, "newdir");
  // The placeholder goes as soon as the edit ends; the scripted LIST still names only a.txt, so
  // newdir never shows as a row.
  EXPECT_EQ(list.Model().rowCount(), 1);
  ASSERT_TRUE(PumpUntil([&] {
    const auto lines = server.Lines();
    return std::count(lines.begin(), lines.end(), "MKD /newdir") == 1;
  }));

  // Rename: RNFR and RNTO; the row keeps its text until the folder is shown again.
  ASSERT_TRUE(PumpUntil([&] { return !list.IsBusy() && list.Model().rowCount() == 1; }));
  list.Selection()->setCurrentIndex(list.Model().index(0, 0), QItemSelectionModel::ClearAndSelect);
  list.Rename();
  EndEdit(list, "b.txt");
  // Ending the edit leaves the row's text unchanged; only the server is asked to rename.
  EXPECT_EQ(list.Model().data(list.Model().index(0, 0), Qt::DisplayRole).toString().toStdString(), "a.txt");
  ASSERT_TRUE(PumpUntil([&] {
    const auto lines = server.Lines();
    return std::count(lines.begin(), lines.end(), "RNTO /b.txt") == 1;
  }));
  window.doc.Disconnect();
  window.doc.SetViews(nullptr, &tree, nullptr);
}

}  // namespace
}  // namespace tarn
