#include "ui/FolderTree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "app/Settings.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "ui/MimeFileTypes.h"
#include "ui/PaneTab.h"

namespace tarn {
namespace {

constexpr int kPathRole = Qt::UserRole;

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string PathOf(const QTreeWidgetItem* node) { return node->data(0, kPathRole).toString().toStdString(); }

// The three looks of a node, told apart at a glance in light and dark
// themes: the theme's folder as it is (listed), drained of colour (not
// listed) and tinted green (being listed).
QPixmap Tinted(const QIcon& icon, int look) {
  QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      const int gray = qGray(p);
      if (look == 1) line[x] = qRgba(gray, gray, gray, qAlpha(p));
      if (look == 2) line[x] = qRgba(gray / 3, std::min(255, gray / 2 + 110), gray / 3, qAlpha(p));
    }
  }
  return QPixmap::fromImage(image);
}

QIcon LookIcon(int look, const QIcon& closed, const QIcon& open) {
  QIcon icon;
  icon.addPixmap(Tinted(closed, look), QIcon::Normal);
  icon.addPixmap(Tinted(open, look), QIcon::Selected);
  return icon;
}

// The parent of a folder path: "/pub/gnu/" -> "/pub/", "/pub/" -> "/".
std::string ParentPath(const std::string& path) {
  std::string text = path.substr(0, path.empty() ? 0 : path.size() - 1);
  if (text.find_first_of("/\\") == std::string::npos) return "/";
  while (!text.empty() && text.back() != '/' && text.back() != '\\') text.pop_back();
  return text;
}

// The path without its volume prefix ("DKA0:/" -> "/").
std::string WithoutPrefix(const std::string& path) {
  const size_t colon = path.find(':');
  if (colon == std::string::npos || path.substr(0, colon).find_first_of("/\\") != std::string::npos) return path;
  return path.substr(colon + 1);
}

}  // namespace

CFTPTree::CFTPTree(CTarnwickDoc* doc, QWidget* parent)
    : QWidget(parent), doc_(doc), caption_(new QLabel(this)), tree_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("folderTree"));
  caption_->setObjectName(QStringLiteral("treeCaption"));
  caption_->setFixedHeight(20);
  caption_->setFrameShape(QFrame::StyledPanel);
  caption_->setFrameShadow(QFrame::Sunken);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setSortingEnabled(false);
  tree_->installEventFilter(this);
  setFocusProxy(tree_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(caption_);
  layout->addWidget(tree_, 1);

  EnsureIconTheme();
  const QIcon closed = QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirClosedIcon));
  const QIcon open = QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon));
  for (int look = 0; look < 3; ++look) looks_[look] = LookIcon(look, closed, open);

  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { Selected(); });
  ApplySettings();
}

void CFTPTree::ApplySettings() { caption_->setVisible(GetProfileInt(kSettingsSection, "DescBar", 1) != 0); }

QTreeWidgetItem* CFTPTree::NodeOf(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : it->second;
}

CFTPTree::Look CFTPTree::LookOf(const std::string& path) const {
  QTreeWidgetItem* node = NodeOf(path);
  return node ? static_cast<Look>(node->data(0, kPathRole + 1).toInt()) : Look::NotListed;
}

void CFTPTree::SetLook(QTreeWidgetItem* node, Look look) {
  node->setIcon(0, looks_[static_cast<int>(look)]);
  node->setData(0, kPathRole + 1, static_cast<int>(look));
}

void CFTPTree::OnUpdate(int hint, CFTPDir* folder) {
  if (hint == kHintListingRequested) return;
  ++updating_;
  if (folder) {
    caption_->setText(QStringLiteral(" All Folders"));
    ShowInTree(*folder, hint == kHintCurrentFolder);
    tree_->sortItems(0, Qt::AscendingOrder);
  } else {
    caption_->clear();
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
  if (path.empty()) {
    // A folder that could not be entered: its node and its object go.
    if (folder.treeItem) {
      for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if (it->second != folder.treeItem) continue;
        QTreeWidgetItem* gone = it->second;
        Forget(gone);
        delete gone;
        break;
      }
    }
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
    SetLook(node, folder.refreshing ? Look::Listing : folder.stale ? Look::NotListed : Look::Listed);
  } else {
    folder.treeCtrl = this;
    const std::string bare = WithoutPrefix(path);
    QTreeWidgetItem* parent = nullptr;
    QString label = Utf8(folder.FolderName());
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
        parent->sortChildren(0, Qt::AscendingOrder);
      } else {
        tree_->addTopLevelItem(node);
      }
    }
    folder.treeItem = node;
    SetLook(node, folder.refreshing ? Look::Listing : folder.stale ? Look::NotListed : Look::Listed);
  }
  if (!folder.treeFilled && !folder.stale) {
    folder.treeFilled = true;
    for (const auto& entry : folder.entries) AddToTree(*entry, node);
  }
  if (select) {
    tree_->setCurrentItem(node);
    tree_->scrollToItem(node);
  }
}

QTreeWidgetItem* CFTPTree::ParentNode(CFTPDir& folder) {
  const std::string parentPath = ParentPath(folder.GetPath());
  CFTPDir* parent = doc_ ? doc_->FindFolder(parentPath) : nullptr;
  if (!parent) {
    if (!doc_) return nullptr;
    parent = doc_->Folders().Add(std::make_unique<CFTPDir>(folder.session, parentPath));
  }
  if (!NodeOf(parent->GetPath())) ShowInTree(*parent, false);
  return NodeOf(parent->GetPath());
}

void CFTPTree::AddToTree(const CFTPItem& entry, QTreeWidgetItem* parent) {
  if (!entry.IsFolder() || !parent || !doc_) return;
  const QString name = Utf8(entry.Name());
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* child = parent->child(i);
    if (child->text(0) != name) continue;
    if (CFTPDir* known = doc_->FindFolder(PathOf(child))) ShowInTree(*known, false);
    return;
  }
  CFTPDir* folder = doc_->FindFolder(entry.FullPath());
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
  while (node->childCount() > 0) {
    QTreeWidgetItem* child = node->child(0);
    const std::string path = PathOf(child);
    Forget(child);
    delete child;
    if (CFTPDir* known = doc_ ? doc_->FindFolder(path) : nullptr) doc_->Folders().Remove(known);
  }
  --updating_;
}

void CFTPTree::Selected() {
  QTreeWidgetItem* node = tree_->currentItem();
  if (updating_ > 0 || !node || !doc_) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string path = PathOf(node);
  doc_->GoTo(path.empty() ? std::string("/") : path);
  QApplication::restoreOverrideCursor();
}

bool CFTPTree::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (IsUpOneLevelKey(*key)) {
      emit UpOneLevel();
      return true;
    }
    if (TabToNextPane(*key, tabTarget_)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarn
