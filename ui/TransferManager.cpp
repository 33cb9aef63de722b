/*
 * Shows the background transfer list as a table and lets the user cancel or resubmit items.
 * TransferListModel keeps one cached Row per non-marker item, appended in list order. Its
 * Refresh() brings that cache up to date with the live items and emits dataChanged only for cells
 * whose text or picture changed; data() reads only the cache. CTransferManagerDlg owns the model
 * and a tree view, and merges refresh requests through a single-shot timer. After each refresh and
 * each selection change it re-enables the menu commands from the selected items' states. The
 * window's rectangle is read from the settings when it opens and written back when it closes.
 */
#include "ui/TransferManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <cstdio>

#include "settings/Settings.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"

namespace tarn {
namespace {

struct Column {
  const char* title;
  int width;
};
// One entry per model column, in column order: headerData() takes the titles and the dialog takes
// the starting widths.
constexpr std::array<Column, TransferListModel::kColumnCount> kColumns = {{
    {"Item", 120}, {"Site", 80}, {"From", 100}, {"To", 100}, {"Status", 80}, {"Progress", 80}, {"Bps", 80},
}};

// The state pictures, 16 pixels: pending (a clock), active (an arrow),
// complete (a tick), error (a cross), cancelled (a bar); index = state.
QIcon StateIcon(int state) {
  // Built once, on the first call, and kept for the rest of the run.
  static const std::array<QIcon, 5> icons = [] {
    std::array<QIcon, 5> made;
    const QColor colours[] = {QColor(0x88, 0x88, 0x88), QColor(0x2a, 0x76, 0xc6), QColor(0x2e, 0x9d, 0x3a),
                              QColor(0xcc, 0x22, 0x22), QColor(0x88, 0x88, 0x88)};
    for (int s = 0; s < 5; ++s) {
      QPixmap pixmap(16, 16);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(colours[s]);
      // A filled disc inset one pixel, with a white glyph drawn over it using a 2-pixel round pen.
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      switch (s) {
        case 0:
          p.drawLine(QPointF(8, 8), QPointF(8, 4));
          p.drawLine(QPointF(8, 8), QPointF(11, 10));
          break;
        case 1: {
          QPainterPath arrow;
          arrow.moveTo(5, 8);
          arrow.lineTo(11, 8);
          arrow.moveTo(8.5, 5);
          arrow.lineTo(11.5, 8);
          arrow.lineTo(8.5, 11);
          p.drawPath(arrow);
          break;
        }
        case 2: {
          QPainterPath tick;
          tick.moveTo(4.5, 8.5);
          tick.lineTo(7, 11);
          tick.lineTo(11.5, 5.5);
          p.drawPath(tick);
          break;
        }
        case 3:
          p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
          p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
          break;
        default:
          p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
          break;
      }
      made[s] = QIcon(pixmap);
    }
    return made;
  }();
  // A state outside 0 to 4 gets a null icon instead of reading past the array.
  return state >= 0 && state < 5 ? icons[state] : QIcon();
}

}  // namespace

TransferListModel::TransferListModel(CTransferList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

void TransferListModel::Refresh() {
  std::vector<CTransferItem*> added;
  // known counts the cached rows matched so far; each item is checked against rows_[known], so the
  // cache must be a prefix of the list's non-marker items.
  size_t known = 0;
  list_.ForEach([&](CTransferItem& item) {
    if (item.IsMarker()) return;
    // Items are appended and never removed, so rows follow the list's order.
    if (known < rows_.size() && rows_[known].item == &item) {
      ++known;
      return;
    }
    // An item past the matched prefix is new; e.g. with 3 rows cached and 5 items listed, the
    // first 3 match and the last 2 are added.
    added.push_back(&item);
  });
  if (!added.empty()) {
    // The range is inclusive and announced before rows_ grows: 3 rows plus 2 added announces rows
    // 3 to 4.
    beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size() + added.size()) - 1);
    // Each new Row starts with state -1, so the loop below treats it as changed and fills in its
    // status and picture in this same call.
    for (CTransferItem* item : added) {
      // An item's name, site, source and destination never change: they
      // are made into texts once, not on every paint.
      rows_.push_back(Row{item,
                          -1,
                          {},
                          {},
                          {},
                          {},
                          {QString::fromStdString(item->name),
                           item->profile ? QString::fromStdString(item->profile->name) : QString(),
                           QString::fromStdString(item->source), QString::fromStdString(item->destination)}});
    }
    endInsertRows();
  }
  // Only the cells whose text or picture changed are repainted.
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    const int r = static_cast<int>(i);
    const TransferState state = row.item->State();
    // The worker tells why just after the state changed, so the reason is
    // read again while the row shows Error.
    std::string failure = state == TransferState::Error ? row.item->Failure() : std::string();
    if (static_cast<int>(state) != row.state || failure != row.failure) {
      // The picture depends only on the state, so a changed reason alone repaints just the status
      // cell.
      const bool pictureChanged = static_cast<int>(state) != row.state;
      row.state = static_cast<int>(state);
      row.failure = std::move(failure);
      row.status = QString::fromLatin1(TransferStateText(row.state));
      if (!row.failure.empty()) row.status += QStringLiteral(": ") + QString::fromStdString(row.failure);
      if (pictureChanged) emit dataChanged(index(r, kItemColumn), index(r, kItemColumn), {Qt::DecorationRole});
      emit dataChanged(index(r, kStatusColumn), index(r, kStatusColumn), {Qt::DisplayRole, Qt::ToolTipRole});
    }
    // However its last progress notice fared, a finished item is whole.
    if (state == TransferState::Complete && row.progress != QLatin1String("100%")) {
      row.progress = QStringLiteral("100%");
      emit dataChanged(index(r, kProgressColumn), index(r, kProgressColumn), {Qt::DisplayRole, Qt::ToolTipRole});
    }
    // Percent and rate are read only while the item is active; other rows keep the last texts they
    // showed, except for the forced 100%.
    if (state != TransferState::Active) continue;
    char text[32];
    // %.0f rounds to a whole percent, so 42.6 shows as "43%", and a change of less than one
    // percent emits nothing.
    std::snprintf(text, sizeof text, "%.0f%%", row.item->Percent());
    if (row.progress != QLatin1String(text)) {
      row.progress = QString::fromLatin1(text);
      emit dataChanged(index(r, kProgressColumn), index(r, kProgressColumn), {Qt::DisplayRole, Qt::ToolTipRole});
    }
    const uint64_t rate = row.item->Rate();
    // A rate shown is never an empty text.
    if (row.rate.isEmpty() || rate != row.rateValue) {
      row.rateValue = rate;
      row.rate = QString::number(rate);
      emit dataChanged(index(r, kRateColumn), index(r, kRateColumn), {Qt::DisplayRole, Qt::ToolTipRole});
    }
  }
}

CTransferItem* TransferListModel::ItemAt(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].item : nullptr;
}

int TransferListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TransferListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[index.row()];
  if (role == Qt::DecorationRole && index.column() == kItemColumn) return StateIcon(row.state);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case kStatusColumn: return row.status;
    case kProgressColumn: return row.progress;
    case kRateColumn: return row.rate;
    // Columns before Status index the fixed texts by column number, so those columns must stay in
    // the order fixed was filled.
    default: return index.column() < kStatusColumn ? row.fixed[index.column()] : QVariant();
  }
}

QVariant TransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(kColumns[section].title);
}

CTransferManagerDlg::CTransferManagerDlg(CTransferList& list, QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      list_(list),
      model_(new TransferListModel(list, this)),
      view_(new QTreeView(this)),
      refreshTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("transferManager"));
  setWindowTitle(QStringLiteral("Transfer Manager"));
  // A close only hides the window, so the dialog and its model can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->header()->setStretchLastSection(false);
  for (int c = 0; c < TransferListModel::kColumnCount; ++c) view_->header()->resizeSection(c, kColumns[c].width);
  setCentralWidget(view_);

  transferMenu_ = menuBar()->addMenu(QStringLiteral("&Transfer"));
  cancel_ = transferMenu_->addAction(QStringLiteral("&Cancel"), this, &CTransferManagerDlg::CancelSelected);
  resubmit_ = transferMenu_->addAction(QStringLiteral("&Resubmit"), this, &CTransferManagerDlg::ResubmitSelected);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  QAction* all = edit->addAction(QStringLiteral("Select &All"), this, &CTransferManagerDlg::SelectAll);
  all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  // With a window context, Ctrl+A works wherever the focus is inside this window.
  all->setShortcutContext(Qt::WindowShortcut);
  edit->addAction(QStringLiteral("&Invert Selection"), this, &CTransferManagerDlg::InvertSelection);

  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu opens only over a row while something is selected, and its commands are updated
    // first because they may be out of date.
    if (!view_->indexAt(at).isValid() || SelectedItems().empty()) return;
    UpdateCommands();
    transferMenu_->exec(view_->viewport()->mapToGlobal(at));
  });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateCommands(); });

  // Together with Refresh(), which starts the timer only when it is idle, many requests within
  // kRefreshMs merge into one RefreshNow().
  refreshTimer_->setSingleShot(true);
  refreshTimer_->setInterval(kRefreshMs);
  connect(refreshTimer_, &QTimer::timeout, this, &CTransferManagerDlg::RefreshNow);

  resize(680, 260);
  PlaceWindow();
  // Filled at once, so the window opens showing the current items.
  RefreshNow();
}

void CTransferManagerDlg::PlaceWindow() {
  // Centred over the main window (or the screen), unless a rectangle was kept.
  const QRect over = parentWidget() ? parentWidget()->frameGeometry()
                                    : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
  // The window is centred first, so a missing or rejected rectangle still leaves it placed.
  move(over.center() - rect().center());
  const int left = GetProfileInt(kSettingsSection, "TManLeft", -1);
  if (left == -1) return;
  const int top = GetProfileInt(kSettingsSection, "TManTop", -1);
  const int right = GetProfileInt(kSettingsSection, "TManRight", -1);
  const int bottom = GetProfileInt(kSettingsSection, "TManBottom", -1);
  // A damaged rectangle leaves the window centred.
  if (right - left < 50 || bottom - top < 50 || right - left > 20000 || bottom - top > 20000) return;
  move(left, top);
  resize(right - left, bottom - top);
}

void CTransferManagerDlg::closeEvent(QCloseEvent* event) {
  // Only a normal window's rectangle is stored, so a maximized or minimized size is never restored
  // later.
  if (!isMinimized() && !isMaximized() && !isFullScreen()) {
    const QPoint at = pos();
    WriteProfileInt(kSettingsSection, "TManLeft", at.x());
    WriteProfileInt(kSettingsSection, "TManTop", at.y());
    WriteProfileInt(kSettingsSection, "TManRight", at.x() + width());
    WriteProfileInt(kSettingsSection, "TManBottom", at.y() + height());
  }
  QMainWindow::closeEvent(event);
}

void CTransferManagerDlg::Refresh() {
  // A pending refresh already covers this request; since the timer is not restarted, a steady
  // stream of requests still refreshes every kRefreshMs.
  if (!refreshTimer_->isActive()) refreshTimer_->start();
}

void CTransferManagerDlg::RefreshNow() {
  // Stopping the timer lets a direct call absorb any timed refresh that is waiting.
  refreshTimer_->stop();
  ++refreshes_;
  model_->Refresh();
  // A selected item may have changed state without any change of selection.
  UpdateCommands();
}

std::vector<CTransferItem*> CTransferManagerDlg::SelectedItems() const {
  std::vector<CTransferItem*> items;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    if (CTransferItem* item = model_->ItemAt(index.row())) items.push_back(item);
  return items;
}

void CTransferManagerDlg::UpdateCommands() {
  bool pending = false;
  bool finished = false;
  for (CTransferItem* item : SelectedItems()) {
    const TransferState state = item->State();
    // Cancel needs a pending item and Resubmit needs a finished one; active items enable neither,
    // and an empty selection disables both.
    pending = pending || state == TransferState::Pending;
    finished = finished || state == TransferState::Complete || state == TransferState::Error ||
               state == TransferState::Cancelled;
  }
  cancel_->setEnabled(pending);
  resubmit_->setEnabled(finished);
}

void CTransferManagerDlg::CancelSelected() {
  for (CTransferItem* item : SelectedItems()) list_.CancelPending(*item);
  RefreshNow();
}

void CTransferManagerDlg::ResubmitSelected() {
  for (CTransferItem* item : SelectedItems()) list_.Resubmit(*item);
  RefreshNow();
  list_.Wake();
}

void CTransferManagerDlg::SelectAll() {
  view_->selectAll();
  view_->setFocus();
}

void CTransferManagerDlg::InvertSelection() {
  if (model_->rowCount() == 0) return;
  // One range covers every cell, and Toggle with Rows flips each row as a whole.
  const QItemSelection all(model_->index(0, 0), model_->index(model_->rowCount() - 1, TransferListModel::kColumnCount - 1));
  view_->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  view_->setFocus();
}

}  // namespace tarn
