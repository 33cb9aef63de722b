/*
 * Shows one remote folder in a pane whose stack holds an icon view, a details tree and a busy
 * page. The first two share one model and one selection model, so switching styles keeps the
 * selection. The document pushes folders in through OnUpdate; the user's actions go back to it
 * through calls such as GoTo, DeleteItem, RenameItem, DownloadPlanned and UploadFiles. Entries are
 * copied to RemoteEntry values before any event loop runs, because a new listing may free the
 * model's entries. One event filter on both views and their viewports routes menus, drags, drops
 * and keys.
 */
#include "ui/ContentsList.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "settings/Settings.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "session/DownloadPlan.h"
#include "session/DroppedFiles.h"
#include "ui/Commands.h"
#include "ui/DownloadQuestionsDialogs.h"
#include "ui/FolderListModel.h"
#include "ui/IconNameDelegate.h"
#include "ui/LocalDrop.h"
#include "ui/PaneTab.h"
#include "ui/PropertiesSheet.h"

namespace tarn {
namespace {

constexpr int kCaptionHeight = 20;

// A large icon's cell: the 32-pixel icon over two lines of its name.
QSize LargeIconCell() {
  // The cell is 92 pixels wide. With a 15-pixel line spacing and two lines, it is 32 + 30 + 12 =
  // 74 pixels high.
  return {92, 32 + IconNameDelegate::kMaxLines * QFontMetrics(QApplication::font()).lineSpacing() + 12};
}

}  // namespace

CFTPList::CFTPList(CTarnwickDoc* doc, QWidget* parent)
    : QWidget(parent),
      doc_(doc),
      model_(new FolderListModel(this)),
      selection_(new QItemSelectionModel(model_, this)),
      caption_(new QLabel(this)),
      stack_(new QStackedWidget(this)),
      icons_(new QListView),
      details_(new QTreeView),
      busy_(new QProgressBar) {
  setObjectName(QStringLiteral("contentsList"));
  caption_->setObjectName(QStringLiteral("contentsCaption"));
  caption_->setFixedHeight(kCaptionHeight);
  caption_->setFrameShape(QFrame::StyledPanel);
  caption_->setFrameShadow(QFrame::Sunken);
  // Only the icon view gets this delegate; the details tree keeps its default one.
  icons_->setItemDelegate(new IconNameDelegate(LargeIconCell(), icons_));

  // Both views use the same model and selection model, so a row selected in one style is still
  // selected after SetStyle.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(details_)}) {
    view->setModel(model_);
    view->setSelectionModel(selection_);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(view, &QAbstractItemView::activated, this, &CFTPList::Activated);
    // Any editor closing, whether committed or not, ends the edit and removes a new-folder
    // placeholder through EditEnded.
    connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { EditEnded(); });
  }
  connect(model_, &FolderListModel::NameEdited, this, &CFTPList::NameEdited);
  // New rows end any edit: Qt releases editors at a reset without a word,
  // and the commands follow the rows.
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { AbandonEdit(); });
  // After a reset the selection is reported as changed, even though no selection signal fires.
  connect(model_, &QAbstractItemModel::modelReset, this, &CFTPList::SelectionChanged);
  connect(model_, &FolderListModel::RowsSorted, this, [this] {
    // std::exchange clears the pending entry, so it is focused after only one sort. FocusTopRow
    // then keeps that row, because it already holds an entry.
    if (const CFTPItem* entry = std::exchange(focusAfterSort_, nullptr)) FocusEntry(entry);
    FocusTopRow();
  });
  icons_->setResizeMode(QListView::Adjust);
  icons_->setUniformItemSizes(true);
  details_->setRootIsDecorated(false);
  details_->setItemsExpandable(false);
  details_->setUniformRowHeights(true);
  details_->setAllColumnsShowFocus(true);
  // The model sorts; header clicks reach it through ClickedColumn below.
  details_->setSortingEnabled(false);
  QHeaderView* header = details_->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setStretchLastSection(false);
  // Each column's width comes from its own setting, with the model's default when none is stored.
  for (int c = 0; c < CFTPItem::kColumnCount; ++c)
    header->resizeSection(c, GetProfileInt(kSettingsSection, FolderListModel::kColumns[c].widthSetting,
                                           FolderListModel::kColumns[c].defaultWidth));
  connect(selection_, &QItemSelectionModel::selectionChanged, this, &CFTPList::SelectionChanged);
  connect(selection_, &QItemSelectionModel::currentChanged, this, &CFTPList::SelectionChanged);
  // Keys reach the views, context menus their viewports (the mouse) or the
  // views themselves (the menu key).
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(details_)}) {
    // Both filters stay installed whichever view is showing; eventFilter tells them apart by the
    // watched object.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
  }
  // The question's default button is No, so Enter alone does not delete.
  confirm_ = [this](const QString& title, const QString& text) {
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    model_->ClickedColumn(column);
    ShowSortIndicator();
  });

  busy_->setRange(0, 0);  // a busy indicator, not a percentage
  busy_->setTextVisible(false);
  busy_->setMaximumWidth(160);
  auto* busyPage = new QWidget;
  auto* busyLayout = new QVBoxLayout(busyPage);
  busyLayout->addStretch();
  busyLayout->addWidget(busy_, 0, Qt::AlignCenter);
  busyLayout->addStretch();

  stack_->addWidget(icons_);
  stack_->addWidget(details_);
  // The busy page must stay third: IsBusy compares the stack index with 2.
  stack_->addWidget(busyPage);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(caption_);
  layout->addWidget(stack_, 1);

  model_->SortBy(GetProfileInt(kSettingsSection, "Sort", 0));
  ShowSortIndicator();
  const int stored = GetProfileInt(kSettingsSection, "ListStyle", kLargeIcons);
  // Starting at -1 keeps SetStyle from returning early on an equal style, and from storing column
  // widths the header never showed.
  style_ = -1;
  // A stored style outside kLargeIcons to kList falls back to large icons.
  SetStyle(stored >= kLargeIcons && stored <= kList ? stored : kLargeIcons);
  ApplySettings();
}

CFTPList::~CFTPList() {
  WriteProfileInt(kSettingsSection, "Sort", model_->SortKey());
  // Widths are saved only while Details shows; other styles saved them when they left Details.
  if (style_ == kDetails) StoreColumnWidths();
}

void CFTPList::ApplySettings() {
  caption_->setVisible(GetProfileInt(kSettingsSection, "DescBar", 1) != 0);
}

void CFTPList::StoreColumnWidths() {
  for (int c = 0; c < CFTPItem::kColumnCount; ++c)
    WriteProfileInt(kSettingsSection, FolderListModel::kColumns[c].widthSetting, details_->header()->sectionSize(c));
}

void CFTPList::SetStyle(int style) {
  if (style == style_ || style < kLargeIcons || style > kList) return;
  // Leaving Details stores the widths before the view is hidden.
  if (style_ == kDetails) StoreColumnWidths();
  style_ = style;
  switch (style) {
    case kLargeIcons:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(32, 32));
      // The grid is 4 pixels larger each way than the cell, leaving a margin between icons.
      icons_->setGridSize(LargeIconCell() + QSize(4, 4));
      icons_->setWordWrap(true);
      break;
    case kSmallIcons:
      // Icon beside the name, in rows that wrap at the pane's width.
      icons_->setViewMode(QListView::ListMode);
      icons_->setFlow(QListView::LeftToRight);
      icons_->setWrapping(true);
      icons_->setIconSize(QSize(16, 16));
      icons_->setGridSize(QSize(160, 22));
      icons_->setWordWrap(false);
      break;
    case kList:
      icons_->setViewMode(QListView::ListMode);
      icons_->setFlow(QListView::TopToBottom);
      icons_->setWrapping(true);
      icons_->setIconSize(QSize(16, 16));
      // An empty size clears the grid, so each item takes its own size.
      icons_->setGridSize(QSize());
      break;
    default:
      break;
  }
  ApplyArrange();
  // While the busy page shows, the new view waits until OnUpdate switches to it.
  if (!IsBusy()) stack_->setCurrentWidget(CurrentView());
  setFocusProxy(CurrentView());
  WriteProfileInt(kSettingsSection, "ListStyle", style_);
}

void CFTPList::SetAutoArrange(bool on) {
  autoArrange_ = on;
  ApplyArrange();
}

void CFTPList::ApplyArrange() {
  // Changing the view mode resets the movement, so this follows every
  // style; both switch the view's drops off.
  AcceptDrops();
  // Only the icon styles have movement; Details and List stop after re-enabling drops.
  if (style_ != kLargeIcons && style_ != kSmallIcons) return;
  icons_->setMovement(autoArrange_ ? QListView::Static : QListView::Free);
  icons_->setResizeMode(autoArrange_ ? QListView::Adjust : QListView::Fixed);
  // Auto arrange lays the icons out again, putting back any icon moved by hand.
  if (autoArrange_) icons_->doItemsLayout();
  AcceptDrops();
}

QWidget* CFTPList::CurrentView() const {
  return style_ == kDetails ? static_cast<QWidget*>(details_) : static_cast<QWidget*>(icons_);
}

bool CFTPList::IsBusy() const { return stack_->currentIndex() == 2; }

void CFTPList::SortByColumn(int column) {
  model_->SortBy(column);
  ShowSortIndicator();
}

void CFTPList::ShowSortIndicator() {
  const int key = model_->SortKey();
  // A key of 8 or more is descending. Key 10 marks column 2 descending, and key 3 marks column 3
  // ascending.
  details_->header()->setSortIndicator(key % 8, key >= 8 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CFTPList::OnUpdate(int hint, CFTPDir* folder) {
  // With no folder, the rows, caption, edit and pending focus are cleared and the current view is
  // shown.
  if (!folder) {
    shown_ = nullptr;
    focusAfterSort_ = nullptr;
    caption_->clear();
    AbandonEdit();
    model_->ShowFolder(nullptr);
    stack_->setCurrentWidget(CurrentView());
    return;
  }
  // Rows that are about to be replaced are no longer the user's to name.
  if (hint != kHintDescriptions) AbandonEdit();
  // A pending focus belongs to rows that the new listing replaces.
  if (hint != kHintDescriptions) focusAfterSort_ = nullptr;
  shown_ = folder;
  // A refreshing folder shows the busy page at index 2; otherwise the current style's view is
  // shown.
  stack_->setCurrentIndex(folder->refreshing ? 2 : stack_->indexOf(CurrentView()));
  // A descriptions-only update keeps the rows, caption and any edit in progress.
  if (hint == kHintDescriptions) {
    model_->RefreshDescriptions();
  } else {
    caption_->setText(QStringLiteral(" Contents of '%1'").arg(QString::fromUtf8(folder->GetPath().c_str())));
    model_->ShowFolder(folder);
  }
  FocusTopRow();
}

void CFTPList::FocusTopRow() {
  if (model_->rowCount() == 0) return;
  const QModelIndex current = selection_->currentIndex();
  // A current row that holds an entry keeps the focus; otherwise the first row takes it.
  if (current.isValid() && model_->EntryAt(current.row())) return;
  const QModelIndex top = model_->index(0, 0);
  selection_->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

const CFTPItem* CFTPList::FocusedEntry() const { return model_->EntryAt(selection_->currentIndex().row()); }

std::vector<RemoteEntry> CFTPList::SelectedEntries() const {
  std::vector<RemoteEntry> entries;
  // Rows without an entry are skipped, and each remaining entry is copied.
  for (int row : SelectedRows())
    if (const CFTPItem* entry = model_->EntryAt(row)) entries.emplace_back(*entry);
  return entries;
}

bool CFTPList::HasRows() const { return model_->rowCount() > 0; }

QAbstractItemView* CFTPList::CurrentItemView() const {
  return style_ == kDetails ? static_cast<QAbstractItemView*>(details_) : static_cast<QAbstractItemView*>(icons_);
}

void CFTPList::Rename() {
  const QModelIndex focused = selection_->currentIndex();
  const CFTPItem* entry = focused.isValid() ? model_->EntryAt(focused.row()) : nullptr;
  if (!entry) return;
  const QModelIndex name = model_->index(focused.row(), CFTPItem::kName);
  // Selecting the whole row keeps the icon styles and Details in the same state.
  selection_->select(name, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // A copy, so the rename still names the right entry after a listing replaces the rows.
  renaming_ = RemoteEntry(*entry);
  model_->SetEditing(true);
  CurrentItemView()->edit(name);
}

void CFTPList::NewFolder() {
  // A session is needed, and only one placeholder exists at a time.
  if (!doc_ || !doc_->HasSession() || model_->HasPlaceholder()) return;
  model_->AddPlaceholder();
  // The placeholder is row 0, which is what NameEdited checks for.
  const QModelIndex name = model_->index(0, CFTPItem::kName);
  selection_->setCurrentIndex(name, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  model_->SetEditing(true);
  CurrentItemView()->edit(name);
}

void CFTPList::AbandonEdit() {
  // An editor that loses the focus still commits its text (the busy
  // indicator takes the list's place); NameEdited ignores it then.
  model_->SetEditing(false);
  renaming_.reset();
}

void CFTPList::NameEdited(int row, const QString& text) {
  // Empty text is ignored. So is a commit arriving after AbandonEdit cleared the editing flag.
  if (!doc_ || text.isEmpty() || !model_->IsEditing()) return;
  const std::string name = text.toStdString();
  // Row 0 with a placeholder creates a folder; any other commit renames the copied entry, and
  // without one nothing happens.
  if (model_->HasPlaceholder() && row == 0) {
    doc_->NewFolder(name);
  } else if (renaming_) {
    doc_->RenameItem(*renaming_, name);
  }
}

void CFTPList::EditEnded() {
  model_->SetEditing(false);
  renaming_.reset();
  // The placeholder goes whether the name was committed or not.
  model_->RemovePlaceholder();
}

std::vector<int> CFTPList::SelectedRows() const {
  // The icon styles select a row's first cell, Details the whole row; the
  // ranges give the rows without a cell index each.
  std::vector<int> rows;
  // Overlapping ranges can repeat rows: ranges 2–4 and 3–5 give 2,3,4,3,4,5, which becomes
  // 2,3,4,5.
  for (const QItemSelectionRange& range : selection_->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::unique_ptr<QMenu> CFTPList::ContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  // Id 0 adds a separator. An id whose command gives no action, or any id when commands_ is unset,
  // adds nothing.
  auto add = [&](int id) {
    if (id == 0) {
      menu->addSeparator();
    } else if (QAction* action = commands_ ? commands_(id) : nullptr) {
      menu->addAction(action);
    }
  };
  const CFTPItem* entry = FocusedEntry();
  // With nothing selected, or no entry under the focus, the menu is the list's own: view, arrange,
  // new folder, refresh and upload.
  if (SelectedRows().empty() || !entry) {
    QMenu* view = menu->addMenu(QStringLiteral("&View"));
    for (int id : std::initializer_list<int>{ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST, ID_VIEW_DETAILS})
      if (QAction* action = commands_ ? commands_(id) : nullptr) view->addAction(action);
    menu->addSeparator();
    QMenu* arrange = menu->addMenu(QStringLiteral("Arrange &Icons"));
    for (int id : std::initializer_list<int>{ID_ARRANGE_NAME, ID_ARRANGE_DESCRIPTION, ID_ARRANGE_SIZE, ID_ARRANGE_TYPE, ID_ARRANGE_DATE,
                   ID_ARRANGE_PERMISSIONS, ID_ARRANGE_OWNER, ID_ARRANGE_GROUP, 0, ID_ARRANGE_AUTO})
      if (id == 0)
        arrange->addSeparator();
      else if (QAction* action = commands_ ? commands_(id) : nullptr)
        arrange->addAction(action);
    menu->addSeparator();
    for (int id : std::initializer_list<int>{ID_FILE_NEW_FOLDER, 0, ID_VIEW_REFRESH, ID_FILE_UPLOAD}) add(id);
    return menu;
  }
  if (entry->IsFolder()) {
    for (int id : std::initializer_list<int>{ID_FILE_OPEN_EXPLORE, 0, ID_FILE_DOWNLOAD, ID_FILE_DOWNLOAD_TO, 0, ID_FILE_CREATE_SHORTCUT, 0,
                   ID_FILE_DELETE, ID_FILE_RENAME, 0})
      add(id);
  } else {
    for (int id : std::initializer_list<int>{ID_FILE_OPEN_EXPLORE, ID_FILE_QUICK_VIEW, 0, ID_FILE_DOWNLOAD, ID_FILE_DOWNLOAD_TO, 0, ID_FILE_DELETE,
                   ID_FILE_RENAME, 0})
      add(id);
  }
  if (entry->IsLink()) {
    // The label names the opposite of the link's current kind.
    QAction* toggle = menu->addAction(entry->IsFolder() ? QStringLiteral("Treat Link as &File")
                                                        : QStringLiteral("Treat Link as &Folder"));
    connect(toggle, &QAction::triggered, this, &CFTPList::ToggleLink);
    menu->addSeparator();
  }
  add(ID_FILE_PROPERTIES);
  return menu;
}

void CFTPList::ToggleLink() {
  const CFTPItem* entry = FocusedEntry();
  if (!entry || !entry->IsLink() || !shown_) return;
  // The folder's entries belong to this thread; the kind is the list's view
  // of the link, so the folder itself is otherwise unchanged.
  const_cast<CFTPItem*>(entry)->ToggleFolderFile();
  // Showing the folder again rebuilds the rows with the link's new kind. If the model is still
  // sorting, the focus waits for RowsSorted.
  model_->ShowFolder(shown_);
  if (model_->IsSorting())
    focusAfterSort_ = entry;
  else
    FocusEntry(entry);
}

void CFTPList::FocusEntry(const CFTPItem* entry) {
  // Rows are searched by pointer; an entry no longer shown focuses nothing.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->EntryAt(row) != entry) continue;
    selection_->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    break;
  }
}

void CFTPList::ShowProperties() {
  const CFTPItem* entry = FocusedEntry();
  if (!entry) return;
  const QModelIndex name = model_->index(selection_->currentIndex().row(), CFTPItem::kName);
  // The sheet shows the same icon the model draws for the name cell.
  PropertiesSheet sheet(*entry, model_->data(name, Qt::DecorationRole).value<QIcon>(), this);
  sheet.exec();
}

void CFTPList::DeleteSelection() {
  if (!doc_ || !shown_) return;
  // Values: the question's event loop may bring a listing that frees the
  // rows' entries, or shows another folder.
  const std::vector<RemoteEntry> chosen = SelectedEntries();
  if (chosen.empty()) return;
  const std::string folderPath = shown_->GetPath();
  const bool one = chosen.size() == 1;
  const QString title = one ? QStringLiteral("Confirm File Delete") : QStringLiteral("Confirm Multiple File Delete");
  const QString text = one ? QStringLiteral("Are you sure you want to delete '%1'?")
                                 .arg(QString::fromUtf8(chosen[0].Name().c_str()))
                           : QStringLiteral("Are you sure you want to delete these %1 items?").arg(chosen.size());
  if (!confirm_ || !confirm_(title, text)) return;
  bool folderDeleted = false;
  for (const RemoteEntry& entry : chosen) {
    // Any chosen folder that is not a link sets the flag, and Refresh receives it once after all
    // deletions.
    folderDeleted = folderDeleted || (entry.IsFolder() && !entry.IsLink());
    doc_->DeleteItem(entry);
  }
  // The listing is queued behind the deletions; the folder is found again
  // by its path (a deleted folder below it may have taken it along).
  if (CFTPDir* folder = doc_->FindFolder(folderPath)) doc_->Refresh(folder, folderDeleted);
}

bool CFTPList::CanDownload() const {
  return doc_ && doc_->HasSession() && FocusedEntry() && shown_ && !shown_->refreshing;
}

void CFTPList::DownloadSelection(bool askPath) {
  if (!CanDownload()) return;
  // Values: the file dialogs and questions run event loops of their own.
  const std::vector<RemoteEntry> entries = SelectedEntries();
  if (entries.empty()) return;
  std::string folder = doc_->Session()->DownloadFolder();
  // Download To starts from the last folder used for it, falling back to the session's download
  // folder.
  if (askPath) folder = GetProfileString(kSettingsSection, "DownloadToPath", folder.c_str());
  DialogDownloadQuestions dialogs(this);
  // questions_, when set, answers in place of the dialogs.
  DownloadQuestions& questions = questions_ ? *questions_ : dialogs;
  const auto plan = PlanDownloads(entries, askPath, folder, questions);
  // No plan means the user cancelled, and nothing is stored.
  if (!plan) return;
  WriteProfileString(kSettingsSection, "DownloadToPath", folder.c_str());
  // The wait cursor covers queuing the planned downloads and is restored right after.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  doc_->DownloadPlanned(*plan);
  QApplication::restoreOverrideCursor();
}

void CFTPList::OpenFocused() {
  const QModelIndex focused = selection_->currentIndex();
  const CFTPItem* entry = FocusedEntry();
  if (!entry || !doc_) return;
  if (entry->IsFolder()) {
    Activated(focused);
    return;
  }
  // A copy: the size question may let a listing free the entry.
  const RemoteEntry file(*entry);
  doc_->OpenItem(file, CTarnwickDoc::ViewKind::Open);
}

void CFTPList::QuickViewFocused() {
  const CFTPItem* entry = FocusedEntry();
  if (!entry || entry->IsFolder() || !doc_) return;
  const RemoteEntry file(*entry);
  doc_->OpenItem(file, CTarnwickDoc::ViewKind::QuickView);
}

void CFTPList::SelectAll() {
  CurrentView()->setFocus();
  static_cast<QAbstractItemView*>(CurrentView())->selectAll();
}

void CFTPList::InvertSelection() {
  if (model_->rowCount() == 0) return;
  QItemSelection all(model_->index(0, 0), model_->index(model_->rowCount() - 1, model_->columnCount() - 1));
  selection_->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  CurrentView()->setFocus();
}

void CFTPList::Activated(const QModelIndex& index) {
  const CFTPItem* entry = model_->EntryAt(index.row());
  if (!entry || !doc_) return;
  // A folder opens; a file is downloaded to a path the user picks.
  if (entry->IsFolder()) {
    const std::string path = entry->FullPath();
    // The path is copied before the rows are emptied, so no row points at entries the next listing
    // replaces.
    model_->ShowFolder(nullptr);
    doc_->GoTo(path);
    CurrentView()->setFocus();
  } else {
    DownloadSelection(true);
  }
}

bool CFTPList::AcceptsDrop(const QMimeData& data) const {
  return doc_ && doc_->HasSession() && shown_ && OffersLocalFiles(data);
}

bool CFTPList::FilterDrop(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  // Returning false lets the view handle drops that are not local files, or that come with no
  // session or folder.
  if (!drop->mimeData() || !AcceptsDrop(*drop->mimeData())) return false;
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  // Drag Enter and Drag Move are only accepted; files are read at the Drop.
  if (event->type() != QEvent::Drop) return true;
  // The paths are copied into the deferred call, since the drop's data is gone once the event
  // ends.
  const std::vector<std::string> dropped = DroppedLocalPaths(*drop->mimeData());
  // The source waits for the drop's answer; a question on the way (the
  // binary-mode one) comes after it.
  QTimer::singleShot(0, this, [this, dropped] {
    if (doc_) doc_->UploadFiles(PathsToUpload(dropped));
  });
  return true;
}

void CFTPList::AcceptDrops() {
  icons_->viewport()->setAcceptDrops(true);
  details_->viewport()->setAcceptDrops(true);
}

bool CFTPList::MaybeStartDrag(QAbstractItemView* view, const QPoint& at) {
  // An x below zero means the press was not on a row or the button was released; a name being
  // edited is never dragged.
  if (dragFrom_.x() < 0 || model_->IsEditing()) return false;
  if ((at - dragFrom_).manhattanLength() < QApplication::startDragDistance()) return false;
  const QModelIndex pressed = view->indexAt(dragFrom_);
  const QPoint from = dragFrom_;
  // Cleared before the drag, so one press starts at most one drag.
  dragFrom_ = QPoint(-1, -1);
  std::vector<RemoteEntry> entries = SelectedEntries();
  if (!pressed.isValid() || entries.empty()) return false;
  // The drag image is the pressed row's name cell grabbed from the screen; the hotspot is the
  // press point's offset within that cell.
  const QRect row = view->visualRect(model_->index(pressed.row(), CFTPItem::kName));
  const QPixmap image = view->viewport()->grab(row);
  dragStarter_(view, std::move(entries), image, from - row.topLeft());
  return true;
}

QPoint CFTPList::KeyboardMenuPoint() const {
  QAbstractItemView* view = CurrentItemView();
  const QModelIndex focused = selection_->currentIndex();
  const QRect row = focused.isValid() ? view->visualRect(model_->index(focused.row(), CFTPItem::kName)) : QRect();
  QPoint point;
  if (row.isValid() && view->viewport()->rect().intersects(row)) {
    // A view without an icon size is taken to use 16-pixel icons.
    const QSize icon = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    // Large Icons draws the icon centred above the name, the others at the
    // left of the row.
    point = style_ == kLargeIcons ? QPoint(row.center().x(), row.top() + 2 + icon.height() / 2)
                  : QPoint(row.left() + 2 + icon.width() / 2, row.center().y());
  } else {
    // With no visible focused row, the menu opens a quarter of the way into the viewport.
    point = QPoint(view->viewport()->width() / 4, view->viewport()->height() / 4);
  }
  return view->viewport()->mapToGlobal(point);
}

void CFTPList::ShowContextMenu(const QPoint& globalPoint, bool onRow) {
  // Empty space has the list's own menu, whatever was selected before.
  if (!onRow) selection_->clearSelection();
  std::unique_ptr<QMenu> menu = ContextMenu();
  menu->exec(globalPoint);
}

bool CFTPList::eventFilter(QObject* watched, QEvent* event) {
  const bool view = watched == icons_ || watched == details_;
  const bool viewport = watched == icons_->viewport() || watched == details_->viewport();
  if ((view || viewport) && event->type() == QEvent::ContextMenu) {
    auto* menu = static_cast<QContextMenuEvent*>(event);
    // Holding the menu applies only to a right press on a row, which sets dragFrom_. Its position
    // waits in heldMenu_ and is dropped if a drag starts.
    if (menu->reason() == QContextMenuEvent::Mouse && dragButton_ == Qt::RightButton && dragFrom_.x() >= 0) {
      // Asked for at the press: the release decides, as a right drag may
      // follow.
      heldMenu_ = menu->globalPos();
    } else if (menu->reason() == QContextMenuEvent::Mouse) {
      QAbstractItemView* itemView = CurrentItemView();
      const QPoint at = itemView->viewport()->mapFromGlobal(menu->globalPos());
      // A point on a row keeps the selection; empty space clears it in ShowContextMenu.
      ShowContextMenu(menu->globalPos(), itemView->indexAt(at).isValid());
    } else {
      // The menu key opens the menu at the focused row, treated as on a row, so the selection
      // stays.
      ShowContextMenu(KeyboardMenuPoint(), true);
    }
    return true;
  }
  // Drops not taken by FilterDrop fall through to the view's own handling.
  if (viewport && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                   event->type() == QEvent::Drop) && FilterDrop(event))
    return true;
  // Drags are handled only when a starter has been set.
  if (viewport && dragStarter_) {
    QAbstractItemView* itemView = CurrentItemView();
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool dragButton = mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton;
      const bool onRow = dragButton && itemView->indexAt(mouse->position().toPoint()).isValid();
      // Only a left or right press on a row arms a drag; any other press disarms it.
      dragFrom_ = onRow ? mouse->position().toPoint() : QPoint(-1, -1);
      dragButton_ = onRow ? mouse->button() : Qt::NoButton;
      heldMenu_.reset();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      dragFrom_ = QPoint(-1, -1);
      dragButton_ = Qt::NoButton;
      // The held menu is posted after the release, so the release reaches the view before the
      // menu's event loop runs.
      if (const std::optional<QPoint> menu = std::exchange(heldMenu_, std::nullopt)) {
        // The release reaches the view first, as it would without a menu.
        QTimer::singleShot(0, this, [this, at = *menu] { ShowContextMenu(at, true); });
      }
    } else if (event->type() == QEvent::MouseMove) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A press on a row drags it: the moves before the drag starts must
      // not reach the view, which would take them for a drag-selection
      // and leave only the pressed row selected. Icons placed by hand
      // are moved by the view itself, with the left button.
      const bool movedByView =
          dragButton_ == Qt::LeftButton && itemView == icons_ && icons_->movement() != QListView::Static;
      if ((mouse->buttons() & dragButton_) && dragFrom_.x() >= 0 && !movedByView && !model_->IsEditing()) {
        // The move is swallowed even while the distance is under the drag threshold.
        if (MaybeStartDrag(itemView, mouse->position().toPoint())) heldMenu_.reset();
        return true;
      }
    }
  }
  if (view && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Delete does nothing while a name is being edited.
    if (key->key() == Qt::Key_Delete && !model_->IsEditing()) {
      DeleteSelection();
      return true;
    }
    if (IsUpOneLevelKey(*key) && !model_->IsEditing()) {
      emit UpOneLevel();
      return true;
    }
    // Keys that move the focus to the next pane are consumed here; all others go on to the view.
    if (TabToNextPane(*key, tabTarget_)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarn
