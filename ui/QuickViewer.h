// Quick View: a read-only window of our own for a downloaded file. Text is
// shown in its detected encoding (a byte-order mark, else UTF-8 when the
// bytes are valid UTF-8, else Latin-1), at most the first 4 MiB of it;
// pictures Qt can read are shown as pictures; anything else as a hex dump
// that reads the file through a memory mapping, a screenful at a time, so
// a large file is never loaded whole. The title holds the name and size.
#pragma once

#include <QMainWindow>

#include <memory>

class QFile;

namespace tarn {

class CQuickViewer : public QMainWindow {
  Q_OBJECT

 public:
  enum class Kind { Text, Image, Hex };
  static constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;

  explicit CQuickViewer(const QString& path, QWidget* parent = nullptr);
  ~CQuickViewer() override;

  Kind Shown() const { return kind_; }
  // The encoding text was read in ("UTF-8", "UTF-16LE", "ISO-8859-1"), or
  // empty for pictures and hex.
  QString Encoding() const { return encoding_; }
  // What the view shows as text (the text, or the hex rows asked for).
  QString TextShown() const;
  QString HexRow(qint64 row) const;

  // How the bytes at the start of a file are best shown.
  static Kind KindOf(const QByteArray& head, bool isImage);

 private:
  void ShowText(const QByteArray& bytes, qint64 size);
  void ShowImage();
  void ShowHex();

  QString path_;
  std::unique_ptr<QFile> file_;
  Kind kind_ = Kind::Hex;
  QString encoding_;
};

}  // namespace tarn
