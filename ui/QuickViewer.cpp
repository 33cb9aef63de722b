#include "ui/QuickViewer.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStatusBar>
#include <QStringDecoder>

#include <algorithm>

#include "ui/HexView.h"

namespace tarn {
namespace {

bool IsValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  // The decoded text is built lazily; only converting it decodes.
  const QString decoded = decoder.decode(bytes);
  return !decoder.hasError();
}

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
  resize(kDefaultWidth, kDefaultHeight);
  FitIntoScreen();
  if (!file_->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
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
    case Kind::Image:
      if (ShowImage()) break;
      kind_ = Kind::Hex;
      ShowHex();
      statusBar()->showMessage(statusBar()->currentMessage() + QStringLiteral(" - a picture too large to show"));
      break;
    case Kind::Text: ShowText(file_->read(kMaxTextBytes), info.size()); break;
    case Kind::Hex: ShowHex(); break;
  }
}

CQuickViewer::~CQuickViewer() = default;

namespace {

// Where the text of `bytes` ends after `maxLines` lines, counting line ends
// as the text view does (LF, CR LF, a lone CR), in units of `unit` bytes
// (2 for UTF-16, whose line ends are one unit with a zero byte), from
// `from`. The size of bytes when it holds no more lines than that.
qsizetype EndOfLines(const QByteArray& bytes, qsizetype from, int unit, bool bigEndian, qint64 maxLines) {
  qint64 lines = 0;
  const qsizetype n = bytes.size() - (bytes.size() - from) % unit;
  const auto unitAt = [&](qsizetype at) -> unsigned {
    if (unit == 1) return static_cast<uchar>(bytes[at]);
    const auto lo = static_cast<uchar>(bytes[at + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<uchar>(bytes[at + (bigEndian ? 0 : 1)]);
    return lo | (hi << 8);
  };
  for (qsizetype at = from; at < n; at += unit) {
    const unsigned c = unitAt(at);
    if (c != '\n' && c != '\r' && c != 0x2029) continue;
    if (c == '\r' && at + unit < n && unitAt(at + unit) == '\n') at += unit;
    if (++lines == maxLines) return at + unit;
  }
  return bytes.size();
}

}  // namespace

void CQuickViewer::ShowText(const QByteArray& read, qint64 size) {
  QByteArray bytes = read;
  QString text;
  const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
  const bool little = bytes.startsWith("\xFF\xFE");
  // The first kMaxTextLines lines at most, cut in the bytes before they are
  // decoded, so the status can say how many bytes are shown.
  const qsizetype linesEnd = EndOfLines(bytes, utf16 ? 2 : 0, utf16 ? 2 : 1, utf16 && !little, kMaxTextLines);
  const bool linesCut = linesEnd < bytes.size();
  if (linesCut) bytes.truncate(linesEnd);
  if (utf16) {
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
  // A line longer than kMaxLineChars is shown in pieces (never between the
  // two halves of a surrogate pair).
  bool piecesShown = false;
  if (text.size() > kMaxLineChars) {
    QString shown;
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
        lineLength = 0;
      } else {
        if (lineLength >= kMaxLineChars && !c.isLowSurrogate()) {
          if (!piecesShown) {
            shown.reserve(text.size() + text.size() / kMaxLineChars + 1);
            shown.append(text.constData(), i);
            piecesShown = true;
          }
          shown += u'\n';
          lineLength = 0;
        }
        ++lineLength;
      }
      if (piecesShown) shown += c;
    }
    if (piecesShown) text = std::move(shown);
  }
  auto* view = new QPlainTextEdit;
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setPlainText(text);
  setCentralWidget(view);
  QString status = encoding_;
  if (linesCut)
    status += QStringLiteral(" - showing the first %1 lines (%2 of %3 bytes)").arg(kMaxTextLines).arg(bytes.size()).arg(size);
  else if (size > bytes.size())
    status += QStringLiteral(" - showing the first %1 of %2 bytes").arg(bytes.size()).arg(size);
  if (piecesShown) status += QStringLiteral(" - lines longer than %1 characters shown in pieces").arg(kMaxLineChars);
  statusBar()->showMessage(status);
}

bool CQuickViewer::ShowImage() {
  QImageReader reader(path_);
  reader.setAutoTransform(true);
  // Decoding allocates the whole picture: never more than the bound allows,
  // whatever the header says (a format that cannot tell its size is held
  // by the allocation limit).
  const QSize size = reader.size();
  if (size.isValid() && qint64{size.width()} * size.height() > kMaxImagePixels) return false;
  reader.setAllocationLimit(static_cast<int>(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
  const QImage image = reader.read();
  if (image.isNull() || qint64{image.width()} * image.height() > kMaxImagePixels) return false;
  auto* label = new QLabel;
  label->setAlignment(Qt::AlignCenter);
  label->setPixmap(QPixmap::fromImage(image));
  auto* scroll = new QScrollArea;
  scroll->setWidget(label);
  scroll->setWidgetResizable(true);
  scroll->setAlignment(Qt::AlignCenter);
  setCentralWidget(scroll);
  statusBar()->showMessage(QStringLiteral("%1 x %2 pixels").arg(image.width()).arg(image.height()));
  return true;
}

void CQuickViewer::ShowHex() {
  const qint64 size = file_->size();
  setCentralWidget(new HexView(file_.get(), size, kHexWindowBytes));
  statusBar()->showMessage(QStringLiteral("%1 bytes").arg(size));
}

void CQuickViewer::FitIntoScreen() {
  QScreen* screen = this->screen();
  if (parentWidget() && parentWidget()->screen()) screen = parentWidget()->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame around the window, once the window system has one.
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  const int frameWidth = std::max(0, frame.width() - inner.width());
  const int frameHeight = std::max(0, frame.height() - inner.height());
  const int width = std::max(1, std::min(inner.width(), area.width() - frameWidth));
  const int height = std::max(1, std::min(inner.height(), area.height() - frameHeight));
  if (width != inner.width() || height != inner.height()) resize(width, height);
  // Centred in the available area, or kept where it is when it fits there.
  const QRect now = frameGeometry();
  if (!area.contains(now)) {
    const int x = area.x() + std::max(0, (area.width() - now.width()) / 2);
    const int y = area.y() + std::max(0, (area.height() - now.height()) / 2);
    move(x, y);
  }
}

void CQuickViewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (fitted_) return;
  fitted_ = true;
  // Again now that the frame is known: the frame must fit as well.
  FitIntoScreen();
}

QString CQuickViewer::TextShown() const {
  if (auto* text = qobject_cast<QPlainTextEdit*>(centralWidget())) return text->toPlainText();
  return {};
}

HexView* CQuickViewer::Hex() const { return qobject_cast<HexView*>(centralWidget()); }

QString CQuickViewer::HexRow(qint64 row) const {
  HexView* view = Hex();
  return view ? view->Row(row) : QString();
}

}  // namespace tarn
