/*
 * Shows a file as hex rows, reading it through one byte window that Load fills around the
 * requested rows. Format turns a row into text from that window. paintEvent loads the rows in view
 * and then draws them. top_, the first row shown, is the one scroll position. UpdateScrollBars
 * writes it to the bar, and OnScrolled reads it back, with syncing_ keeping the bar's own echo
 * out. When the last top row passes INT_MAX, the bar runs over 2^30 steps and positions are
 * converted in proportion.
 */
#include "ui/HexView.h"

#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace tarn {
namespace {

// Scroll bar steps used when the rows are more than an int can count.
constexpr int kScaledSteps = 1 << 30;
// Characters of a row: "00000000  " + 16 * "xx " + 1 + " |" + 16 + "|".
constexpr int kRowChars = 10 + 3 * HexView::kBytesPerRow + 1 + 2 + HexView::kBytesPerRow + 1;

}  // namespace

// The row count rounds up (17 bytes make 2 rows), a negative size counts as empty and the window
// is never under 4096 bytes; rows_ reads size_, so size_ must stay declared before it.
HexView::HexView(QFile* file, qint64 size, qint64 windowBytes, QWidget* parent)
    : QAbstractScrollArea(parent),
      file_(file),
      size_(std::max<qint64>(size, 0)),
      rows_((size_ + kBytesPerRow - 1) / kBytesPerRow),
      windowBytes_(std::max<qint64>(windowBytes, 4096)) {
  setObjectName(QStringLiteral("hexView"));
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HexView::OnScrolled);
  // The horizontal bar only needs a repaint, since paintEvent reads its value directly.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  UpdateScrollBars();
}

// For example, a 100-pixel viewport with 16-pixel lines holds 6 rows; a viewport shorter than a
// line still counts 1.
int HexView::RowsInView() const {
  const int line = std::max(1, fontMetrics().height());
  return std::max(1, viewport()->height() / line);
}

// The top row that makes the last screen full: 10 rows with 6 in view give 4, and fewer rows than
// fit give 0.
qint64 HexView::MaxTop() const { return std::max<qint64>(0, rows_ - RowsInView()); }

void HexView::UpdateScrollBars() {
  const qint64 maxTop = MaxTop();
  scaled_ = maxTop > INT_MAX;
  // Without this, the valueChanged signals from setRange and setValue would reach OnScrolled and
  // round top_ through the scaled steps.
  syncing_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, scaled_ ? kScaledSteps : static_cast<int>(maxTop));
  bar->setPageStep(scaled_ ? std::max(1, kScaledSteps / 100) : RowsInView());
  bar->setSingleStep(1);
  // A taller viewport lowers MaxTop, so top_ is pulled back within range.
  top_ = std::min(top_, maxTop);
  // The product is taken in 128 bits because top_ times 2^30 overflows 64 bits for very large
  // files; a top_ halfway to maxTop gives 2^29.
  bar->setValue(scaled_ ? static_cast<int>(static_cast<__int128>(top_) * kScaledSteps / std::max<qint64>(maxTop, 1))
                        : static_cast<int>(top_));
  syncing_ = false;
  // The text is as wide as kRowChars plus two digit widths of the fixed font, and the bar scrolls
  // only the part beyond the viewport.
  const int textWidth = fontMetrics().horizontalAdvance(QLatin1Char('0')) * (kRowChars + 2);
  horizontalScrollBar()->setRange(0, std::max(0, textWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

// This is the inverse of the mapping in UpdateScrollBars: a value of 2^29 gives MaxTop() / 2.
void HexView::OnScrolled(int value) {
  if (syncing_) return;
  top_ = scaled_ ? static_cast<qint64>(static_cast<__int128>(value) * MaxTop() / kScaledSteps) : value;
  viewport()->update();
}

// Clamping keeps moves past either end in place, so row -1 from the top stays 0.
void HexView::ScrollToRow(qint64 row) {
  top_ = std::clamp<qint64>(row, 0, MaxTop());
  UpdateScrollBars();
  viewport()->update();
}

void HexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Arrows move by one row and page keys by RowsInView. Home and End are matched by key as well as
// by the standard sequences.
void HexView::keyPressEvent(QKeyEvent* event) {
  const qint64 page = RowsInView();
  if (event == QKeySequence::MoveToPreviousLine) return ScrollToRow(top_ - 1);
  if (event == QKeySequence::MoveToNextLine) return ScrollToRow(top_ + 1);
  if (event == QKeySequence::MoveToPreviousPage) return ScrollToRow(top_ - page);
  if (event == QKeySequence::MoveToNextPage) return ScrollToRow(top_ + page);
  if (event == QKeySequence::MoveToStartOfDocument || event->key() == Qt::Key_Home) return ScrollToRow(0);
  if (event == QKeySequence::MoveToEndOfDocument || event->key() == Qt::Key_End) return ScrollToRow(MaxTop());
  QAbstractScrollArea::keyPressEvent(event);
}

// A request inside the current window reads nothing. A start at or past the end of the file
// returns false.
bool HexView::Load(qint64 start, qint64 end) {
  end = std::min(end, size_);
  if (start >= end) return false;
  const qint64 windowEnd = windowStart_ + window_.size();
  if (start >= windowStart_ && end <= windowEnd) return true;
  // A window aligned to its own size around the bytes asked for; the view
  // never asks for more than a screenful, far less than the window.
  const qint64 want = std::min(windowBytes_, size_);
  // The rows asked for in its middle, so scrolling either way reads seldom.
  qint64 from = start - (want - (end - start)) / 2;
  // For example, with 4096 bytes wanted, rows at 1600 to 1696 give a from of -400, which becomes
  // 0. The upper bound keeps the window from running past the end of the file.
  from = std::max<qint64>(0, std::min(from, size_ - want));
  // The capacity only grows and is what BytesHeld reports.
  if (window_.capacity() < want) window_.reserve(want);
  window_.resize(want);
  qint64 got = 0;
  if (file_->seek(from)) {
    // read may return fewer bytes than asked, so it repeats until the window is full or a read
    // returns nothing. A failed seek leaves got at 0.
    while (got < want) {
      const qint64 n = file_->read(window_.data() + got, want - got);
      if (n <= 0) break;
      got += n;
    }
  }
  // The file may have shrunk since it was opened: only what was read counts.
  window_.resize(got);
  windowStart_ = from;
  // True when the first byte asked for was read, even if the rest falls short; Format then pads
  // the row.
  return start >= windowStart_ && start < windowStart_ + got;
}

// available is below 16 at the end of the data, e.g. 8 for row 2 of a 40-byte file, and the
// padding keeps the "|chars|" column in line.
QString HexView::Format(qint64 row) const {
  const qint64 start = row * kBytesPerRow;
  const qint64 available = std::min<qint64>(kBytesPerRow, windowStart_ + window_.size() - start);
  // The offset is at least 8 hex digits, zero-filled; a larger offset prints more digits.
  QString text = QStringLiteral("%1  ").arg(start, 8, 16, QLatin1Char('0'));
  QString chars;
  for (qint64 i = 0; i < kBytesPerRow; ++i) {
    if (i < available) {
      const auto b = static_cast<uchar>(window_.at(start - windowStart_ + i));
      text += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
      // Only printable ASCII (0x20 to 0x7e) appears as itself, and every other byte shows as '.'.
      chars += (b >= 0x20 && b < 0x7f) ? QChar(b) : QChar(u'.');
    } else {
      text += QStringLiteral("   ");
    }
    // The extra space after the eighth byte splits the hex bytes into two groups of eight.
    if (i == 7) text += QLatin1Char(' ');
  }
  return text + QStringLiteral(" |") + chars + QLatin1Char('|');
}

// The row is loaded before Format, which indexes window_ without checking.
QString HexView::Row(qint64 row) {
  if (row < 0 || row >= rows_) return {};
  const qint64 start = row * kBytesPerRow;
  if (!Load(start, start + kBytesPerRow)) return {};
  return Format(row);
}

void HexView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::Text));
  const QFontMetrics metrics = fontMetrics();
  const int line = std::max(1, metrics.height());
  // One more row than fits, for the part-row at the bottom.
  const qint64 first = top_;
  // For example, a 100-pixel viewport with 16-pixel lines draws 7 rows, never more than rows_.
  const qint64 last = std::min(rows_, first + viewport()->height() / line + 1);
  rowsPainted_ = 0;
  // If the first row cannot be read, nothing is drawn and rowsPainted_ stays 0.
  if (first >= last || !Load(first * kBytesPerRow, last * kBytesPerRow)) return;
  const int x = 4 - horizontalScrollBar()->value();
  for (qint64 row = first; row < last; ++row) {
    // Stops at the end of what was read, such as when the file has shrunk.
    if (row * kBytesPerRow >= windowStart_ + window_.size()) break;
    const int y = static_cast<int>(row - first) * line;
    painter.drawText(x, y + metrics.ascent(), Format(row));
    ++rowsPainted_;
  }
}

}  // namespace tarn
