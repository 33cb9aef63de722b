/*
 * Shows the FTP log in a read-only pane, saves it to a file, and runs the thread that carries
 * lines from the log queue into that pane. LogWriterThread::Run drains the queue in batches of at
 * most kBatchLines. Deliver posts each batch as one queued call, which runs AppendLine on the
 * view's thread for every line. AppendLine keeps the text near a size cap and keeps at most one
 * failure mark, which FailureLine reads back. Run sets ended_ when shutdown ends it, and Join
 * waits on that.
 */
#include "ui/LogView.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "settings/Settings.h"
#include "engine/LogQueue.h"
#include "ui/MessageBoxes.h"
#include "ui/PaneTab.h"
#include "ui/TsanHandOff.h"

namespace tarn {

namespace {
// Lines handed to the UI thread in one call at most.
constexpr size_t kBatchLines = 256;

// Strips the six characters that isspace treats as white space in the C locale; a string of white
// space only becomes empty.
void TrimTrailingSpace(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '\v' || text.back() == '\f'))
    text.pop_back();
}
}  // namespace

CLogView::CLogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Breaking anywhere lets a long word with no spaces, such as a path, wrap too, so no line is
  // wider than the pane and the horizontal scroll bar can stay off.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without undo the pane keeps no history of every line appended.
  setUndoRedoEnabled(false);
  // Selecting and copying work with the keyboard as well.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setObjectName(QStringLiteral("logView"));
}

// characterCount also counts the last block's separator, so an empty pane gives 0.
int CLogView::TextLength() const { return document()->characterCount() - 1; }

void CLogView::AppendLine(const std::string& line, int maxSize, bool hiLight, bool failure) {
  if (maxSize < 0) maxSize = 0;
  int len = TextLength();
  // The 1024 characters of slack make the trim happen about once per kilobyte rather than on every
  // line. With maxSize 16384 and length 17500, the first 1116 characters go and 16384 remain; the
  // cut can fall inside a line.
  if (len > maxSize + 1024) {
    QTextCursor cut(document());
    cut.setPosition(0);
    cut.setPosition(len - maxSize, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    len = TextLength();
  }
  // The break goes before the line, so the pane never ends in an empty line. If the pane has text
  // and the line is empty or only white space, trimming leaves nothing and nothing is inserted.
  std::string text = (len > 0 ? "\n" : "") + line;
  TrimTrailingSpace(text);
  // The pane breaks lines at "\n"; a bare "\r" inside a line shows nothing.
  QString added = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  added.remove(QLatin1Char('\r'));
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(added);
  const int newLength = TextLength();
  // A block's length includes its separator, hence the minus one, and start is where the last
  // block begins. For "ab\ncd": newLength 5, last block length 3, lastLine 2, start 3.
  const int lastLine = document()->lastBlock().length() - 1;
  const int start = newLength - lastLine;
  QTextCursor caret(document());
  caret.setPosition(start);
  if (failure) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = caret;
    mark.cursor.setPosition(newLength, QTextCursor::KeepAnchor);
    // The mark ends where the failure line ends: lines appended after it
    // are not drawn as part of it.
    mark.cursor.setKeepPositionOnInsert(true);
    mark.format.setBackground(palette().brush(QPalette::Highlight));
    mark.format.setForeground(palette().brush(QPalette::HighlightedText));
    // Replacing the whole list drops the previous failure's mark.
    setExtraSelections({mark});
  }
  // With hiLight the anchor stays at start and the position moves to the end, so the line is
  // selected; without it the caret sits at the line's start.
  if (hiLight) caret.setPosition(newLength, QTextCursor::KeepAnchor);
  setTextCursor(caret);
  ensureCursorVisible();
}

QString CLogView::FailureLine() const {
  const QList<QTextEdit::ExtraSelection> marks = extraSelections();
  return marks.isEmpty() ? QString() : marks.front().cursor.selectedText();
}

bool CLogView::event(QEvent* e) {
  // When TabToNextPane reports that it handled the key, the event stops here and the base class
  // never sees it.
  if (e->type() == QEvent::KeyPress && TabToNextPane(*static_cast<QKeyEvent*>(e), tabTarget_)) return true;
  return QPlainTextEdit::event(e);
}

bool CLogView::WriteTo(const QString& path) const {
  const QByteArray name = QFile::encodeName(path);
  // There is no O_TRUNC here: the file is emptied only after the lock is held, so a file another
  // holder of the lock is writing is not cut short. O_CLOEXEC keeps the descriptor out of child
  // processes.
  int fd = open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Exclusive: no other copy of ours writes the file meanwhile.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  const QByteArray bytes = toPlainText().toUtf8();
  const char* data = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  bool ok = true;
  // write may take fewer bytes than asked. The loop resumes after the bytes written, retries a
  // call cut off by a signal, and counts a zero-byte write as a failure so it cannot spin.
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // An error that only shows when the file is closed still fails the save.
  if (::close(fd) != 0) ok = false;
  return ok;
}

void CLogView::SaveLogAs() {
  QString path = QFileDialog::getSaveFileName(this, tr("Save Log As"), QStringLiteral("tarn.log"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool ok = WriteTo(path);
  QApplication::restoreOverrideCursor();
  if (!ok)
    ShowMessageBox(this, FormatMessage("Unable to open output file: %s", path.toStdString()),
                   MessageIcon::Stop, MessageButtons::Ok);
}

LogWriterThread::LogWriterThread(CLogQueue& queue, Event& shutdown, Event& settingsChanged,
                                 CLogView* view)
    : queue_(queue), shutdown_(shutdown), settingsChanged_(settingsChanged), view_(view) {
  // The thread starts in the body, after every member is built, so Run never sees an unbuilt
  // member.
  thread_ = std::thread([this] { Run(); });
}

LogWriterThread::~LogWriterThread() {
  if (thread_.joinable()) {
    // Ends only when shutdown is set; the owner sets it before deleting us.
    thread_.join();
  }
}

bool LogWriterThread::Join(int timeoutMs) {
  // ended_ is manual-reset, so it stays set and later calls return true at once. The join runs
  // only after Run has reached its end.
  if (!ended_.Wait(timeoutMs)) return false;
  if (thread_.joinable()) thread_.join();
  return true;
}

void LogWriterThread::Deliver(std::vector<Line> lines, int maxSize, bool hiLight) {
  CLogView* view = view_;
  TsanHandOff(view);
  // With view as the context, the queued lambda runs in the event loop of the view's thread. The
  // lines are moved into it, and it uses a copy of view_ rather than this.
  QMetaObject::invokeMethod(
      view,
      [view, lines = std::move(lines), maxSize, hiLight] {
        TsanTakeOver(view);
        for (const auto& line : lines) view->AppendLine(line.text, maxSize, hiLight, line.failure);
      },
      Qt::QueuedConnection);
}

void LogWriterThread::Run() {
  bool hiLight = GetProfileInt(kSettingsSection, "LogHiLight", 0) == 1;
  const int maxSize = GetProfileInt(kSettingsSection, "MaxFtpLogSize", 16384);
  // Writing the size back stores the default the first time.
  WriteProfileInt(kSettingsSection, "MaxFtpLogSize", maxSize);
  for (;;) {
    std::vector<Line> batch;
    std::string line;
    bool failure = false;
    while (queue_.Take(line, failure)) {
      // Shutdown is checked after each Take, before the line joins the batch.
      if (shutdown_.IsSet()) {
        ended_.Set();
        return;
      }
      batch.push_back({std::move(line), failure});
      // A burst of 600 lines goes out as calls of 256, 256 and 88.
      if (batch.size() == kBatchLines) {
        Deliver(std::move(batch), maxSize, hiLight);
        batch.clear();
      }
    }
    if (!batch.empty()) Deliver(std::move(batch), maxSize, hiLight);
    // The index follows the list's order. 0 (shutdown) ends the loop, 1 (settings changed) rereads
    // only LogHiLight, and 2 (new line) loops back to drain the queue.
    int which = WaitAny({&shutdown_, &settingsChanged_, &queue_.NewLineEvent()}, kInfinite);
    if (which == 0) break;
    if (which == 1) hiLight = GetProfileInt(kSettingsSection, "LogHiLight", 0) == 1;
  }
  ended_.Set();
}

}  // namespace tarn
