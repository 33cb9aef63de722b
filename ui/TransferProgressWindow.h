// The window of a running transfer: an animation (sending or receiving), the
// name with the bytes moved, the destination, a bar, the time left, the
// speed and Cancel. The window lives on the UI thread; the transfer thread
// (a worker or a browse session) reaches it through ProgressWindowView.
#pragma once

#include <QWidget>

#include <memory>

#include "transfer/TransferProgress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarn {

class Event;

// Two folders with a page passing from one to the other: to the right while
// receiving, to the left while sending.
class TransferAnimation : public QWidget {
  Q_OBJECT

 public:
  explicit TransferAnimation(QWidget* parent = nullptr);
  void SetSending(bool sending);
  bool Sending() const { return sending_; }
  QSize sizeHint() const override { return {160, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool sending_ = false;
  int frame_ = 0;
  int timer_ = 0;
};

class CTransferProgressDlg : public QWidget {
  Q_OBJECT

 public:
  // Cancel and closing the window call `cancel` (setting the transfer's
  // cancel event) and hide the window.
  explicit CTransferProgressDlg(std::function<void()> cancel, QWidget* parent = nullptr);

  // Sets the controls whose text or value differs from what they show.
  void ShowTexts(const ProgressTexts& texts);
  // What Cancel and closing call from now on; empty: nothing.
  void SetCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }

  QLabel* CountText() const { return count_; }
  QLabel* DestinationText() const { return destination_; }
  QLabel* TimeText() const { return time_; }
  QLabel* SpeedText() const { return speed_; }
  QProgressBar* Bar() const { return bar_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  TransferAnimation* Animation() const { return animation_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Cancel();

  std::function<void()> cancel_;
  ProgressTexts shown_;
  bool anyShown_ = false;
  TransferAnimation* animation_;
  QLabel* count_;
  QLabel* destination_;
  QProgressBar* bar_;
  QLabel* time_;
  QLabel* speed_;
  QPushButton* cancelButton_;
};

// The transfer thread's side of a progress window. Show, Refresh and Hide
// may come from any thread: the latest texts are kept and shown by one
// queued call on the UI thread, so a transfer that reports every block does
// not flood the UI. The window is taken on the UI thread at the first Show
// and given back when this object goes: a window of the main window is kept
// hidden for the next transfer thread (making and first painting a window is
// the dearest thing the UI thread does for a transfer), any other is
// deleted. Cancel sets the transfer's cancel event, which must outlive this
// object.
class ProgressWindowView : public ProgressView {
 public:
  explicit ProgressWindowView(Event& cancelEvent);
  ~ProgressWindowView() override;

  void Show(const ProgressTexts& texts) override;
  void Refresh(const ProgressTexts& texts) override;
  void Hide() override;

  // Hidden windows kept for reuse, at most.
  static constexpr size_t kSpareWindows = 8;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarn
