// The hex dump of Quick View: 16 bytes a row, "offset  hex bytes  |chars|".
// It draws only the rows on screen: every row is one line high, so the rows
// in view follow from the scroll position alone, and nothing is kept per
// row. The file is read through a window of at most
// CQuickViewer::kHexWindowBytes around the rows shown, so a file of any size
// costs the same to open and to scroll. A file of more rows than a scroll bar
// can count (over 32 GiB) is scrolled in proportion.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>

class QFile;

namespace tarn {

class HexView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kBytesPerRow = 16;

  // Reads `file` (open for reading, owned by the caller, alive as long as
  // the view) of `size` bytes; holds at most windowBytes of it at a time.
  HexView(QFile* file, qint64 size, qint64 windowBytes, QWidget* parent = nullptr);

  qint64 RowCount() const { return rows_; }
  // The text of one row (empty past the end).
  QString Row(qint64 row);
  qint64 TopRow() const { return top_; }
  // Scrolls so that `row` is the first row shown (as far as the end allows).
  void ScrollToRow(qint64 row);
  // How many rows fit the view now.
  int RowsInView() const;
  // What the view holds now: bytes of the file in memory, and the rows the
  // last paint formatted.
  qint64 BytesHeld() const { return window_.capacity(); }
  int RowsFormattedLastPaint() const { return rowsPainted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Makes the window hold the bytes [start, end) of the file, as far as the
  // file has them; false when it cannot be read.
  bool Load(qint64 start, qint64 end);
  QString Format(qint64 row) const;
  void UpdateScrollBars();
  void OnScrolled(int value);
  qint64 MaxTop() const;

  QFile* file_;
  qint64 size_;
  qint64 rows_;
  qint64 windowBytes_;
  QByteArray window_;
  qint64 windowStart_ = 0;
  qint64 top_ = 0;
  int rowsPainted_ = 0;
  bool syncing_ = false;
  // Steps of the scroll bar when the rows are more than it can count.
  bool scaled_ = false;
};

}  // namespace tarn
