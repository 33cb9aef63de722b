// The folder tree: a node for every folder of the open site the document
// knows, shaped by cutting the folders' paths at "/". Selecting a node makes
// its folder current. Nodes are found by path (the tree's own map), never
// through a pointer a folder keeps, so a folder the document destroys can
// never leave the tree holding it.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

#include "folders/FolderInterfaces.h"
#include "session/Document.h"
#include "ui/DragStarter.h"

class QLabel;
class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarn {

class CFTPItem;
class DropTargetDelegate;

class CFTPTree : public QWidget, public DocumentView, public IFolderTree {
  Q_OBJECT

 public:
  // doc may be null (no sessions): the tree then stays empty.
  explicit CFTPTree(CTarnwickDoc* doc, QWidget* parent = nullptr);

  void OnUpdate(int hint, CFTPDir* folder) override;
  void ShowBusy(CFTPDir& folder) override;
  void RemoveSubfolders(CFTPDir& folder) override;
  void ApplySettings();

  QTreeWidget* Tree() const { return tree_; }
  QLabel* Caption() const { return caption_; }
  // The node of a folder path ("/pub/"), or null.
  QTreeWidgetItem* NodeOf(const std::string& path) const;
  // Which of the three pictures a node shows: listed, not listed, being listed.
  enum class Look { Listed, NotListed, Listing };
  Look LookOf(const std::string& path) const;

  // Tab in the tree moves the keyboard focus there (the contents list).
  void SetTabTarget(QWidget* target) { tabTarget_ = target; }

  // Drags of a folder out of the tree (left or right button, past the
  // platform's drag distance, from any node but the root's): the folder as
  // its parent's listing shows it. A press on a node selects it at the
  // release, once it is clear that no drag started from it.
  void SetDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }
  // Local files and folders dropped on a node (local "file:" addresses
  // only, always copied) upload into that node's folder. The addresses are
  // read at the drop only; the uploads run after the drop has been
  // answered. While a drag is over a node, that node looks selected and
  // the selection does not, without the current folder changing.
  bool AcceptsDrop(const QMimeData& data) const;
  // The node a drag over the tree would drop on, or null.
  QTreeWidgetItem* DropTarget() const;

 signals:
  // Backspace or Alt+Up: the frame's Up One Level.
  void UpOneLevel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowInTree(CFTPDir& folder, bool select);
  QTreeWidgetItem* ParentNode(CFTPDir& folder);
  void AddToTree(const CFTPItem& entry, QTreeWidgetItem* parent);
  void SetLook(QTreeWidgetItem* node, Look look);
  void Forget(QTreeWidgetItem* node);
  void Selected();
  // A drag over the tree, its leave, or its drop.
  bool FilterDrop(QEvent* event);
  // Shows `node` as the drop target (null: none).
  void ShowDropTarget(QTreeWidgetItem* node);
  // The node under a point of the viewport whose folder the document has.
  QTreeWidgetItem* FolderNodeAt(const QPoint& at) const;
  // Presses, moves and releases on the viewport that may start a drag.
  bool FilterDragOut(QEvent* event);
  // The folder of a node as its parent's listing shows it (a plain folder
  // entry while the parent has not been listed).
  RemoteEntry EntryOf(const CFTPDir& folder) const;

  CTarnwickDoc* doc_;
  QPointer<QWidget> tabTarget_;
  QLabel* caption_;
  QTreeWidget* tree_;
  std::map<std::string, QTreeWidgetItem*> nodes_;
  QIcon looks_[3];
  // Above 0 while the tree itself changes, so selection changes are not
  // taken as the user's (updates can nest: adding a folder tells the views).
  int updating_ = 0;
  DropTargetDelegate* dropLook_;
  DragStarter dragStarter_;
  // A press on a node held back from the view until it is clear whether it
  // starts a drag (from its point, in viewport coordinates) or is a click.
  struct HeldPress {
    QPoint at;
    QPoint global;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
  };
  std::optional<HeldPress> held_;
  bool replaying_ = false;
};

}  // namespace tarn
