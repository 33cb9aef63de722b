#include "ui/FolderListModel.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <string>
#include <vector>

#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

std::vector<std::string> Column(const FolderListModel& model, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(); ++row)
    texts.push_back(model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString());
  return texts;
}

class FolderListModelTest : public ::testing::Test {
 protected:
  FolderListModelTest() {
    ServerKind kind = ServerKind::Unix;
    for (const char* line : {"-rw-r--r--   1 bob  users   1025 Jan  1  2020 b.pdf",
                             "drwxr-xr-x   2 ann  staff   4096 Jan  1  2020 docs",
                             "-rw-r--r--   1 bob  users      1 Jan  1  2020 a.txt",
                             "-rw-r--r--   1 bob  users      0 Jan  1  2020 empty"})
      folder.AddListingLine(line, kind);
  }

  test::TempRegistry registry;
  CFTPDir folder{nullptr, "/pub"};
  FolderListModel model;
};

TEST_F(FolderListModelTest, ShowsTheEntriesInEightColumns) {
  model.ShowFolder(&folder);
  ASSERT_EQ(model.rowCount(), 4);
  ASSERT_EQ(model.columnCount(), 8);
  std::vector<std::string> titles;
  for (int c = 0; c < 8; ++c) titles.push_back(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Description", "Size", "Type", "Date", "Permissions", "Owner",
                                              "Group"}));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
            Qt::AlignRight);
  // Sorted by name, folders first.
  EXPECT_EQ(Column(model, 0), (std::vector<std::string>{"docs", "a.txt", "b.pdf", "empty"}));
  EXPECT_EQ(Column(model, 2), (std::vector<std::string>{"", "1KB", "2KB", "0KB"}));
  EXPECT_EQ(Column(model, 3), (std::vector<std::string>{"Folder", "plain text document", "PDF document", "File"}));
  EXPECT_FALSE(model.data(model.index(2, 0), Qt::DecorationRole).value<QIcon>().isNull());
  // Entries emptied behind the model's back are never read.
  folder.entries.clear();
  ++folder.entriesGeneration;
  EXPECT_EQ(model.EntryAt(0), nullptr);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole), QVariant());
  model.ShowFolder(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(FolderListModelTest, HeaderClicksSortAscendingDescendingAscending) {
  model.ShowFolder(&folder);
  model.ClickedColumn(CFTPItem::kSize);
  EXPECT_EQ(model.SortKey(), 2);
  EXPECT_EQ(Column(model, 0), (std::vector<std::string>{"docs", "empty", "a.txt", "b.pdf"}));
  model.ClickedColumn(CFTPItem::kSize);
  EXPECT_EQ(model.SortKey(), 10);
  EXPECT_EQ(Column(model, 0), (std::vector<std::string>{"b.pdf", "a.txt", "empty", "docs"}));
  model.ClickedColumn(CFTPItem::kSize);
  EXPECT_EQ(model.SortKey(), 2);
  model.ClickedColumn(CFTPItem::kOwner);  // ascending by owner lists files before folders
  EXPECT_EQ(Column(model, 0).back(), "docs");
}

// A folder too large to sort in place sorts on a worker thread.
class LargeFolderListModelTest : public ::testing::Test {
 protected:
  static constexpr int kCount = static_cast<int>(FolderListModel::kRowsSortedInPlace) + 500;

  LargeFolderListModelTest() { Fill(folder, "f"); }

  static void Fill(CFTPDir& into, const std::string& prefix) {
    ServerKind kind = ServerKind::Unix;
    for (int i = 0; i < kCount; ++i) {
      const int n = i * 7919 % kCount;
      into.AddListingLine((n % 50 == 0 ? "drwxr-xr-x 2 ann staff 4096 Jan  1  2020 " : "-rw-r--r-- 1 bob users ") +
                              (n % 50 == 0 ? "" : std::to_string(n % 97) + " Jan  1  2020 ") + prefix +
                              std::to_string(n) + (n % 3 ? ".txt" : ".PDF"),
                          kind);
    }
    ++into.entriesGeneration;
  }

  // The entries as a stable sort of the listing's order by the key gives them.
  std::vector<const CFTPItem*> Expected(int key) const {
    std::vector<const CFTPItem*> rows;
    for (const auto& entry : folder.entries) rows.push_back(entry.get());
    std::stable_sort(rows.begin(), rows.end(),
                     [key](const CFTPItem* a, const CFTPItem* b) { return a->Compare(*b, key) < 0; });
    return rows;
  }

  std::vector<const CFTPItem*> Shown() const {
    std::vector<const CFTPItem*> rows;
    for (int row = 0; row < model.rowCount(); ++row) rows.push_back(model.EntryAt(row));
    return rows;
  }

  bool WaitForOrder() {
    QSignalSpy sorted(&model, &FolderListModel::RowsSorted);
    return sorted.wait(20000) && !model.IsSorting();
  }

  test::TempRegistry registry;
  CFTPDir folder{nullptr, "/big"};
  FolderListModel model;
};

TEST_F(LargeFolderListModelTest, ShowsTheRowsOnceSortedAndReSortsKeepingTheSelectionOnItsRows) {
  model.ShowFolder(&folder);
  EXPECT_TRUE(model.IsSorting());
  EXPECT_EQ(model.rowCount(), 0);
  ASSERT_TRUE(WaitForOrder());
  EXPECT_EQ(Shown(), Expected(0));

  QItemSelectionModel selection(&model);
  const CFTPItem* chosen = model.EntryAt(123);
  selection.setCurrentIndex(model.index(123, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  for (int key : {CFTPItem::kSize + 8, int{CFTPItem::kType}, int{CFTPItem::kOwner}}) {
    model.SortBy(key);
    // Until the order arrives, the rows stay as they were.
    EXPECT_EQ(model.EntryAt(selection.currentIndex().row()), chosen) << key;
    ASSERT_TRUE(WaitForOrder()) << key;
    // Equal rows keep the order they had, as with a stable sort of the rows shown.
    EXPECT_EQ(model.SortKey(), key);
    const std::vector<const CFTPItem*> shown = Shown();
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [key](const CFTPItem* a, const CFTPItem* b) {
      return a->Compare(*b, key) < 0;
    })) << key;
    EXPECT_EQ(model.EntryAt(selection.currentIndex().row()), chosen) << key;
    const QModelIndexList selected = selection.selectedRows();
    ASSERT_EQ(selected.size(), 1) << key;
    EXPECT_EQ(model.EntryAt(selected.front().row()), chosen) << key;
  }
}

TEST_F(LargeFolderListModelTest, AnOrderOverTakenByNewEntriesOrANewKeyIsDropped) {
  model.ShowFolder(&folder);
  // A new key while the folder is still sorting: it sorts by the new key.
  model.SortBy(CFTPItem::kName + 8);
  ASSERT_TRUE(WaitForOrder());
  EXPECT_EQ(Shown(), Expected(CFTPItem::kName + 8));

  // New entries arrive while a re-sort runs: the re-sort's order is never applied.
  model.SortBy(CFTPItem::kDate);
  folder.entries.clear();
  Fill(folder, "g");
  model.ShowFolder(&folder);
  ASSERT_TRUE(WaitForOrder());
  EXPECT_EQ(Shown(), Expected(CFTPItem::kDate));
  EXPECT_EQ(model.EntryAt(0)->Name().front(), 'g');

  // Entries emptied behind the model's back while it sorts are never read.
  model.SortBy(CFTPItem::kName);
  folder.entries.clear();
  ++folder.entriesGeneration;
  QSignalSpy sorted(&model, &FolderListModel::RowsSorted);
  EXPECT_FALSE(sorted.wait(1000));
  EXPECT_EQ(model.EntryAt(0), nullptr);
}

// Run under the sanitizers: the worker's order must never reach a model
// that is gone, nor the sort read entries freed after it.
TEST_F(LargeFolderListModelTest, AModelGoneWhileSortingStopsItsSort) {
  auto doomed = std::make_unique<FolderListModel>();
  doomed->ShowFolder(&folder);
  EXPECT_TRUE(doomed->IsSorting());
  doomed.reset();
  folder.entries.clear();
  QTest::qWait(300);
  model.ShowFolder(&folder);
  EXPECT_FALSE(model.IsSorting());
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace tarn
