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
#include <vector>

#include "platform/Event.h"
#include "ui/TsanHandOff.h"

namespace tarn {
namespace {

constexpr int kFrames = 12;
constexpr int kFrameMs = 90;
constexpr int kTextWidth = 360;
constexpr uint64_t kShowEveryMs = 100;
constexpr uint64_t kWindowEveryMs = 16;  // one frame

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

// Looked up in the icon theme once per direction.
QIcon DirectionIcon(bool sending) {
  static const QIcon icons[2] = {
      QIcon::fromTheme(QStringLiteral("network-receive"), QApplication::style()->standardIcon(QStyle::SP_ArrowDown)),
      QIcon::fromTheme(QStringLiteral("network-transmit"), QApplication::style()->standardIcon(QStyle::SP_ArrowUp))};
  return icons[sending ? 1 : 0];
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
  // A label given a new text lays out and repaints; an unchanged one is left
  // alone, so a tick repaints only the count, the bar and the title.
  const bool all = !anyShown_;
  anyShown_ = true;
  const auto set = [all](QLabel* label, const std::string& now, const std::string& before, bool tip) {
    if (!all && now == before) return;
    label->setText(QString::fromStdString(now));
    if (tip) label->setToolTip(label->text());
  };
  if (all || texts.title != shown_.title) setWindowTitle(QString::fromStdString(texts.title));
  if (all || texts.sending != shown_.sending || windowIcon().isNull()) setWindowIcon(DirectionIcon(texts.sending));
  animation_->SetSending(texts.sending);
  set(count_, texts.count, shown_.count, true);
  set(destination_, texts.destination, shown_.destination, true);
  set(time_, texts.time, shown_.time, false);
  set(speed_, texts.speed, shown_.speed, false);
  if (all || texts.barRange != shown_.barRange) bar_->setRange(0, static_cast<int>(texts.barRange));
  if (all || texts.barPosition != shown_.barPosition) bar_->setValue(static_cast<int>(texts.barPosition));
  shown_ = texts;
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
  // What the window is to do besides taking the latest texts; the last
  // request before the window's turn wins.
  enum class Visibility { Keep, Show, Hide };

  std::mutex mutex;
  Event* cancel = nullptr;  // null once the transfer thread's side is gone
  bool gone = false;
  ProgressTexts texts;
  bool anyTexts = false;
  Visibility visibility = Visibility::Keep;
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

// UI thread: the hidden windows of ended transfer threads, waiting for the
// next. They belong to the main window and go with it.
std::vector<QPointer<CTransferProgressDlg>>& SpareWindows() {
  static std::vector<QPointer<CTransferProgressDlg>> spare;
  return spare;
}

// A kept window of this main window, or null.
CTransferProgressDlg* TakeSpareWindow(QWidget* main) {
  auto& spare = SpareWindows();
  while (!spare.empty()) {
    QPointer<CTransferProgressDlg> window = spare.back();
    spare.pop_back();
    if (window && window->parentWidget() == main) return window;
    delete window.data();
  }
  return nullptr;
}

// UI thread: when the last new window was made. Making a window and painting
// it the first time takes the UI thread several milliseconds; workers that
// start together get their windows one frame after another, so the UI never
// stalls for all of them at once.
uint64_t lastWindowMade = 0;
bool windowMadeYet = false;

void GiveBack(CTransferProgressDlg* window) {
  window->SetCancel({});
  window->hide();
  auto& spare = SpareWindows();
  std::erase_if(spare, [](const QPointer<CTransferProgressDlg>& kept) { return kept.isNull(); });
  if (window->parentWidget() && window->parentWidget() == MainWindow() &&
      spare.size() < ProgressWindowView::kSpareWindows)
    spare.emplace_back(window);
  else
    delete window;
}

// On the UI thread: the latest texts and visibility, or the window's end.
void Apply(const std::shared_ptr<ProgressWindowView::Shared>& shared) {
  using Visibility = ProgressWindowView::Shared::Visibility;
  ProgressTexts texts;
  bool anyTexts = false;
  Visibility visibility = Visibility::Keep;
  bool gone = false;
  {
    std::lock_guard lock(shared->mutex);
    shared->queued = false;
    texts = shared->texts;
    anyTexts = shared->anyTexts;
    visibility = std::exchange(shared->visibility, Visibility::Keep);
    gone = shared->gone;
  }
  if (gone) {
    if (shared->window) GiveBack(shared->window);
    shared->window = nullptr;
    return;
  }
  if (!shared->window) {
    // Nothing to show until the first transfer begins.
    if (visibility != Visibility::Show) return;
    std::weak_ptr<ProgressWindowView::Shared> weak = shared;
    // A window of the main window's (kept above it, so a click on the main
    // window does not bury it), opened over its middle.
    QWidget* main = MainWindow();
    CTransferProgressDlg* window = TakeSpareWindow(main);
    if (!window) {
      const uint64_t now = TickCount();
      if (windowMadeYet && now - lastWindowMade < kWindowEveryMs) {
        {
          std::lock_guard lock(shared->mutex);
          if (shared->visibility == Visibility::Keep) shared->visibility = Visibility::Show;
        }
        QTimer::singleShot(static_cast<int>(lastWindowMade + kWindowEveryMs - now), qApp, [shared] { Apply(shared); });
        return;
      }
      windowMadeYet = true;
      lastWindowMade = now;
      window = new CTransferProgressDlg({}, main);
    }
    shared->window = window;
    shared->window->SetCancel([weak] {
      if (auto alive = weak.lock()) {
        std::lock_guard lock(alive->mutex);
        if (alive->cancel) alive->cancel->Set();
      }
    });
    if (main) {
      shared->window->ShowTexts(texts);
      shared->window->adjustSize();
      shared->window->move(main->frameGeometry().center() - shared->window->rect().center());
    }
  }
  if (anyTexts) shared->window->ShowTexts(texts);
  if (visibility == Visibility::Show && shared->window->isHidden()) shared->window->show();
  if (visibility == Visibility::Hide) shared->window->hide();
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
    shared_->anyTexts = true;
    shared_->visibility = Shared::Visibility::Show;
    queue = !std::exchange(shared_->queued, true);
  }
  if (queue) QueueApply(shared_);
}

void ProgressWindowView::Refresh(const ProgressTexts& texts) {
  bool queue = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->texts = texts;
    shared_->anyTexts = true;
    queue = !std::exchange(shared_->queued, true);
  }
  if (queue) QueueApply(shared_);
}

void ProgressWindowView::Hide() {
  bool queue = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->visibility = Shared::Visibility::Hide;
    queue = !std::exchange(shared_->queued, true);
  }
  if (queue) QueueApply(shared_);
}

}  // namespace tarn
