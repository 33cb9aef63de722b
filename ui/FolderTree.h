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
#include <string>

#include "folders/FolderInterfaces.h"
#include "session/Document.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarn {

class CFTPItem;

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

  CTarnwickDoc* doc_;
  QPointer<QWidget> tabTarget_;
  QLabel* caption_;
  QTreeWidget* tree_;
  std::map<std::string, QTreeWidgetItem*> nodes_;
  QIcon looks_[3];
  // Above 0 while the tree itself changes, so selection changes are not
  // taken as the user's (updates can nest: adding a folder tells the views).
  int updating_ = 0;
};

}  // namespace tarn
