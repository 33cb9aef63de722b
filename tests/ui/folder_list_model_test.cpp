#include "ui/FolderListModel.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarn
