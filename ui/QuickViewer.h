// Quick View: a read-only window of our own for a downloaded file. Text is
// shown in its detected encoding (a byte-order mark, else UTF-8 when the
// bytes are valid UTF-8, else Latin-1), at most the first 4 MiB and the
// first kMaxTextLines lines of it, a longer line in pieces; pictures Qt can
// read are shown as pictures when they have at most kMaxImagePixels pixels;
// anything else as a hex dump. Every file opens at the same small
// cost whatever its size: the hex view lays out and formats only the rows on
// screen (all rows are one line high, and no state is kept per row) and
// holds at most kHexWindowBytes of the file in memory at a time. The title
// holds the name and size; the window opens inside the screen's available
// area.
#pragma once

#include <QMainWindow>

#include <memory>

class QFile;

namespace tarn {

class HexView;

class CQuickViewer : public QMainWindow {
  Q_OBJECT

 public:
  enum class Kind { Text, Image, Hex };
  static constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;
  // More lines than this are not shown: a text widget's cost grows with its
  // line count (4 MiB of line feeds took 18 s and 1.85 GB).
  static constexpr qint64 kMaxTextLines = 50000;
  // Longer lines are shown in pieces of this many characters: laying out one
  // line costs in proportion to its length (4 MiB in one line took 4 s).
  static constexpr qsizetype kMaxLineChars = 4096;
  // A larger picture is shown as a hex dump: its pixels and their copy on
  // screen would cost more than the window may (4 bytes a pixel, twice).
  static constexpr qint64 kMaxImagePixels = 8'000'000;
  // The most of a file the hex view reads into memory at once.
  static constexpr qint64 kHexWindowBytes = 256 * 1024;
  static constexpr int kDefaultWidth = 720;
  static constexpr int kDefaultHeight = 520;

  explicit CQuickViewer(const QString& path, QWidget* parent = nullptr);
  ~CQuickViewer() override;

  Kind Shown() const { return kind_; }
  // The encoding text was read in ("UTF-8", "UTF-16LE", "ISO-8859-1"), or
  // empty for pictures and hex.
  QString Encoding() const { return encoding_; }
  // What the view shows as text (the text, or the hex rows asked for).
  QString TextShown() const;
  QString HexRow(qint64 row) const;
  // The hex view, or null for text and pictures.
  HexView* Hex() const;

  // How the bytes at the start of a file are best shown.
  static Kind KindOf(const QByteArray& head, bool isImage);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowText(const QByteArray& bytes, qint64 size);
  // False when the picture cannot be shown within the bounds.
  bool ShowImage();
  void ShowHex();
  // Sizes and places the window inside its screen's available area.
  void FitIntoScreen();

  QString path_;
  std::unique_ptr<QFile> file_;
  Kind kind_ = Kind::Hex;
  QString encoding_;
  bool fitted_ = false;
};

}  // namespace tarn
