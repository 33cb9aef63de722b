/*
 * Presents a folder's entries as table rows through a vector of positions in folder->entries, so a
 * sort moves positions and never the entries themselves. The rows count only while the folder's
 * entriesGeneration still equals the generation_ taken by ShowFolder; IsCurrent guards every read.
 * Up to kRowsSortedInPlace rows are sorted with stable_sort on the UI thread. Larger sets are
 * copied into a RowOrder snapshot in queued slices by TakeSlice, sorted on a jthread and put in
 * place by ApplyOrder on the UI thread. sortJob_ numbers each sort started and appliedJob_ the
 * last one applied or stopped, so stale slices and results are dropped; an optional placeholder at
 * row 0 moves every entry row down by one.
 */
#include "ui/FolderListModel.h"

#include <algorithm>
#include <memory>

#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "model/RowOrder.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"

namespace tarn {

// data and headerData index this table by column number, so its order must follow the CFTPItem
// column numbers.
const FolderListModel::ColumnInfo FolderListModel::kColumns[8] = {
    {"Name", "ColNameWidth", 127, Qt::AlignLeft | Qt::AlignVCenter},
    {"Description", "ColDescWidth", 127, Qt::AlignLeft | Qt::AlignVCenter},
    {"Size", "ColSizeWidth", 70, Qt::AlignRight | Qt::AlignVCenter},
    {"Type", "ColTypeWidth", 114, Qt::AlignLeft | Qt::AlignVCenter},
    {"Date", "ColDateWidth", 120, Qt::AlignLeft | Qt::AlignVCenter},
    {"Permissions", "ColPermWidth", 70, Qt::AlignLeft | Qt::AlignVCenter},
    {"Owner", "ColOwnerWidth", 50, Qt::AlignLeft | Qt::AlignVCenter},
    {"Group", "ColGroupWidth", 50, Qt::AlignLeft | Qt::AlignVCenter},
};

// typeCache_ is built over types_, which is declared before it and so constructed first. The
// callback shows a Stop box when the icon limit is reached.
FolderListModel::FolderListModel(QObject* parent)
    : QAbstractTableModel(parent), typeCache_(types_, [] {
        AskUser(TheFrameBus(), "The maximum number of icons has been reached.\n\nPlease report this error.",
                MessageIcon::Stop, MessageButtons::Ok, nullptr);
      }) {}

// StopSort joins the worker before the members it uses are destroyed.
FolderListModel::~FolderListModel() { StopSort(); }

void FolderListModel::ShowFolder(const CFTPDir* folder) {
  // Any running sort stops first, so nothing from the previous folder can be applied to this one.
  StopSort();
  beginResetModel();
  rows_.clear();
  placeholder_ = false;
  folder_ = folder;
  generation_ = folder ? folder->entriesGeneration : 0;
  // A null folder counts as in place and leaves no rows. With 20000 entries the sort runs here;
  // with 20001 the rows stay empty until ApplyOrder delivers the worker's order.
  const bool inPlace = !folder || folder->entries.size() <= kRowsSortedInPlace;
  if (folder && inPlace) {
    // Each entry's type is looked up before the sort, just as TakeSlice does for a large folder.
    for (const auto& entry : folder->entries) typeCache_.LookUp(*entry);
    rows_.resize(folder->entries.size());
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i] = static_cast<uint32_t>(i);
    SortRows();
  }
  endResetModel();
  // The worker sort starts after the reset, so views show the empty model meanwhile.
  if (!inPlace) StartSort(true);
}

void FolderListModel::SortBy(int key) {
  if (key < 0 || key > 15) return;
  sortKey_ = key;
  // A folder shown anew that is still sorting sorts again by the new key.
  const bool fresh = IsSorting() && sortingFresh_;
  StopSort();
  const bool current = folder_ && folder_->entriesGeneration == generation_;
  // Outside these cases the sort runs in place. If the entries have changed since they were shown,
  // SortRows clears the rows.
  if (current && (fresh || rows_.size() > kRowsSortedInPlace)) {
    StartSort(fresh);
    return;
  }
  beginResetModel();
  SortRows();
  endResetModel();
}

bool FolderListModel::IsCurrent() const { return folder_ && folder_->entriesGeneration == generation_; }

void FolderListModel::SortRows() {
  // Stale rows are cleared, because their positions would index entries they were not taken from.
  if (!IsCurrent()) {
    rows_.clear();
    return;
  }
  // One sort after all rows are in; Compare is a strict weak ordering.
  const EntryList& entries = folder_->entries;
  // stable_sort keeps rows that compare equal in their present order.
  std::stable_sort(rows_.begin(), rows_.end(), [&entries, key = sortKey_](uint32_t a, uint32_t b) {
    return entries[a]->Compare(*entries[b], key) < 0;
  });
}

void FolderListModel::StartSort(bool fresh) {
  // The new job number makes queued slices and results of earlier jobs stale.
  const uint64_t job = ++sortJob_;
  sortingFresh_ = fresh;
  // A fresh snapshot is sized from the folder's entries, any other from the rows shown.
  snapshot_.emplace(sortKey_, fresh ? folder_->entries.size() : rows_.size());
  // The first slice is queued rather than run, so ShowFolder and SortBy return first.
  QMetaObject::invokeMethod(this, [this, job] { TakeSlice(job); }, Qt::QueuedConnection);
}

void FolderListModel::TakeSlice(uint64_t job) {
  // Returns for an older job, for a job already stopped (StopSort sets appliedJob_ to sortJob_),
  // or when no snapshot is left.
  if (job != sortJob_ || appliedJob_ == sortJob_ || !snapshot_) return;
  if (!IsCurrent()) {
    // The entries were replaced: the folder is shown anew, which sorts again.
    StopSort();
    return;
  }
  const EntryList& entries = folder_->entries;
  const size_t count = sortingFresh_ ? entries.size() : rows_.size();
  // snapshot_->size() counts what has been taken so far. With 70000 rows the slices are 0-32768,
  // 32768-65536 and 65536-70000, and then the worker starts.
  const size_t end = std::min(count, snapshot_->size() + kRowsPerSlice);
  for (size_t i = snapshot_->size(); i < end; ++i) {
    // A fresh snapshot reads the entries in their own order; any other reads them in row order, so
    // the result holds positions in rows_.
    CFTPItem& entry = *entries[sortingFresh_ ? i : rows_[i]];
    // A folder shown anew looks its types up while it is taken.
    if (sortingFresh_) typeCache_.LookUp(entry);
    snapshot_->Take(entry);
  }
  if (end < count) {
    QMetaObject::invokeMethod(this, [this, job] { TakeSlice(job); }, Qt::QueuedConnection);
    return;
  }
  // The snapshot is moved into the worker, which works only on that copy and hands its result back
  // through a queued call. The check after Sort stops a stopped sort from posting anything.
  sorter_ = std::jthread([this, job, order = std::move(*snapshot_)](const std::stop_token& stop) mutable {
    std::vector<uint32_t> sorted = order.Sort(stop);
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        this, [this, job, sorted = std::move(sorted)]() mutable { ApplyOrder(job, std::move(sorted)); },
        Qt::QueuedConnection);
  });
  // The optional holds only a moved-from object now, so it is emptied.
  snapshot_.reset();
}

void FolderListModel::StopSort() {
  // The thread is still joinable after it finishes; join waits until the worker has seen the stop
  // request.
  if (sorter_.joinable()) {
    sorter_.request_stop();
    sorter_.join();
  }
  snapshot_.reset();
  // Setting appliedJob_ to sortJob_ marks that no sort is running, so any pending TakeSlice or
  // ApplyOrder returns at once.
  appliedJob_ = sortJob_;
}

void FolderListModel::ApplyOrder(uint64_t job, std::vector<uint32_t> order) {
  if (job != sortJob_ || appliedJob_ == sortJob_) return;
  // The worker has posted its result, so this join only waits for the thread to end.
  if (sorter_.joinable()) sorter_.join();
  // The job counts as applied even when the result is dropped below, so IsSorting turns false.
  appliedJob_ = job;
  // Entries replaced meanwhile: the folder is shown anew, which sorts again.
  if (!IsCurrent()) return;
  if (sortingFresh_) {
    // A result of the wrong length is dropped.
    if (order.size() != folder_->entries.size()) return;
    beginResetModel();
    rows_ = std::move(order);
    endResetModel();
  } else {
    if (order.size() != rows_.size()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (the selection, the current row) follow their rows.
    const int offset = placeholder_ ? 1 : 0;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    if (!from.isEmpty()) {
      std::vector<int> newRow(order.size());
      // newRow inverts the order. order[i] is the old position of the row that goes to i, so
      // {2,0,1} sends old 2 to 0, old 0 to 1 and old 1 to 2.
      for (size_t i = 0; i < order.size(); ++i) newRow[order[i]] = static_cast<int>(i);
      to.reserve(from.size());
      for (const QModelIndex& index : from) {
        // The placeholder's index works out to row -1 and is kept as it is.
        const int row = index.row() - offset;
        to.append(row < 0 ? index : createIndex(newRow[static_cast<size_t>(row)] + offset, index.column()));
      }
    }
    // The order holds positions in the rows: it becomes the rows in place.
    for (uint32_t& at : order) at = rows_[at];
    rows_ = std::move(order);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
  emit RowsSorted();
}

const CFTPItem* FolderListModel::EntryAt(int row) const {
  if (!IsCurrent()) return nullptr;
  // With the placeholder, view row 1 is entry row 0.
  if (placeholder_) --row;
  return row >= 0 && static_cast<size_t>(row) < rows_.size() ? folder_->entries[rows_[static_cast<size_t>(row)]].get()
                                                              : nullptr;
}

void FolderListModel::AddPlaceholder() {
  if (placeholder_) return;
  // The row is inserted at row 0, so views move the existing rows down with it.
  beginInsertRows({}, 0, 0);
  placeholder_ = true;
  endInsertRows();
}

void FolderListModel::RemovePlaceholder() {
  if (!placeholder_) return;
  beginRemoveRows({}, 0, 0);
  placeholder_ = false;
  endRemoveRows();
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only the Name column is editable, and only while editing_ is set.
  if (editing_ && index.column() == CFTPItem::kName) f |= Qt::ItemIsEditable;
  return f;
}

bool FolderListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != CFTPItem::kName) return false;
  emit NameEdited(index.row(), value.toString());
  // NameEdited carries the view row, counting the placeholder when it is shown.
  return false;  // the row keeps its text until the folder is listed again
}

void FolderListModel::RefreshDescriptions() {
  // The range runs over rowCount(), which includes the placeholder row.
  if (rows_.empty()) return;
  emit dataChanged(index(0, CFTPItem::kDescription), index(rowCount() - 1, CFTPItem::kDescription),
                   {Qt::DisplayRole});
}

int FolderListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size()) + (placeholder_ ? 1 : 0);
}

int FolderListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : CFTPItem::kColumnCount;
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
  // The placeholder has no entry; only its Name cell shows text and the folder icon.
  if (placeholder_ && index.row() == 0) {
    if (index.column() != CFTPItem::kName) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return QStringLiteral("New Folder");
    if (role == Qt::DecorationRole) return types_.Icon(FileTypeCache::kFolderImage);
    return {};
  }
  const CFTPItem* entry = EntryAt(index.row());
  if (!entry || index.column() < 0 || index.column() >= CFTPItem::kColumnCount) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    // The tooltip shows the same text as the cell.
    case Qt::ToolTipRole: {
      std::string text;
      switch (index.column()) {
        case CFTPItem::kName: text = entry->Name(); break;
        case CFTPItem::kDescription: text = entry->Description(); break;
        case CFTPItem::kSize: text = entry->SizeText(); break;
        case CFTPItem::kType: text = entry->TypeText(); break;
        case CFTPItem::kDate: text = entry->DateText(); break;
        case CFTPItem::kPermissions: text = entry->Permissions(); break;
        case CFTPItem::kOwner: text = entry->Owner(); break;
        case CFTPItem::kGroup: text = entry->Group(); break;
      }
      // Names are the server's bytes: shown as UTF-8, with replacement
      // characters for what is not.
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::DecorationRole:
      return index.column() == CFTPItem::kName ? QVariant(types_.Icon(entry->ImageIndex())) : QVariant();
    case Qt::TextAlignmentRole:
      // The name takes the view's own alignment: centred under a large
      // icon, at the left elsewhere.
      if (index.column() == CFTPItem::kName) return {};
      return QVariant(kColumns[index.column()].alignment);
    default:
      return {};
  }
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= CFTPItem::kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kColumns[section].title);
  if (role == Qt::TextAlignmentRole) return QVariant(kColumns[section].alignment);
  return {};
}

}  // namespace tarn
