#include "ui/QuickViewer.h"

#include <QAbstractListModel>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStatusBar>
#include <QStringDecoder>

namespace tarn {
namespace {

constexpr int kHexWidth = 16;

bool IsValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  // The decoded text is built lazily; only converting it decodes.
  const QString decoded = decoder.decode(bytes);
  return !decoder.hasError();
}

// Rows of 16 bytes over a mapped file, formatted only when shown.
class HexModel : public QAbstractListModel {
 public:
  HexModel(const uchar* bytes, qint64 size, QObject* parent) : QAbstractListModel(parent), bytes_(bytes), size_(size) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    return static_cast<int>(std::min<qint64>((size_ + kHexWidth - 1) / kHexWidth, INT_MAX));
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Row(index.row());
  }
  QString Row(qint64 row) const {
    const qint64 start = row * kHexWidth;
    if (start >= size_ || start < 0) return {};
    const qint64 count = std::min<qint64>(kHexWidth, size_ - start);
    QString text = QStringLiteral("%1  ").arg(start, 8, 16, QLatin1Char('0'));
    QString chars;
    for (qint64 i = 0; i < kHexWidth; ++i) {
      if (i < count) {
        const uchar b = bytes_[start + i];
        text += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
        chars += (b >= 0x20 && b < 0x7f) ? QChar(b) : QChar(u'.');
      } else {
        text += QStringLiteral("   ");
      }
      if (i == 7) text += QLatin1Char(' ');
    }
    return text + QStringLiteral(" |") + chars + QLatin1Char('|');
  }

 private:
  const uchar* bytes_;
  qint64 size_;
};

}  // namespace

CQuickViewer::Kind CQuickViewer::KindOf(const QByteArray& head, bool isImage) {
  if (isImage) return Kind::Image;
  if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) return Kind::Text;
  if (head.contains('\0')) return Kind::Hex;
  if (IsValidUtf8(head)) return Kind::Text;
  // Not UTF-8: text in a one-byte encoding has few control characters.
  int control = 0;
  for (char c : head) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\t' && b != '\f') ++control;
  }
  return control * 20 < head.size() ? Kind::Text : Kind::Hex;
}

CQuickViewer::CQuickViewer(const QString& path, QWidget* parent)
    : QMainWindow(parent), path_(path), file_(std::make_unique<QFile>(path)) {
  setObjectName(QStringLiteral("quickViewer"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);
  const QFileInfo info(path);
  setWindowTitle(QStringLiteral("%1 (%2 bytes) - Quick View").arg(info.fileName()).arg(info.size()));
  resize(720, 520);
  if (!file_->open(QIODevice::ReadOnly)) {
    auto* label = new QLabel(QStringLiteral("Unable to view item"));
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    return;
  }
  const QByteArray head = file_->peek(64 * 1024);
  QImageReader reader(path);
  const bool image = reader.canRead();
  kind_ = KindOf(head, image);
  switch (kind_) {
    case Kind::Image: ShowImage(); break;
    case Kind::Text: ShowText(file_->read(kMaxTextBytes), info.size()); break;
    case Kind::Hex: ShowHex(); break;
  }
}

CQuickViewer::~CQuickViewer() = default;

void CQuickViewer::ShowText(const QByteArray& bytes, qint64 size) {
  QString text;
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    const bool little = bytes.startsWith("\xFF\xFE");
    encoding_ = little ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE");
    QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    text = decoder.decode(bytes.mid(2));
  } else if (IsValidUtf8(bytes)) {
    // A character cut at the 4 MiB limit is held back by the decoder, not
    // taken for an error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder.decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    encoding_ = QStringLiteral("UTF-8");
  } else {
    text = QString::fromLatin1(bytes);
    encoding_ = QStringLiteral("ISO-8859-1");
  }
  auto* view = new QPlainTextEdit;
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setPlainText(text);
  setCentralWidget(view);
  QString status = encoding_;
  if (size > bytes.size())
    status += QStringLiteral(" - showing the first %1 of %2 bytes").arg(bytes.size()).arg(size);
  statusBar()->showMessage(status);
}

void CQuickViewer::ShowImage() {
  QImageReader reader(path_);
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  auto* label = new QLabel;
  label->setAlignment(Qt::AlignCenter);
  label->setPixmap(QPixmap::fromImage(image));
  auto* scroll = new QScrollArea;
  scroll->setWidget(label);
  scroll->setWidgetResizable(true);
  scroll->setAlignment(Qt::AlignCenter);
  setCentralWidget(scroll);
  statusBar()->showMessage(QStringLiteral("%1 x %2 pixels").arg(image.width()).arg(image.height()));
}

void CQuickViewer::ShowHex() {
  const qint64 size = file_->size();
  const uchar* bytes = size > 0 ? file_->map(0, size) : nullptr;
  auto* view = new QListView;
  view->setUniformItemSizes(true);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setModel(new HexModel(bytes, bytes ? size : 0, view));
  setCentralWidget(view);
  statusBar()->showMessage(QStringLiteral("%1 bytes").arg(size));
}

QString CQuickViewer::TextShown() const {
  if (auto* text = qobject_cast<QPlainTextEdit*>(centralWidget())) return text->toPlainText();
  return {};
}

QString CQuickViewer::HexRow(qint64 row) const {
  auto* view = qobject_cast<QListView*>(centralWidget());
  if (!view) return {};
  return static_cast<HexModel*>(view->model())->Row(row);
}

}  // namespace tarn
