/*
 * Shows the session's known folders as a tree, one node per folder path, kept in nodes_ and linked
 * both ways with each CFTPDir's treeItem. OnUpdate adds or refreshes a folder's node through
 * ShowInTree, which creates missing parents through ParentNode and child folders from listed
 * entries through AddToTree, and a null folder clears everything. Each node's icon shows one of
 * three looks, stored beside its path in the item data. Selecting a node sends the document to its
 * path, except while updating_ is above zero. An event filter on the viewport turns local-file
 * drops into uploads to the node under the pointer, and holds presses on folder nodes so that a
 * drag can go to dragStarter_, replaying the press if it was only a click.
 */
#include "ui/FolderTree.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <utility>

#include "settings/Settings.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "session/DroppedFiles.h"
#include "ui/LocalDrop.h"
#include "ui/MimeFileTypes.h"
#include "ui/PaneTab.h"

namespace tarn {
namespace {

// The path is stored in this role and the node's look in the role after it.
constexpr int kPathRole = Qt::UserRole;

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string PathOf(const QTreeWidgetItem* node) { return node->data(0, kPathRole).toString().toStdString(); }

// The three looks of a node, told apart at a glance in light and dark
// themes: the theme's folder as it is (listed), drained of colour (not
// listed) and tinted green (being listed).
QPixmap Tinted(const QIcon& icon, int look) {
  // The pixmap is converted to 16x16 ARGB32 so its pixels can be rewritten as QRgb; look 0 keeps
  // them as they are.
  QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      const int gray = qGray(p);
      if (look == 1) line[x] = qRgba(gray, gray, gray, qAlpha(p));
      // Alpha is kept. A pixel of gray 150 becomes (50, 185, 50).
      if (look == 2) line[x] = qRgba(gray / 3, std::min(255, gray / 2 + 110), gray / 3, qAlpha(p));
    }
  }
  return QPixmap::fromImage(image);
}

QIcon LookIcon(int look, const QIcon& closed, const QIcon& open) {
  QIcon icon;
  icon.addPixmap(Tinted(closed, look), QIcon::Normal);
  // The closed folder is shown normally and the open one while the node is selected.
  icon.addPixmap(Tinted(open, look), QIcon::Selected);
  return icon;
}

// The parent of a folder path: "/pub/gnu/" -> "/pub/", "/pub/" -> "/".
std::string ParentPath(const std::string& path) {
  // The last character, the trailing slash, is dropped first. "/pub/gnu/" becomes "/pub/gnu" and
  // is cut back to "/pub/"; a path with no slash left, empty ones included, gives "/".
  std::string text = path.substr(0, path.empty() ? 0 : path.size() - 1);
  if (text.find_first_of("/\\") == std::string::npos) return "/";
  while (!text.empty() && text.back() != '/' && text.back() != '\\') text.pop_back();
  return text;
}

// The path without its volume prefix ("DKA0:/" -> "/").
std::string WithoutPrefix(const std::string& path) {
  const size_t colon = path.find(':');
  // Only a colon before any slash marks a prefix, so "/a:b/" stays whole.
  if (colon == std::string::npos || path.substr(0, colon).find_first_of("/\\") != std::string::npos) return path;
  return path.substr(colon + 1);
}

bool IsRootPath(const std::string& path) {
  const std::string bare = WithoutPrefix(path);
  // The root may be written with either slash.
  return bare == "/" || bare == "\\";
}

}  // namespace

// While a drag is over a node, that node is drawn as the selected one and
// the selected node as any other; the selection itself stays as it is.
class DropTargetDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The drop target's path; empty: none.
  QString target;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (target.isEmpty()) return;
    // setFlag with false clears Selected on every other node, so the real selection is drawn like
    // any other node.
    option->state.setFlag(QStyle::State_Selected, index.data(kPathRole).toString() == target);
  }
};

CFTPTree::CFTPTree(CTarnwickDoc* doc, QWidget* parent)
    : QWidget(parent),
      doc_(doc),
      caption_(new QLabel(this)),
      tree_(new QTreeWidget(this)),
      dropLook_(new DropTargetDelegate(tree_)) {
  setObjectName(QStringLiteral("folderTree"));
  caption_->setObjectName(QStringLiteral("treeCaption"));
  caption_->setFixedHeight(20);
  caption_->setFrameShape(QFrame::StyledPanel);
  caption_->setFrameShadow(QFrame::Sunken);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setSortingEnabled(false);
  // The tree gets key events and the viewport gets mouse and drag events through eventFilter.
  tree_->installEventFilter(this);
  tree_->setItemDelegate(dropLook_);
  tree_->viewport()->installEventFilter(this);
  tree_->viewport()->setAcceptDrops(true);
  setFocusProxy(tree_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(caption_);
  layout->addWidget(tree_, 1);

  EnsureIconTheme();
  const QIcon closed = QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirClosedIcon));
  const QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon));
  // looks_ is indexed by the integer value of Look, as SetLook reads it.
  for (int look = 0; look < 3; ++look) looks_[look] = LookIcon(look, closed, open);

  // The selection, not the current item: the view makes its first node
  // current when it gets the focus with none, and that must not open "/"
  // while the start folder is still on its way.
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { Selected(); });
  // The caption is shown unless DescBar is 0; it defaults to 1.
  ApplySettings();
}

void CFTPTree::ApplySettings() { caption_->setVisible(GetProfileInt(kSettingsSection, "DescBar", 1) != 0); }

QTreeWidgetItem* CFTPTree::NodeOf(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : it->second;
}

CFTPTree::Look CFTPTree::LookOf(const std::string& path) const {
  QTreeWidgetItem* node = NodeOf(path);
  // A path with no node reads as NotListed.
  return node ? static_cast<Look>(node->data(0, kPathRole + 1).toInt()) : Look::NotListed;
}

void CFTPTree::SetLook(QTreeWidgetItem* node, Look look) {
  node->setIcon(0, looks_[static_cast<int>(look)]);
  node->setData(0, kPathRole + 1, static_cast<int>(look));
}

void CFTPTree::OnUpdate(int hint, CFTPDir* folder) {
  // A listing request changes nothing in the tree.
  if (hint == kHintListingRequested) return;
  // updating_ is a counter, so nested updates keep Selected quiet until the outermost one ends.
  ++updating_;
  if (folder) {
    caption_->setText(QStringLiteral(" All Folders"));
    ShowInTree(*folder, hint == kHintCurrentFolder);
    tree_->sortItems(0, Qt::AscendingOrder);
  } else {
    caption_->clear();
    // Each known folder drops its treeItem before the nodes are deleted, so none points at a freed
    // node.
    for (auto& [path, node] : nodes_)
      if (CFTPDir* known = doc_ ? doc_->FindFolder(path) : nullptr) known->treeItem = nullptr;
    nodes_.clear();
    tree_->clear();
  }
  --updating_;
}

void CFTPTree::ShowInTree(CFTPDir& folder, bool select) {
  const std::string path = folder.GetPath();
  QTreeWidgetItem* node = path.empty() ? nullptr : NodeOf(path);
  // An empty path marks a folder that could not be entered.
  if (path.empty()) {
    // A folder that could not be entered: its node and its object go.
    if (folder.treeItem) {
      // The node is found by pointer, since the path is empty.
      for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if (it->second != folder.treeItem) continue;
        QTreeWidgetItem* gone = it->second;
        // Forget clears the node and its descendants from the map before delete frees them with
        // it.
        Forget(gone);
        delete gone;
        break;
      }
    }
    // treeItem is cleared before the folder is removed.
    folder.treeItem = nullptr;
    if (doc_) {
      doc_->Folders().Remove(&folder);
      // The list goes back to the folder shown before; so does the tree.
      if (CFTPDir* current = doc_->CurrentFolder())
        if (QTreeWidgetItem* shown = NodeOf(current->GetPath())) tree_->setCurrentItem(shown);
    }
    return;
  }
  if (node) {
    // An existing node only changes its look: refreshing shows Listing ahead of stale's NotListed.
    SetLook(node, folder.refreshing ? Look::Listing : folder.stale ? Look::NotListed : Look::Listed);
  } else {
    folder.treeCtrl = this;
    const std::string bare = WithoutPrefix(path);
    QTreeWidgetItem* parent = nullptr;
    QString label = Utf8(folder.FolderName());
    // Only a non-root gets a parent. A root with a prefix is labelled like "(DKA0:)", from
    // "DKA0:/", and a plain root "/".
    if (bare != "/" && bare != "\\") {
      parent = ParentNode(folder);
    } else if (bare.size() != path.size()) {
      label = QStringLiteral("(%1)").arg(Utf8(path.substr(0, path.size() - bare.size())));
    } else {
      label = QStringLiteral("/");
    }
    // ParentNode may have added this very folder while it made the parent.
    node = NodeOf(path);
    if (!node) {
      node = new QTreeWidgetItem({label});
      node->setData(0, kPathRole, Utf8(path));
      nodes_[path] = node;
      if (parent) {
        parent->addChild(node);
        // Children are sorted again after each insert.
        parent->sortChildren(0, Qt::AscendingOrder);
      } else {
        tree_->addTopLevelItem(node);
      }
    }
    folder.treeItem = node;
    SetLook(node, folder.refreshing ? Look::Listing : folder.stale ? Look::NotListed : Look::Listed);
  }
  // Child folders are added once per folder, and only after it has been listed (not stale).
  if (!folder.treeFilled && !folder.stale) {
    folder.treeFilled = true;
    for (const auto& entry : folder.entries) AddToTree(*entry, node);
  }
  if (select) {
    // This runs under OnUpdate's updating_, so the selection change does not send GoTo again.
    tree_->setCurrentItem(node);
    tree_->scrollToItem(node);
  }
}

QTreeWidgetItem* CFTPTree::ParentNode(CFTPDir& folder) {
  const std::string parentPath = ParentPath(folder.GetPath());
  CFTPDir* parent = doc_ ? doc_->FindFolder(parentPath) : nullptr;
  if (!parent) {
    if (!doc_) return nullptr;
    // A missing parent is created with the child's session and added to the document's folders.
    parent = doc_->Folders().Add(std::make_unique<CFTPDir>(folder.session, parentPath));
  }
  // Each ShowInTree of a non-root calls ParentNode again, so the chain climbs to the root.
  if (!NodeOf(parent->GetPath())) ShowInTree(*parent, false);
  return NodeOf(parent->GetPath());
}

void CFTPTree::AddToTree(const CFTPItem& entry, QTreeWidgetItem* parent) {
  if (!entry.IsFolder() || !parent || !doc_) return;
  const QString name = Utf8(entry.Name());
  // An existing child is found by its label and only refreshed.
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* child = parent->child(i);
    if (child->text(0) != name) continue;
    if (CFTPDir* known = doc_->FindFolder(PathOf(child))) ShowInTree(*known, false);
    return;
  }
  CFTPDir* folder = doc_->FindFolder(entry.FullPath());
  // A new folder takes the document's current session.
  if (!folder) folder = doc_->Folders().Add(std::make_unique<CFTPDir>(doc_->Session(), entry.FullPath()));
  ShowInTree(*folder, false);
}

void CFTPTree::ShowBusy(CFTPDir& folder) {
  if (QTreeWidgetItem* node = NodeOf(folder.GetPath())) SetLook(node, Look::Listing);
}

void CFTPTree::Forget(QTreeWidgetItem* node) {
  // The node and everything under it leave the map, and their folders
  // forget their nodes.
  std::function<void(QTreeWidgetItem*)> drop = [&](QTreeWidgetItem* n) {
    // Descendants go first, then the node itself.
    for (int i = 0; i < n->childCount(); ++i) drop(n->child(i));
    const std::string path = PathOf(n);
    nodes_.erase(path);
    if (CFTPDir* known = doc_ ? doc_->FindFolder(path) : nullptr) known->treeItem = nullptr;
  };
  drop(node);
}

void CFTPTree::RemoveSubfolders(CFTPDir& folder) {
  QTreeWidgetItem* node = NodeOf(folder.GetPath());
  if (!node) return;
  ++updating_;
  // child(0) is always next, because deleting a child removes it from its parent.
  while (node->childCount() > 0) {
    QTreeWidgetItem* child = node->child(0);
    // The path is read before the delete, because PathOf reads the node.
    const std::string path = PathOf(child);
    Forget(child);
    delete child;
    if (CFTPDir* known = doc_ ? doc_->FindFolder(path) : nullptr) doc_->Folders().Remove(known);
  }
  --updating_;
}

void CFTPTree::Selected() {
  QTreeWidgetItem* node = tree_->currentItem();
  // Nothing happens during updates, with no current node or with no document.
  if (updating_ > 0 || !node || !doc_) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string path = PathOf(node);
  // An empty path goes to "/".
  doc_->GoTo(path.empty() ? std::string("/") : path);
  QApplication::restoreOverrideCursor();
}

bool CFTPTree::AcceptsDrop(const QMimeData& data) const {
  return doc_ && doc_->HasSession() && OffersLocalFiles(data);
}

QTreeWidgetItem* CFTPTree::DropTarget() const {
  // Null once the target's node has left the map.
  return dropLook_->target.isEmpty() ? nullptr : NodeOf(dropLook_->target.toStdString());
}

QTreeWidgetItem* CFTPTree::FolderNodeAt(const QPoint& at) const {
  // The point is the viewport's own: the caption above the tree needs no
  // allowance.
  QTreeWidgetItem* node = tree_->itemAt(at);
  // Only nodes whose path is a known folder count as targets.
  return node && doc_ && doc_->FindFolder(PathOf(node)) ? node : nullptr;
}

void CFTPTree::ShowDropTarget(QTreeWidgetItem* node) {
  const QString target = node ? node->data(0, kPathRole).toString() : QString();
  // The viewport is repainted only when the target changes.
  if (target == dropLook_->target) return;
  dropLook_->target = target;
  tree_->viewport()->update();
}

bool CFTPTree::FilterDrop(QEvent* event) {
  if (event->type() == QEvent::DragLeave) {
    ShowDropTarget(nullptr);
    return true;
  }
  auto* drag = static_cast<QDropEvent*>(event);
  // Without a session, or without local files in the data, the drag is refused and the highlight
  // cleared.
  if (!drag->mimeData() || !AcceptsDrop(*drag->mimeData())) {
    ShowDropTarget(nullptr);
    drag->ignore();
    return true;
  }
  QTreeWidgetItem* node = FolderNodeAt(drag->position().toPoint());
  drag->setDropAction(Qt::CopyAction);
  if (event->type() == QEvent::DragEnter) {
    // Taken whatever is under the pointer, or no moves would follow.
    ShowDropTarget(node);
    drag->accept();
    return true;
  }
  if (event->type() == QEvent::DragMove) {
    ShowDropTarget(node);
    // Moves are accepted only over a folder node, so the cursor shows where a drop would land.
    drag->setAccepted(node != nullptr);
    return true;
  }
  // Past this point the event is the drop, and the highlight goes either way.
  ShowDropTarget(nullptr);
  if (!node) {
    drag->ignore();
    return true;
  }
  drag->accept();
  const std::string target = PathOf(node);
  // The paths are copied out of the event now, because the lambda runs after the event has
  // returned.
  const std::vector<std::string> dropped = DroppedLocalPaths(*drag->mimeData());
  // The source waits for the drop's answer; a question on the way (the
  // binary-mode one) comes after it. The folder is looked up for each
  // path, as a question's event loop may bring a listing that removes it.
  QTimer::singleShot(0, this, [this, target, dropped] {
    for (const std::string& path : PathsToUpload(dropped)) {
      CFTPDir* folder = doc_ ? doc_->FindFolder(target) : nullptr;
      // The first time the folder is gone, the rest of the uploads are skipped.
      if (!folder) break;
      doc_->UploadItem(path, folder);
    }
  });
  return true;
}

RemoteEntry CFTPTree::EntryOf(const CFTPDir& folder) const {
  std::string path = folder.GetPath();
  // The trailing slash is dropped to match the entries' FullPath: "/pub/gnu/" becomes "/pub/gnu".
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (const CFTPDir* parent = doc_ ? doc_->FindFolder(ParentPath(folder.GetPath())) : nullptr)
    for (const auto& entry : parent->entries)
      if (entry->IsFolder() && entry->FullPath() == path) return RemoteEntry(*entry);
  // Without a matching entry in the parent listing, a plain item is built from the folder's name
  // and path, with image 0.
  CFTPItem plain;
  plain.Rename(folder.FolderName());
  plain.SetFullPath(path);
  plain.SetImageIndex(0);
  return RemoteEntry(plain);
}

bool CFTPTree::FilterDragOut(QEvent* event) {
  // replaying_ lets the replayed press reach the view; without a starter, presses pass as usual.
  if (replaying_ || !dragStarter_) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  if (event->type() == QEvent::MouseButtonPress) {
    // A new press always drops any press still held.
    held_.reset();
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
    QTreeWidgetItem* node = FolderNodeAt(at);
    // Roots and points off a folder node are never held, so they can't be dragged.
    if (!node || IsRootPath(PathOf(node))) return false;
    held_ = HeldPress{at, mouse->globalPosition().toPoint(), mouse->button(), mouse->modifiers()};
    // The press is swallowed, so the view neither selects nor opens anything until click and drag
    // are told apart.
    return true;
  }
  if (!held_) return false;
  if (event->type() == QEvent::MouseMove) {
    // A move without the held button passes on to the view, and the press stays held.
    if (!(mouse->buttons() & held_->button)) return false;
    // Moves shorter than the start distance are swallowed.
    if ((at - held_->at).manhattanLength() < QApplication::startDragDistance()) return true;
    const HeldPress press = *std::exchange(held_, std::nullopt);
    // The node is looked up at the press point, not where the pointer is now.
    QTreeWidgetItem* node = FolderNodeAt(press.at);
    const CFTPDir* folder = node ? doc_->FindFolder(PathOf(node)) : nullptr;
    if (!folder) return true;
    const QRect row = tree_->visualItemRect(node);
    // The row's picture is grabbed from the viewport, and the hot spot is the press point within
    // that row.
    dragStarter_(tree_, {EntryOf(*folder)}, tree_->viewport()->grab(row), press.at - row.topLeft());
    return true;
  }
  // A release of the held button makes the press a click.
  if (event->type() == QEvent::MouseButtonRelease && mouse->button() == held_->button) {
    // A click after all: the view gets its press now, then the release.
    const HeldPress press = *std::exchange(held_, std::nullopt);
    QMouseEvent replay(QEvent::MouseButtonPress, QPointF(press.at), QPointF(press.global), press.button,
                       press.button, press.modifiers);
    replaying_ = true;
    // sendEvent delivers the press at once, and returning false then lets the release follow it.
    QApplication::sendEvent(tree_->viewport(), &replay);
    replaying_ = false;
  }
  return false;
}

bool CFTPTree::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        return FilterDrop(event);
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        // Mouse events pass on to the view unless the drag-out filter has taken them.
        if (FilterDragOut(event)) return true;
        break;
      default:
        break;
    }
  }
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (IsUpOneLevelKey(*key)) {
      emit UpOneLevel();
      return true;
    }
    // The Tab key moves to tabTarget_ when TabToNextPane handles it.
    if (TabToNextPane(*key, tabTarget_)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarn
