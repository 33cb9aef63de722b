/*
 * Tests the remote folder contents pane (CFTPList) and its helpers through their public calls,
 * each test with a test::TempRegistry so stored settings can be read back. The fixture fills a
 * CFTPDir for "/pub" from three Unix listing lines. A test hands that folder to the list through
 * OnUpdate, then checks the caption, rows, selection, busy state, view style, sorting, context
 * menu, auto arrange and drags. Settings written by SetStyle, ApplySettings and the list's
 * destructor are read back through GetProfileInt, so in the persistence tests the order of
 * setting, destroying and reading matters. Other tests check PropertiesSheet and SizeFieldText on
 * one parsed entry, and how WrapName fits names into the large-icon cell.
 */
#include "ui/ContentsList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <QLabel>
#include <QTreeView>

#include "settings/Settings.h"
#include "folders/FTPDir.h"
#include "tests/support/TempRegistry.h"
#include "ui/FolderListModel.h"
#include "ui/IconNameDelegate.h"
#include "ui/PropertiesSheet.h"

namespace tarn {
namespace {

class ContentsListTest : public ::testing::Test {
 protected:
  // Parses two files (sizes 1025 and 1) and one folder, not in name order; later tests find rows
  // by name through the model instead of assuming positions.
  ContentsListTest() {
    ServerKind kind = ServerKind::Unix;
    for (const char* line : {"-rw-r--r--   1 bob  users   1025 Jan  1  2020 b.pdf",
                             "drwxr-xr-x   2 ann  staff   4096 Jan  1  2020 docs",
                             "-rw-r--r--   1 bob  users      1 Jan  1  2020 a.txt"})
      folder.AddListingLine(line, kind);
  }
  // Gives -1 when the key was never written, so a test can tell a stored value from no write at
  // all.
  int Stored(const char* name) { return GetProfileInt(kSettingsSection, name, -1); }

  // Declared before folder, so it is built first and destroyed last, keeping the settings store
  // alive while everything else in the test goes away.
  test::TempRegistry registry;
  // Parentless folder at "/pub"; the caption test expects the path shown with a trailing slash.
  CFTPDir folder{nullptr, "/pub"};
};

TEST_F(ContentsListTest, ShowsTheFolderWithItsCaptionAndTheTopRowSelected) {
  CFTPList list(nullptr);
  list.OnUpdate(kHintCurrentFolder, &folder);
  EXPECT_EQ(list.Caption()->text().toStdString(), " Contents of '/pub/'");
  EXPECT_EQ(list.Model().rowCount(), 3);
  EXPECT_TRUE(list.Selection()->isRowSelected(0));
  EXPECT_FALSE(list.IsBusy());
  // A null folder under kHintFolderChanged empties both the caption and the model.
  list.OnUpdate(kHintFolderChanged, nullptr);
  EXPECT_EQ(list.Caption()->text().toStdString(), "");
  EXPECT_EQ(list.Model().rowCount(), 0);
}

TEST_F(ContentsListTest, AFolderBeingListedShowsTheBusyIndicatorInsteadOfTheList) {
  CFTPList list(nullptr);
  // The refreshing flag set before the update puts the list into its busy state; a later update
  // with the flag cleared is expected to bring the list back.
  folder.refreshing = true;
  list.OnUpdate(kHintFolderChanged, &folder);
  EXPECT_TRUE(list.IsBusy());
  folder.refreshing = false;
  list.OnUpdate(kHintCurrentFolder, &folder);
  EXPECT_FALSE(list.IsBusy());
}

// Only leaving the details style stores column widths: 211, set while in details, is saved on the
// switch to list, but 99, set after leaving details, is not saved on the switch to small icons.
TEST_F(ContentsListTest, LeavingDetailsStoresTheWidthsAndOtherStyleChangesDoNot) {
  {
    CFTPList list(nullptr);
    list.SetStyle(CFTPList::kDetails);
    // ListStyle is written on every SetStyle; the test reads 1 after details and 2 after small
    // icons.
    EXPECT_EQ(Stored("ListStyle"), 1);
    list.DetailsView()->header()->resizeSection(0, 211);
    list.SetStyle(CFTPList::kList);
    EXPECT_EQ(Stored("ColNameWidth"), 211);
    // The group column was never resized, so the stored width is the one the details header
    // already had, 50 here.
    EXPECT_EQ(Stored("ColGroupWidth"), 50);
    list.DetailsView()->header()->resizeSection(0, 99);
    list.SetStyle(CFTPList::kSmallIcons);
    EXPECT_EQ(Stored("ColNameWidth"), 211);
    EXPECT_EQ(Stored("ListStyle"), 2);
  }
  // A fresh list, made after the first one is destroyed, reads back the last style and the saved
  // name-column width.
  CFTPList again(nullptr);
  EXPECT_EQ(again.CurrentStyle(), CFTPList::kSmallIcons);
  EXPECT_EQ(again.DetailsView()->header()->sectionSize(0), 211);
}

TEST_F(ContentsListTest, ThreeClicksOnSizeAndTheLastKeyIsStoredAtExit) {
  {
    CFTPList list(nullptr);
    list.SetStyle(CFTPList::kDetails);
    list.OnUpdate(kHintCurrentFolder, &folder);
    // Emitting the header's sectionClicked signal drives the list's handler the way a real click
    // would, without a visible widget.
    for (int click = 0; click < 3; ++click) emit list.DetailsView()->header()->sectionClicked(2);
    // After three clicks on section 2 the test expects sort key 2, and after a fourth it expects
    // 10.
    EXPECT_EQ(list.Model().SortKey(), 2);
    emit list.DetailsView()->header()->sectionClicked(2);
    EXPECT_EQ(list.Model().SortKey(), 10);
  }
  // Read only after the inner scope closes, because the test expects the key to be written when
  // the list is destroyed.
  EXPECT_EQ(Stored("Sort"), 10);
}

TEST_F(ContentsListTest, WithoutTheDescBarTheListHasTheWholePane) {
  // DescBar is 0 before construction, so the caption starts hidden; ApplySettings rereads the
  // setting on an existing list, so writing 1 and applying shows it again.
  WriteProfileInt(kSettingsSection, "DescBar", 0);
  CFTPList list(nullptr);
  EXPECT_TRUE(list.Caption()->isHidden());
  WriteProfileInt(kSettingsSection, "DescBar", 1);
  list.ApplySettings();
  EXPECT_FALSE(list.Caption()->isHidden());
}

TEST_F(ContentsListTest, InvertSelectionTogglesEveryRow) {
  CFTPList list(nullptr);
  list.OnUpdate(kHintCurrentFolder, &folder);
  // OnUpdate selected row 0, so inverting leaves row 0 unselected and rows 1 and 2 selected;
  // SelectAll then selects all three.
  list.InvertSelection();
  EXPECT_FALSE(list.Selection()->isRowSelected(0));
  EXPECT_TRUE(list.Selection()->isRowSelected(1));
  EXPECT_TRUE(list.Selection()->isRowSelected(2));
  list.SelectAll();
  EXPECT_EQ(list.Selection()->selectedRows().size(), 3);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST(PropertiesSheetTest, ShowsEveryFieldOfTheEntry) {
  test::TempRegistry registry;
  CFTPDir folder(nullptr, "/pub");
  ServerKind kind = ServerKind::Unix;
  folder.AddListingLine("-rw-r--r--   1 bob  users   1536 Jan  1  2020 b.pdf", kind);
  const CFTPItem& entry = *folder.entries[0];
  PropertiesSheet sheet(entry, QIcon());
  EXPECT_EQ(sheet.windowTitle().toStdString(), "b.pdf Properties");
  EXPECT_EQ(sheet.Field("Description:").toStdString(), "No description available");
  EXPECT_EQ(sheet.Field("Location:").toStdString(), "/pub/b.pdf");
  // 1536 bytes gives 1536 / 1024 = 1.50 KB, with two decimals and the exact byte count after it.
  EXPECT_EQ(sheet.Field("Size:").toStdString(), "1.50KB (1536 bytes)");
  EXPECT_EQ(sheet.Field("Owner:").toStdString(), "bob");
  EXPECT_EQ(sheet.Field("Group:").toStdString(), "users");
  EXPECT_EQ(sheet.Field("Permissions:").toStdString(), "-rw-r--r--");
  EXPECT_EQ(SizeFieldText(0).toStdString(), "0.00KB (0 bytes)");
  // uint64_t{5} keeps the shift from overflowing int: 5 << 30 = 5368709120 bytes, and 5368709120 /
  // 1024 = 5242880.00 KB.
  EXPECT_EQ(SizeFieldText(uint64_t{5} << 30).toStdString(), "5242880.00KB (5368709120 bytes)");
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Collects the label of each non-separator action in menu order, & mnemonics included, so tests
// can look items up by label.
std::vector<std::string> Texts(const QMenu& menu) {
  std::vector<std::string> texts;
  for (const QAction* action : menu.actions())
    if (!action->isSeparator()) texts.push_back(action->text().toStdString());
  return texts;
}

TEST_F(ContentsListTest, ALinkShownAsAFolderOffersToBeTreatedAsAFileAndFlips) {
  ServerKind kind = ServerKind::Unix;
  // Adds a symbolic link after the fixture's lines; its row is then found by name, since its
  // position is not assumed.
  folder.AddListingLine("lrwxrwxrwx   1 bob  users     10 Jan  1  2020 current -> releases/9", kind);
  CFTPList list(nullptr);
  list.OnUpdate(kHintCurrentFolder, &folder);
  int row = -1;
  for (int r = 0; r < list.Model().rowCount(); ++r)
    if (list.Model().EntryAt(r)->Name() == "current") row = r;
  ASSERT_GE(row, 0);
  const CFTPItem* link = list.Model().EntryAt(row);
  // The test does not assume which way the link is first shown: it records IsFolder and expects
  // the menu to offer the opposite.
  const bool wasFolder = link->IsFolder();
  list.Selection()->setCurrentIndex(list.Model().index(row, 0), QItemSelectionModel::ClearAndSelect);
  std::unique_ptr<QMenu> menu = list.ContextMenu();
  const std::string offer = wasFolder ? "Treat Link as &File" : "Treat Link as &Folder";
  const std::vector<std::string> texts = Texts(*menu);
  ASSERT_NE(std::find(texts.begin(), texts.end(), offer), texts.end());

  const QIcon before = list.Model().data(list.Model().index(row, 0), Qt::DecorationRole).value<QIcon>();
  // ToggleLink flips the entry in place: the test expects the same CFTPItem pointer at the current
  // row afterwards, a different icon (compared by cacheKey) and the reverse offer in the menu.
  list.ToggleLink();
  EXPECT_EQ(link->IsFolder(), !wasFolder);
  const int now = list.Selection()->currentIndex().row();
  EXPECT_EQ(list.Model().EntryAt(now), link);
  EXPECT_NE(list.Model().data(list.Model().index(now, 0), Qt::DecorationRole).value<QIcon>().cacheKey(),
            before.cacheKey());
  const std::vector<std::string> after = Texts(*list.ContextMenu());
  const std::string back = wasFolder ? "Treat Link as &Folder" : "Treat Link as &File";
  EXPECT_NE(std::find(after.begin(), after.end(), back), after.end());

  // Without a selected row: the list's own menu.
  list.Selection()->clearSelection();
  // With no row selected, ContextMenu gives the list's own menu, which holds View and Arrange
  // Icons.
  std::unique_ptr<QMenu> plain = list.ContextMenu();
  const std::vector<std::string> top = Texts(*plain);
  EXPECT_NE(std::find(top.begin(), top.end(), "&View"), top.end());
  EXPECT_NE(std::find(top.begin(), top.end(), "Arrange &Icons"), top.end());
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST_F(ContentsListTest, AutoArrangeIsOnAtFirstAndItsChoiceOutlivesAStyleChange) {
  CFTPList list(nullptr);
  list.SetStyle(CFTPList::kLargeIcons);
  EXPECT_TRUE(list.AutoArrange());
  EXPECT_EQ(list.IconsView()->movement(), QListView::Static);
  // Turning auto arrange off gives Free movement; turning it back on gives Static movement and
  // Adjust resize mode.
  list.SetAutoArrange(false);
  EXPECT_EQ(list.IconsView()->movement(), QListView::Free);
  // A new style resets the view's movement; the list's choice holds.
  for (int style : {CFTPList::kSmallIcons, CFTPList::kLargeIcons}) {
    list.SetStyle(style);
    // Free movement and Fixed resize mode are expected after each SetStyle to small or large
    // icons, so the list reapplies its own choice after every style change.
    EXPECT_EQ(list.IconsView()->movement(), QListView::Free) << style;
    EXPECT_EQ(list.IconsView()->resizeMode(), QListView::Fixed) << style;
  }
  list.SetAutoArrange(true);
  EXPECT_EQ(list.IconsView()->movement(), QListView::Static);
  EXPECT_EQ(list.IconsView()->resizeMode(), QListView::Adjust);
}

// A drag from a selected row hands on every selected entry, in row order,
// with the pressed row's picture; short moves and empty space start none.
// (Icons the user arranges by hand are moved by the view itself.)
TEST_F(ContentsListTest, ADragFromASelectedRowHandsOnTheSelectedEntries) {
  // One recorded drag, as the starter received it: the entry names in order, the drag picture and
  // its hot spot.
  struct Started {
    std::vector<std::string> names;
    QPixmap image;
    QPoint hotSpot;
  };
  std::vector<Started> drags;
  CFTPList list(nullptr);
  // Replaces the drag start with this callback, so no real drag loop runs and each call stands for
  // one started drag.
  list.SetDragStarter([&](QWidget*, std::vector<RemoteEntry> entries, const QPixmap& image, const QPoint& hotSpot) {
    Started started{{}, image, hotSpot};
    for (const RemoteEntry& e : entries) started.names.push_back(e.Name());
    drags.push_back(started);
  });
  // Shown at a fixed size, so item rectangles and the empty corner used below exist on screen.
  list.resize(500, 300);
  list.show();
  list.OnUpdate(kHintCurrentFolder, &folder);
  // press, move and release send mouse events straight to the viewport, which is where item views
  // take their mouse input; move keeps the left button in its held-buttons argument.
  auto press = [&](QAbstractItemView* view, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
  };
  auto move = [&](QAbstractItemView* view, QPoint to) {
    QMouseEvent event(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
  };
  auto release = [&](QAbstractItemView* view, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
  };
  // Five pixels past the drag threshold counts as a drag; the test takes the 1-pixel move below to
  // be short of it.
  const int far = QApplication::startDragDistance() + 5;

  // The same checks run in details and in large icons, since each style uses its own view.
  for (int style : {CFTPList::kDetails, CFTPList::kLargeIcons}) {
    SCOPED_TRACE(style);
    drags.clear();
    list.SetStyle(style);
    auto* view = static_cast<QAbstractItemView*>(list.CurrentView());
    // Rows 0 and 2 selected.
    list.Selection()->clearSelection();
    for (int row : {0, 2})
      list.Selection()->select(list.Model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The press lands at the centre of row 0's cell, so the expected hot spot is that point
    // measured from the cell's top-left corner.
    const QRect first = view->visualRect(list.Model().index(0, 0));
    const QPoint from = first.center();
    press(view, from);
    move(view, from + QPoint(1, 0));  // not far enough yet
    EXPECT_TRUE(drags.empty());
    move(view, from + QPoint(far, 0));
    ASSERT_EQ(drags.size(), 1u);
    std::vector<std::string> expected;
    for (int row : {0, 2}) expected.push_back(list.Model().EntryAt(row)->Name());
    EXPECT_EQ(drags[0].names, expected);
    EXPECT_FALSE(drags[0].image.isNull());
    EXPECT_EQ(drags[0].hotSpot, from - first.topLeft());
    release(view, from + QPoint(far, 0));

    // From empty space: no drag.
    const QPoint empty(view->viewport()->width() - 3, view->viewport()->height() - 3);
    // The point 3 pixels in from the bottom-right corner is first checked to hold no item; a long
    // move that starts there must not start a drag.
    ASSERT_FALSE(view->indexAt(empty).isValid());
    press(view, empty);
    move(view, empty - QPoint(far, far));
    release(view, empty - QPoint(far, far));
    EXPECT_EQ(drags.size(), 1u);
  }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Names under large icons: whole when they fit on two lines, wrapped at a
// blank or, in a long word, anywhere; cut with an ellipsis only past two.
TEST(IconNameTest, NamesWrapOntoTwoLinesAndAreCutOnlyBeyondThem) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  // The cell width is the pixel width of "spaces.txt" in the application font, and each case fits
  // or overflows against that width.
  const int width = metrics.horizontalAdvance(QStringLiteral("spaces.txt"));
  const QChar separator = QChar::LineSeparator;
  struct Case {
    QString name;
    int lines;
    bool cut;
  } cases[] = {
      {QStringLiteral("many"), 1, false},
      {QStringLiteral("readme-link.txt"), 2, false},
      {QStringLiteral("file with spaces.txt"), 2, false},
      {QStringLiteral("a-name-much-longer-than-two-lines-of-the-cell.tar.gz"), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // WrapName puts QChar::LineSeparator between lines, and every line must fit the width.
    const QString shown = WrapName(c.name, font, width, IconNameDelegate::kMaxLines);
    const QStringList lines = shown.split(separator);
    EXPECT_EQ(lines.size(), c.lines);
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    QString joined = lines.join(QString());
    if (c.cut) {
      // A cut name must end in U+2026, the horizontal ellipsis character.
      EXPECT_TRUE(joined.endsWith(QChar(0x2026))) << shown.toStdString();
    } else {
      // Every character is there (a blank at a break may go).
      EXPECT_EQ(joined.remove(QLatin1Char(' ')), QString(c.name).remove(QLatin1Char(' ')));
    }
  }
}

}  // namespace
}  // namespace tarn
