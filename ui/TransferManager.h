// The Transfer Manager: a window over the background transfer list with the
// site, source, destination, state, progress and speed of every item, where
// the user cancels pending items and resubmits finished ones. Rows are
// never removed; an item keeps its last speed after it ends, and its last
// progress unless it completed (then 100%). A failed item's status says why.
#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>

#include <cstdint>
#include <string>
#include <vector>

class QTreeView;
class QTimer;

namespace tarn {

class CTransferItem;
class CTransferList;

class TransferListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 7;
  static constexpr int kItemColumn = 0;
  static constexpr int kStatusColumn = 4;
  static constexpr int kProgressColumn = 5;
  static constexpr int kRateColumn = 6;

  explicit TransferListModel(CTransferList& list, QObject* parent = nullptr);

  // Adds the rows of new items and reads every row's values again; a
  // change signal for each cell whose text or picture changed, and none
  // for the rest.
  void Refresh();
  CTransferItem* ItemAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    CTransferItem* item;
    int state = -1;
    std::string failure;  // why it ended in Error, as the item says
    QString status;       // the state's text, and the failure after it
    QString progress;     // the last while Active; 100% once Complete
    QString rate;
    QString fixed[kStatusColumn];  // name, site, source, destination
    uint64_t rateValue = 0;  // the number `rate` shows
  };
  CTransferList& list_;
  std::vector<Row> rows_;
};

class CTransferManagerDlg : public QMainWindow {
  Q_OBJECT

 public:
  // Coalescing: however many changes arrive, the rows are read again at
  // most once in this many milliseconds.
  static constexpr int kRefreshMs = 250;

  explicit CTransferManagerDlg(CTransferList& list, QWidget* parent = nullptr);

  // A change of the list: the rows are read again soon.
  void Refresh();
  // Reads the rows again now.
  void RefreshNow();
  // Pending selected items become Cancelled.
  void CancelSelected();
  // Finished selected items become Pending, and the dispatcher wakes.
  void ResubmitSelected();
  void SelectAll();
  void InvertSelection();

  TransferListModel& Model() const { return *model_; }
  QTreeView* View() const { return view_; }
  QAction* CancelAction() const { return cancel_; }
  QAction* ResubmitAction() const { return resubmit_; }
  int Refreshes() const { return refreshes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::vector<CTransferItem*> SelectedItems() const;
  void UpdateCommands();
  void PlaceWindow();

  CTransferList& list_;
  TransferListModel* model_;
  QTreeView* view_;
  QTimer* refreshTimer_;
  QAction* cancel_;
  QAction* resubmit_;
  QMenu* transferMenu_;
  int refreshes_ = 0;
};

}  // namespace tarn
