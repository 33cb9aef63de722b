#include "ui/TransferProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>
#include <utility>

#include "platform/Event.h"
#include "ui/TsanHandOff.h"

namespace tarn {
namespace {

constexpr int kFrames = 12;
constexpr int kFrameMs = 90;
constexpr int kTextWidth = 360;
constexpr uint64_t kShowEveryMs = 100;

void DrawFolder(QPainter& p, const QRect& r, const QColor& colour) {
  QPainterPath path;
  path.moveTo(r.left(), r.top() + 4);
  path.lineTo(r.left() + r.width() * 2 / 5, r.top() + 4);
  path.lineTo(r.left() + r.width() * 2 / 5 + 4, r.top() + 8);
  path.lineTo(r.right(), r.top() + 8);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(colour.darker(140));
  p.setBrush(colour);
  p.drawPath(path);
}

QIcon DirectionIcon(bool sending) {
  const QIcon fallback = QApplication::style()->standardIcon(sending ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown);
  return QIcon::fromTheme(sending ? QStringLiteral("network-transmit") : QStringLiteral("network-receive"), fallback);
}

}  // namespace

TransferAnimation::TransferAnimation(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
}

void TransferAnimation::SetSending(bool sending) {
  if (sending_ == sending) return;
  sending_ = sending;
  update();
}

void TransferAnimation::showEvent(QShowEvent*) {
  if (!timer_) timer_ = startTimer(kFrameMs);
}

void TransferAnimation::hideEvent(QHideEvent*) {
  if (timer_) killTimer(timer_);
  timer_ = 0;
}

void TransferAnimation::timerEvent(QTimerEvent*) {
  frame_ = (frame_ + 1) % kFrames;
  update();
}

void TransferAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor folder = palette().color(QPalette::Highlight);
  const QRect left(4, 8, 36, 28);
  const QRect right(width() - 40, 8, 36, 28);
  // The remote site is on the left, this computer on the right.
  DrawFolder(p, left, folder);
  DrawFolder(p, right, folder);
  const int from = left.right() + 4;
  const int to = right.left() - 18;
  const int step = (to - from) * frame_ / (kFrames - 1);
  const int x = sending_ ? to - step : from + step;
  const QRect page(x, 10, 14, 18);
  p.setPen(palette().color(QPalette::Text));
  p.setBrush(palette().color(QPalette::Base));
  p.drawRect(page);
  for (int line = 0; line < 3; ++line)
    p.drawLine(page.left() + 3, page.top() + 5 + line * 4, page.right() - 3, page.top() + 5 + line * 4);
}

CTransferProgressDlg::CTransferProgressDlg(std::function<void()> cancel, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      cancel_(std::move(cancel)),
      animation_(new TransferAnimation),
      count_(new QLabel),
      destination_(new QLabel),
      bar_(new QProgressBar),
      time_(new QLabel),
      speed_(new QLabel),
      cancelButton_(new QPushButton(QStringLiteral("Cancel"))) {
  setObjectName(QStringLiteral("transferProgress"));
  // The program ends with its main window, whatever transfer is shown.
  setAttribute(Qt::WA_QuitOnClose, false);
  for (QLabel* label : {count_, destination_, time_, speed_}) {
    // A long name is cut at the window's edge instead of widening it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextFormat(Qt::PlainText);
  }
  count_->setMinimumWidth(kTextWidth);
  speed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar_->setTextVisible(false);
  bar_->setRange(0, 0);
  connect(cancelButton_, &QPushButton::clicked, this, &CTransferProgressDlg::Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(animation_, 0, Qt::AlignHCenter);
  layout->addWidget(count_);
  layout->addWidget(destination_);
  layout->addWidget(bar_);
  auto* times = new QHBoxLayout;
  times->addWidget(time_, 1);
  times->addWidget(speed_, 1);
  layout->addLayout(times);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  layout->addLayout(buttons);
}

void CTransferProgressDlg::ShowTexts(const ProgressTexts& texts) {
  setWindowTitle(QString::fromStdString(texts.title));
  if (animation_->Sending() != texts.sending || windowIcon().isNull()) setWindowIcon(DirectionIcon(texts.sending));
  animation_->SetSending(texts.sending);
  count_->setText(QString::fromStdString(texts.count));
  count_->setToolTip(count_->text());
  destination_->setText(QString::fromStdString(texts.destination));
  destination_->setToolTip(destination_->text());
  time_->setText(QString::fromStdString(texts.time));
  speed_->setText(QString::fromStdString(texts.speed));
  bar_->setRange(0, static_cast<int>(texts.barRange));
  bar_->setValue(static_cast<int>(texts.barPosition));
}

void CTransferProgressDlg::Cancel() {
  if (cancel_) cancel_();
  hide();
}

void CTransferProgressDlg::closeEvent(QCloseEvent* event) {
  Cancel();
  event->ignore();
}

struct ProgressWindowView::Shared {
  std::mutex mutex;
  Event* cancel = nullptr;  // null once the transfer thread's side is gone
  bool gone = false;
  ProgressTexts texts;
  bool visible = false;
  bool queued = false;
  // UI thread only:
  QPointer<CTransferProgressDlg> window;
  uint64_t lastShown = 0;
};

namespace {

// The program's main window, over which transfer windows open; null when
// there is none (a picture or test of the window alone).
QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("mainFrame")) return widget;
  return nullptr;
}

// On the UI thread: the latest texts and visibility, or the window's end.
void Apply(const std::shared_ptr<ProgressWindowView::Shared>& shared) {
  ProgressTexts texts;
  bool visible = false;
  bool gone = false;
  {
    std::lock_guard lock(shared->mutex);
    shared->queued = false;
    texts = shared->texts;
    visible = shared->visible;
    gone = shared->gone;
  }
  if (gone) {
    delete shared->window.data();
    return;
  }
  if (!shared->window) {
    if (!visible) return;
    std::weak_ptr<ProgressWindowView::Shared> weak = shared;
    // A window of the main window's (kept above it, so a click on the main
    // window does not bury it), opened over its middle.
    QWidget* main = MainWindow();
    shared->window = new CTransferProgressDlg(
        [weak] {
          if (auto alive = weak.lock()) {
            std::lock_guard lock(alive->mutex);
            if (alive->cancel) alive->cancel->Set();
          }
        },
        main);
    if (main) {
      shared->window->ShowTexts(texts);
      shared->window->adjustSize();
      shared->window->move(main->frameGeometry().center() - shared->window->rect().center());
    }
  }
  if (visible) {
    shared->window->ShowTexts(texts);
    if (shared->window->isHidden()) shared->window->show();
  } else {
    shared->window->hide();
  }
}

// On the UI thread: applies now, or when kShowEveryMs have passed since the
// window last changed. A transfer reports every block, thousands of times a
// second; ten pictures a second are all a reader can take in, and the UI
// thread stays free for everything else.
void ApplySoon(const std::shared_ptr<ProgressWindowView::Shared>& shared) {
  const uint64_t now = TickCount();
  const uint64_t due = shared->lastShown + kShowEveryMs;
  if (now >= due) {
    shared->lastShown = now;
    Apply(shared);
    return;
  }
  QTimer::singleShot(static_cast<int>(due - now), qApp, [shared] {
    shared->lastShown = TickCount();
    Apply(shared);
  });
}

void QueueApply(const std::shared_ptr<ProgressWindowView::Shared>& shared) {
  if (!qApp) return;
  // Posted from the transfer's thread, which made the shared state.
  TsanHandOff(shared.get());
  QMetaObject::invokeMethod(
      qApp,
      [shared] {
        TsanTakeOver(shared.get());
        ApplySoon(shared);
      },
      Qt::QueuedConnection);
}

}  // namespace

ProgressWindowView::ProgressWindowView(Event& cancelEvent) : shared_(std::make_shared<Shared>()) {
  shared_->cancel = &cancelEvent;
}

ProgressWindowView::~ProgressWindowView() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->cancel = nullptr;
    shared_->gone = true;
  }
  QueueApply(shared_);
}

void ProgressWindowView::Show(const ProgressTexts& texts) {
  bool queue = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->texts = texts;
    shared_->visible = true;
    queue = !std::exchange(shared_->queued, true);
  }
  if (queue) QueueApply(shared_);
}

void ProgressWindowView::Hide() {
  bool queue = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->visible = false;
    queue = !std::exchange(shared_->queued, true);
  }
  if (queue) QueueApply(shared_);
}

}  // namespace tarn
