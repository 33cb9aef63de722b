// The FTP log pane and the thread that writes it.
//
// CLogView is a read-only, word-wrapping text pane; lines are separated by
// "\n". Only the log writer adds text, always on the UI thread. Tab moves
// the focus to the folder tree.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"

namespace tarn {

class CLogQueue;

class CLogView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit CLogView(QWidget* parent = nullptr);

  // The widget that Tab moves to (the folder tree).
  void SetTabTarget(QWidget* target) { tabTarget_ = target; }

  // One line of the writer: trims the oldest text to the newest maxSize
  // characters when the text is longer than maxSize + 1024, appends the
  // line (after a line break when the pane is not empty; trailing white
  // space removed) and selects it (hiLight) or puts the caret before it.
  // A failure line stays highlighted until the next failure line comes.
  void AppendLine(const std::string& line, int maxSize, bool hiLight, bool failure = false);
  // The highlighted failure line, empty when there is none.
  QString FailureLine() const;
  // The number of characters of the pane's text.
  int TextLength() const;

  // Save Log As: asks for a file and writes the text.
  void SaveLogAs();
  // Writes the whole text to path (created exclusively for us); false when
  // the file cannot be opened or written.
  bool WriteTo(const QString& path) const;

 protected:
  bool event(QEvent* e) override;

 private:
  QPointer<QWidget> tabTarget_;
};

// Moves lines from the log queue into the pane until shutdown is set.
// Reads "LogHiLight" and "MaxFtpLogSize" at start (writing the size back)
// and "LogHiLight" again whenever settingsChanged is set. Lines reach the
// pane in batches through queued calls, so a burst costs one UI wake-up.
class LogWriterThread {
 public:
  LogWriterThread(CLogQueue& queue, Event& shutdown, Event& settingsChanged, CLogView* view);
  ~LogWriterThread();
  LogWriterThread(const LogWriterThread&) = delete;
  LogWriterThread& operator=(const LogWriterThread&) = delete;

  // Waits up to timeoutMs for the thread to end; true when it has.
  bool Join(int timeoutMs);

 private:
  struct Line {
    std::string text;
    bool failure = false;
  };
  void Run();
  void Deliver(std::vector<Line> lines, int maxSize, bool hiLight);

  CLogQueue& queue_;
  Event& shutdown_;
  Event& settingsChanged_;
  CLogView* view_;  // outlives the thread: the frame joins it first
  Event ended_{Event::Mode::ManualReset};
  std::thread thread_;
};

}  // namespace tarn
