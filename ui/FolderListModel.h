// The contents list's model: the shown folder's entries as rows of eight
// columns (Name, Description, Size, Type, Date, Permissions, Owner, Group),
// sorted by one of the sixteen sort keys. Every view style of the list
// shows this one model. It reads the folder on the UI thread only, which
// owns the folder's entries, and is reset whenever the folder is shown anew.
// A large folder sorts on a worker thread from a snapshot of its rows
// (RowOrder), taken on the UI thread a slice at a time between other
// events: a folder shown anew stays empty until its order arrives, and a
// re-sorted one keeps its old order until then.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "model/FileTypes.h"
#include "model/RowOrder.h"
#include "ui/MimeFileTypes.h"

namespace tarn {

class CFTPDir;
class CFTPItem;

class FolderListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct ColumnInfo {
    const char* title;
    const char* widthSetting;
    int defaultWidth;
    Qt::Alignment alignment;
  };
  static const ColumnInfo kColumns[8];
  // Folders with more rows sort on a worker thread; a sort of this many
  // takes a few milliseconds.
  static constexpr size_t kRowsSortedInPlace = 20000;
  // Rows taken into a snapshot in one turn of the event loop: a few
  // milliseconds' work.
  static constexpr size_t kRowsPerSlice = 32768;

  explicit FolderListModel(QObject* parent = nullptr);
  ~FolderListModel() override;

  // Shows the folder's entries (null: none), sorted by the current key.
  void ShowFolder(const CFTPDir* folder);
  // Sorts by key 0-15; other keys are ignored.
  void SortBy(int key);
  // A click on a column's header: ascending, then descending, then
  // ascending again.
  void ClickedColumn(int column) { SortBy(sortKey_ == column ? column + 8 : column); }
  int SortKey() const { return sortKey_; }
  // A sort is running on the worker thread.
  bool IsSorting() const { return sortJob_ != appliedJob_; }
  // The entry of a row, or null.
  const CFTPItem* EntryAt(int row) const;
  // The Description column again, after the folder's descriptions arrived.
  void RefreshDescriptions();

  // New Folder's placeholder: a row at the top named "New Folder", with the
  // folder icon and no entry, while its name is being edited.
  void AddPlaceholder();
  void RemovePlaceholder();
  bool HasPlaceholder() const { return placeholder_; }
  // While set, the Name column of rows may be edited (Rename, New Folder).
  void SetEditing(bool editing) { editing_ = editing; }
  bool IsEditing() const { return editing_; }

 signals:
  // An edited name was committed for a row (the placeholder's is row 0).
  // The row keeps its text: only a new listing shows the new name.
  void NameEdited(int row, const QString& text);
  // A sort that ran on the worker thread was applied to the rows.
  void RowsSorted();

 public:

  int rowCount(const QModelIndex& parent = {}) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // The rows are those of the folder's entries as they are now.
  bool IsCurrent() const;
  void SortRows();
  // Takes a snapshot of the folder's entries for a folder shown anew
  // (fresh), else of the rows shown, then sorts it on the worker thread.
  // The rows change when the order arrives.
  void StartSort(bool fresh);
  void TakeSlice(uint64_t job);
  void StopSort();
  void ApplyOrder(uint64_t job, std::vector<uint32_t> order);

  MimeFileTypes types_;
  FileTypeCache typeCache_;
  // The rows are positions in the folder's entries; they count only while
  // the folder's entries are the ones they were taken from.
  const CFTPDir* folder_ = nullptr;
  uint64_t generation_ = 0;
  std::vector<uint32_t> rows_;
  bool placeholder_ = false;
  bool editing_ = false;
  int sortKey_ = 0;
  std::optional<RowOrder> snapshot_;
  std::jthread sorter_;
  uint64_t sortJob_ = 0;
  uint64_t appliedJob_ = 0;
  bool sortingFresh_ = false;
};

}  // namespace tarn
