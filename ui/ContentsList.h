// The contents list: the current remote folder's entries in one of four
// styles (Large Icons, Details, Small Icons, List) that share one model and
// one selection, with the caption strip " Contents of '%s'" above them and a
// busy indicator in the list's place while the folder is being listed. It is
// a view of the document; server operations go through the document.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "session/Document.h"
#include "ui/DragStarter.h"

class QAbstractItemView;
class QAction;
class QMenu;
class QLabel;
class QListView;
class QProgressBar;
class QStackedWidget;
class QTreeView;
class QItemSelectionModel;
class QMimeData;
class QPixmap;

namespace tarn {

class CFTPItem;
class DownloadQuestions;
class FolderListModel;

class CFTPList : public QWidget, public DocumentView {
  Q_OBJECT

 public:
  // The list-view style numbers, as "ListStyle" stores them.
  enum Style { kLargeIcons = 0, kDetails = 1, kSmallIcons = 2, kList = 3 };

  // doc may be null (no sessions): the list then stays empty.
  explicit CFTPList(CTarnwickDoc* doc, QWidget* parent = nullptr);
  // Stores "Sort", and the column widths when in Details.
  ~CFTPList() override;

  void OnUpdate(int hint, CFTPDir* folder) override;

 signals:
  // The focused entry or the selection changed, or the rows were replaced
  // (commands follow it).
  void SelectionChanged();
  // Backspace or Alt+Up: the frame's Up One Level.
  void UpOneLevel();

 public:

  void SetStyle(int style);
  int CurrentStyle() const { return style_; }
  // "by Name" ... "by Group": sort by one column, ascending.
  void SortByColumn(int column);
  // Delete: asks, then deletes every selected entry in row order and lists
  // the folder again (its subfolders' nodes go when a folder was deleted).
  // The entries are taken as values before the question, so a listing that
  // arrives while it is up changes nothing of what is deleted.
  void DeleteSelection();
  // The question Delete asks; true for Yes. Tests answer it themselves.
  using Confirm = std::function<bool(const QString& title, const QString& text)>;
  void SetConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  // Rename: edits the focused row's name in place; the entry (taken as a
  // value when the edit starts) is renamed on the server when the edit ends
  // with a name. A listing that replaces the rows drops the edit.
  void Rename();
  // New Folder: a placeholder row whose name is edited; a name makes the
  // folder on the server, and the placeholder goes either way.
  void NewFolder();
  // The frame's command of an id, for the context menus (null: none).
  using CommandLookup = std::function<QAction*(int id)>;
  void SetCommands(CommandLookup commands) { commands_ = std::move(commands); }
  // The context menu for the current selection ("ListPopup" without a
  // selected row, else "FilePopup" or "FolderPopup" by the focused entry),
  // with "Treat Link as &Folder" / "Treat Link as &File" for a link. A
  // right click on empty space clears the selection first, so it always
  // gets the list's own menu.
  std::unique_ptr<QMenu> ContextMenu();
  // Treat Link as Folder/File: the focused link changes kind and the rows
  // are sorted again.
  void ToggleLink();
  // Properties of the focused entry: a read-only modal sheet.
  void ShowProperties();
  // Download (to the profile's download folder) or Download To (asking for
  // each entry's path) of the selected entries in row order, after the
  // resume and replace questions; a Cancel downloads nothing. As Delete, it
  // takes the entries as values before the first dialog.
  void DownloadSelection(bool askPath);
  // Download and Download To are possible: a focused entry, and the shown
  // folder is not being listed.
  bool CanDownload() const;
  // Open: a folder is entered, a file fetched and handed to the desktop's
  // application for it. Quick View: a file fetched and shown in our viewer.
  void OpenFocused();
  void QuickViewFocused();
  // The questions Download asks; tests answer them themselves (null: the
  // dialogs).
  void SetDownloadQuestions(DownloadQuestions* questions) { questions_ = questions; }
  // Drags of the selected rows out of the list (left or right button, past
  // the platform's drag distance, from a row). Icons that the user arranges
  // by hand (Auto Arrange off) move within the list instead on the left
  // button. A right press on a row opens the context menu at the release
  // when no drag started from it.
  using DragStarter = tarn::DragStarter;
  void SetDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }
  // Local files and folders dropped from a file manager (local "file:"
  // addresses only, always copied) upload into the shown folder, then one
  // refresh marker lists it again. The addresses are read at the drop
  // only; the uploads run after the drop has been answered.
  bool AcceptsDrop(const QMimeData& data) const;
  // The entry of the row with the keyboard focus, or null. Valid only until
  // the next event loop runs: commands copy what they need first.
  const CFTPItem* FocusedEntry() const;
  // Copies of the selected rows' entries, in row order.
  std::vector<RemoteEntry> SelectedEntries() const;
  // The list shows at least one row (Select All, Invert Selection).
  bool HasRows() const;
  void SelectAll();
  void InvertSelection();
  // "DescBar" read again (after the Options sheet).
  void ApplySettings();
  // Auto Arrange: on, the icons keep to a grid that follows the pane's width;
  // off, they stay where the user drags them. On when the pane is made.
  void SetAutoArrange(bool on);
  bool AutoArrange() const { return autoArrange_; }
  // Tab in the list moves the keyboard focus there (the log pane).
  void SetTabTarget(QWidget* target) { tabTarget_ = target; }
  // Where the keyboard's menu key opens the context menu, in global
  // coordinates: the centre of the focused row's icon, or a quarter of the
  // view's width and height in from its top-left corner.
  QPoint KeyboardMenuPoint() const;

  FolderListModel& Model() const { return *model_; }
  QItemSelectionModel* Selection() const { return selection_; }
  QLabel* Caption() const { return caption_; }
  QTreeView* DetailsView() const { return details_; }
  QListView* IconsView() const { return icons_; }
  // The view of the current style.
  QWidget* CurrentView() const;
  bool IsBusy() const;
  const CFTPDir* ShownFolder() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StoreColumnWidths();
  void ApplyArrange();
  // onRow: false for a right click on empty space.
  void ShowContextMenu(const QPoint& globalPoint, bool onRow);
  // The Details header marks the sort key's column and direction.
  void ShowSortIndicator();
  void Activated(const QModelIndex& index);
  void FocusTopRow();
  // Makes the entry's row the current and only selected one.
  void FocusEntry(const CFTPItem* entry);
  void NameEdited(int row, const QString& text);
  // A listing replaces the rows: an edit still open is dropped, not committed.
  void AbandonEdit();
  void EditEnded();
  QAbstractItemView* CurrentItemView() const;
  // The selected rows in row order.
  std::vector<int> SelectedRows() const;

  CTarnwickDoc* doc_;
  FolderListModel* model_;
  QItemSelectionModel* selection_;
  QLabel* caption_;
  QStackedWidget* stack_;
  QListView* icons_;
  QTreeView* details_;
  QProgressBar* busy_;
  Confirm confirm_;
  DownloadQuestions* questions_ = nullptr;
  CommandLookup commands_;
  QPointer<QWidget> tabTarget_;
  int style_ = kLargeIcons;
  bool autoArrange_ = true;
  const CFTPDir* shown_ = nullptr;
  // The entry to focus once the sort running on the worker thread is
  // applied (a link toggled in a large folder).
  const CFTPItem* focusAfterSort_ = nullptr;
  // The entry whose name is being edited (Rename).
  std::optional<RemoteEntry> renaming_;
  DragStarter dragStarter_;
  // Where a button went down on a row, in viewport coordinates (a drag
  // may start from there), and which; invalid when it did not.
  QPoint dragFrom_{-1, -1};
  Qt::MouseButton dragButton_ = Qt::NoButton;
  // The context menu a right press on a row asked for, held until the
  // release shows whether the press started a drag (global coordinates).
  std::optional<QPoint> heldMenu_;
  // Starts a drag when the pointer moved far enough from dragFrom_; true
  // when it did.
  bool MaybeStartDrag(QAbstractItemView* view, const QPoint& at);
  // A drag over the view, or its drop: handled here when it brings local
  // files, else left to the view (icons moved by hand).
  bool FilterDrop(QEvent* event);
  // The views take drops; their own settings switch that off.
  void AcceptDrops();
};

}  // namespace tarn
