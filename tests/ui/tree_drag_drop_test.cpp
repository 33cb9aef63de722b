// Drags onto and out of the folder tree in the program as main() makes it:
// local files dropped on a node upload into that node's folder (a real
// server shows what arrived), the drop target's look while a drag is over
// the tree, what the tree refuses, and the folder a drag out of it carries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/Profile.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DragOutController.h"
#include "ui/FolderTree.h"
#include "ui/MainFrame.h"
#include "ui/RemoteDragData.h"
#include "ui/TarnwickApp.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::FtpScript;
using test::Listing;
using test::Reply;

QMimeData* LocalFiles(const std::vector<std::string>& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
  data->setUrls(urls);
  return data;
}

// One drag event of `data` at `at` on the tree's viewport, as a file
// manager's drag brings it; whether the tree took it, for a copy.
bool SendDrag(CFTPTree& tree, QEvent::Type type, const QMimeData& data, QPoint at = {}) {
  QWidget* viewport = tree.Tree()->viewport();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  if (type == QEvent::DragLeave) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    return false;
  }
  if (type == QEvent::DragEnter) {
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    return enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
  }
  if (type == QEvent::DragMove) {
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    return move.isAccepted() && move.dropAction() == Qt::CopyAction;
  }
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

QPoint CentreOf(CFTPTree& tree, const std::string& path) {
  return tree.Tree()->visualItemRect(tree.NodeOf(path)).center();
}

// Whether a node looks selected: the right end of its row, past its label,
// has the selection's colour (give or take the focus cue drawn over it).
bool LooksSelected(CFTPTree& tree, const std::string& path) {
  const QRect row = tree.Tree()->visualItemRect(tree.NodeOf(path));
  const QColor seen = tree.Tree()->viewport()->grab().toImage().pixelColor(row.right() - 2, row.center().y());
  const QColor selection = tree.Tree()->palette().color(QPalette::Highlight);
  return std::max({std::abs(seen.red() - selection.red()), std::abs(seen.green() - selection.green()),
                   std::abs(seen.blue() - selection.blue())}) < 16;
}

class TreeDragDropTest : public ::testing::Test {
 protected:
  TreeDragDropTest() : frame(program.Frame()), doc(*program.Doc()), tree(*frame.FolderTree()) {
    SetTheTempFolder(scratch.Path() + "/");
    frame.resize(900, 600);
    frame.show();
    test::Settle();
  }
  ~TreeDragDropTest() override { doc.Disconnect(); }

  // Connected, with the start folder "/" current and its subfolders'
  // nodes in sight.
  void Connected(const CProfile& site, const std::string& subfolder) {
    frame.ConnectWithProfile(site);
    ASSERT_TRUE(test::ProcessUntil([&] { return tree.NodeOf(subfolder) && !doc.IsConnectionBusy(); }));
    tree.Tree()->expandAll();
    ASSERT_EQ(doc.CurrentFolder()->GetPath(), "/");
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  CTarnwickApp program;
  CMainFrame& frame;
  CTarnwickDoc& doc;
  CFTPTree& tree;
};

class FakeSiteTreeTest : public TreeDragDropTest {
 protected:
  FakeSiteTreeTest() {
    server.On("USER", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", Reply("257 \"/\" is current\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"))
        .On("STOR", FtpScript{Reply("150 Ok to send\r\n"), test::DataReceive(), Reply("226 Stored\r\n")})
        .On("LIST", Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 docs\r\n"
                            "-rw-r--r-- 1 u g    5 Mar 05  2024 a.txt\r\n"));
  }
  void Connected() { TreeDragDropTest::Connected(test::FakeSiteProfile(server.Port()), "/docs/"); }
  std::vector<std::string> Stored() {
    std::vector<std::string> stored;
    for (const std::string& line : server.Lines())
      if (line.rfind("STOR", 0) == 0) stored.push_back(line);
    return stored;
  }

  test::FakeFtpServer server;
};

// While local files are dragged over a node, that node looks selected and
// the selected one does not; once the drag leaves or ends, the selection
// looks as before. The current folder never changes on the way.
TEST_F(FakeSiteTreeTest, TheDropTargetLooksSelectedOnlyWhileTheDragIsOverIt) {
  Connected();
  const std::string file = scratch.Path() + "/one.bin";
  test::WriteAll(file, "1");
  const std::unique_ptr<QMimeData> data(LocalFiles({file}));
  const QPoint docs = CentreOf(tree, "/docs/");
  const QPoint empty(5, tree.Tree()->viewport()->height() - 5);
  ASSERT_EQ(tree.Tree()->itemAt(empty), nullptr);
  ASSERT_TRUE(LooksSelected(tree, "/"));
  ASSERT_FALSE(LooksSelected(tree, "/docs/"));

  for (const QEvent::Type end : {QEvent::DragLeave, QEvent::Drop}) {
    SCOPED_TRACE(end == QEvent::Drop ? "drop on empty space" : "leave");
    EXPECT_TRUE(SendDrag(tree, QEvent::DragEnter, *data, docs));
    EXPECT_TRUE(SendDrag(tree, QEvent::DragMove, *data, docs));
    EXPECT_EQ(tree.DropTarget(), tree.NodeOf("/docs/"));
    EXPECT_TRUE(LooksSelected(tree, "/docs/"));
    EXPECT_FALSE(LooksSelected(tree, "/")) << "the selection gives way to the drop target";
    EXPECT_FALSE(SendDrag(tree, QEvent::DragMove, *data, empty)) << "no node under the pointer";
    EXPECT_EQ(tree.DropTarget(), nullptr);
    EXPECT_TRUE(SendDrag(tree, QEvent::DragMove, *data, docs));
    EXPECT_EQ(tree.DropTarget(), tree.NodeOf("/docs/"));
    EXPECT_FALSE(SendDrag(tree, end, *data, empty));
    EXPECT_EQ(tree.DropTarget(), nullptr);
    EXPECT_FALSE(LooksSelected(tree, "/docs/"));
    EXPECT_TRUE(LooksSelected(tree, "/"));
    EXPECT_EQ(tree.Tree()->currentItem(), tree.NodeOf("/"));
    EXPECT_EQ(doc.CurrentFolder()->GetPath(), "/");
  }
  test::ProcessFor(200);
  EXPECT_TRUE(Stored().empty()) << "nothing was dropped on a node";
}

// A drag of our own remote entries is not taken for local files, nor is a
// drag without addresses; neither highlights a node or uploads anything.
TEST_F(FakeSiteTreeTest, TheTreeRefusesDragsThatBringNoLocalFiles) {
  Connected();
  const std::string file = scratch.Path() + "/one.bin";
  test::WriteAll(file, "1");
  const std::unique_ptr<QMimeData> ours(LocalFiles({file}));
  ours->setData(RemoteDragData::kRemoteItemsFormat, "/a.txt\n");
  QMimeData text;
  text.setText(QStringLiteral("/etc/passwd"));
  const QPoint docs = CentreOf(tree, "/docs/");
  for (const QMimeData* data : {static_cast<const QMimeData*>(ours.get()), static_cast<const QMimeData*>(&text)}) {
    EXPECT_FALSE(tree.AcceptsDrop(*data));
    EXPECT_FALSE(SendDrag(tree, QEvent::DragEnter, *data, docs));
    EXPECT_FALSE(SendDrag(tree, QEvent::DragMove, *data, docs));
    EXPECT_EQ(tree.DropTarget(), nullptr);
    EXPECT_FALSE(SendDrag(tree, QEvent::Drop, *data, docs));
  }
  test::ProcessFor(200);
  EXPECT_TRUE(Stored().empty());
}

// A drag out of the tree, with either button, carries the pressed node's
// folder as its parent's listing shows it, and leaves the current folder
// as it was; the root is not dragged, and a click still opens the folder.
TEST_F(FakeSiteTreeTest, ADragFromANodeCarriesItsFolder) {
  Connected();
  struct Started {
    QWidget* source;
    std::vector<RemoteEntry> entries;
    QPixmap image;
  };
  std::vector<Started> drags;
  tree.SetDragStarter([&](QWidget* source, std::vector<RemoteEntry> entries, const QPixmap& image, const QPoint&) {
    drags.push_back({source, std::move(entries), image});
  });
  QWidget* viewport = tree.Tree()->viewport();
  auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  const int far = QApplication::startDragDistance() + 5;
  const struct {
    const char* node;
    Qt::MouseButton button;
    bool drags;
  } cases[] = {
      {"/docs/", Qt::LeftButton, true},
      {"/docs/", Qt::RightButton, true},
      {"/", Qt::LeftButton, false},
      {"/", Qt::RightButton, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node) + (c.button == Qt::LeftButton ? " left" : " right"));
    drags.clear();
    const QPoint from = CentreOf(tree, c.node);
    mouse(QEvent::MouseButtonPress, from, c.button, c.button);
    mouse(QEvent::MouseMove, from + QPoint(1, 0), Qt::NoButton, c.button);
    EXPECT_TRUE(drags.empty()) << "not far enough yet";
    mouse(QEvent::MouseMove, from + QPoint(far, 0), Qt::NoButton, c.button);
    mouse(QEvent::MouseButtonRelease, from + QPoint(far, 0), c.button, Qt::NoButton);
    test::Settle();
    ASSERT_EQ(drags.size(), c.drags ? 1u : 0u);
    if (c.drags) {
      EXPECT_EQ(drags[0].source, tree.Tree());
      ASSERT_EQ(drags[0].entries.size(), 1u);
      EXPECT_EQ(drags[0].entries[0].FullPath(), "/docs");
      EXPECT_EQ(drags[0].entries[0].Name(), "docs");
      EXPECT_TRUE(drags[0].entries[0].IsFolder());
      EXPECT_FALSE(drags[0].image.isNull());
    }
    EXPECT_EQ(doc.CurrentFolder()->GetPath(), "/");
  }

  // Pressed and released without a move: the node is selected, its folder opens.
  const QPoint docs = CentreOf(tree, "/docs/");
  mouse(QEvent::MouseButtonPress, docs, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, docs, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(test::ProcessUntil([&] { return doc.CurrentFolder()->GetPath() == "/docs/"; }));
  EXPECT_EQ(tree.Tree()->currentItem(), tree.NodeOf("/docs/"));
  EXPECT_TRUE(drags.empty());
}

// A start folder below folders never listed: its node drags as a plain
// folder entry of its path, which a folder download needs no more of.
TEST_F(FakeSiteTreeTest, ANodeWhoseParentWasNeverListedDragsAsAPlainFolder) {
  server.Set("PWD", Reply("257 \"/pub/gnu\" is current\r\n"));
  CProfile site = test::FakeSiteProfile(server.Port());
  site.initialPath = "/pub/gnu/";
  frame.ConnectWithProfile(site);
  ASSERT_TRUE(test::ProcessUntil([&] { return tree.NodeOf("/pub/gnu/docs/") && !doc.IsConnectionBusy(); }));
  tree.Tree()->expandAll();
  std::vector<RemoteEntry> carried;
  tree.SetDragStarter([&](QWidget*, std::vector<RemoteEntry> entries, const QPixmap&, const QPoint&) {
    carried = std::move(entries);
  });
  const QPoint from = CentreOf(tree, "/pub/gnu/");
  test::DragWithMouse(tree.Tree()->viewport(), from, from + QPoint(QApplication::startDragDistance() + 5, 0));
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].FullPath(), "/pub/gnu");
  EXPECT_EQ(carried[0].Name(), "gnu");
  EXPECT_TRUE(carried[0].IsFolder());
  EXPECT_FALSE(carried[0].IsLink());
}

// Two local files and a folder dropped on a node that is not the current
// folder arrive in that node's folder on a real server, byte for byte; the
// program's marker folder dropped first uploads nothing. The node then
// dragged out downloads the folder back.
TEST_F(TreeDragDropTest, LocalFilesDroppedOnANodeUploadIntoItsFolderAndTheNodeDragsBackOut) {
  const std::string home = test::Env("TARN_FTP_HOME").value_or("");
  const int port = std::atoi(test::Env("TARN_FTP_VSFTPD_PORT").value_or("0").c_str());
  if (home.empty() || port == 0 || test::Env("TARN_FTP_SERVERS_UP").value_or("").find("vsftpd") == std::string::npos)
    GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  const std::string name = "treedrop-" + std::to_string(getpid());
  const std::string remote = home + "/" + name;
  ASSERT_TRUE(fs::create_directory(remote));
  fs::permissions(remote, fs::perms::all);
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{remote};

  const std::string local = scratch.Path() + "/local/";
  fs::create_directories(local + "tarndrop");
  fs::create_directories(local + "sub folder");
  const std::string big(70 * 1024, 'b');  // over the background threshold
  test::WriteAll(local + "one.bin", "one\r\n\x01");
  test::WriteAll(local + "two words.txt", big);
  test::WriteAll(local + "sub folder/inner.txt", "inner");
  test::WriteAll(local + "stray.bin", "stray");

  CProfile site("Real site");
  site.host = "127.0.0.1";
  site.port = static_cast<uint16_t>(port);
  site.login = test::Env("TARN_FTP_USER").value_or("");
  site.password = test::Env("TARN_FTP_PASS").value_or("");
  site.anonymous = 0;
  site.pasvMode = 1;
  Connected(site, "/" + name + "/");
  const std::string node = "/" + name + "/";

  const std::unique_ptr<QMimeData> marker(LocalFiles({local + "tarndrop", local + "stray.bin"}));
  const std::unique_ptr<QMimeData> files(LocalFiles({local + "one.bin", local + "two words.txt", local + "sub folder"}));
  for (const QMimeData* data : {marker.get(), files.get()}) {
    EXPECT_TRUE(SendDrag(tree, QEvent::DragEnter, *data, CentreOf(tree, node)));
    EXPECT_TRUE(SendDrag(tree, QEvent::DragMove, *data, CentreOf(tree, node)));
    EXPECT_TRUE(SendDrag(tree, QEvent::Drop, *data, CentreOf(tree, node)));
    EXPECT_EQ(tree.DropTarget(), nullptr);
  }
  ASSERT_TRUE(test::ProcessUntil([&] {
    return test::ReadAll(remote + "/one.bin") == "one\r\n\x01" && test::ReadAll(remote + "/two words.txt") == big &&
           test::ReadAll(remote + "/sub folder/inner.txt") == "inner" && !doc.IsConnectionBusy();
  }));
  std::vector<std::string> there;
  for (const auto& f : fs::directory_iterator(remote)) there.push_back(f.path().filename().string());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<std::string>{"one.bin", "sub folder", "two words.txt"})) << "no stray.bin";
  EXPECT_EQ(doc.CurrentFolder()->GetPath(), "/");

  // The node dragged back out, through the frame's own drag, and dropped
  // where Ark's route names a folder: the folder arrives with everything in
  // it. (A folder download goes by the listing the program has: the one
  // made after the new subfolder may predate the background upload.)
  doc.Refresh(doc.FindFolder(node), false);
  ASSERT_TRUE(test::ProcessUntil([&] { return !doc.FindFolder(node)->refreshing && !doc.IsConnectionBusy(); }));
  const std::string back = scratch.Path() + "/back/";
  fs::create_directory(back);
  const QPoint from = CentreOf(tree, node);
  test::DragWithMouse(tree.Tree()->viewport(), from, from + QPoint(QApplication::startDragDistance() + 10, 0));
  frame.Drags().ArkNamed(QString::fromStdString(back));
  const std::string arrived = back + name + "/";
  EXPECT_TRUE(test::ProcessUntil([&] {
    return test::ReadAll(arrived + "one.bin") == "one\r\n\x01" && test::ReadAll(arrived + "two words.txt") == big &&
           test::ReadAll(arrived + "sub folder/inner.txt") == "inner" && !doc.IsConnectionBusy();
  }));
  EXPECT_EQ(doc.CurrentFolder()->GetPath(), "/") << "the drag did not open the folder";
}

}  // namespace
}  // namespace tarn
