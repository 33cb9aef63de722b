#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <string>

#include "model/FTPItem.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"

namespace tarn::test {

// An environment variable's value, or `fallback` when it is not set.
inline std::string EnvOr(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// Runs the event loop until `done` holds; false when it never did within the
// generous bound (a hang guard, not a timing check).
inline bool ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// Closes the next modal message box as its OK would and keeps its text.
inline void CloseNextBox(std::string* text) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, text, tries] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box) {
      *text = box->text().toStdString();
      box->done(QMessageBox::Ok);
    }
    if (box || ++*tries > 500) timer->deleteLater();
  });
  timer->start(20);
}

// For a test that expects no message box at all: a box that opens anyway
// (a transfer's error, say) is closed and its text kept, so the test fails
// with that text instead of waiting forever on a modal box that nobody
// answers offscreen.
class UnexpectedBoxes {
 public:
  UnexpectedBoxes() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        box->done(QMessageBox::No);
      }
    });
    timer_.start(100);
  }
  std::vector<std::string> texts;

 private:
  QTimer timer_;
};

// The row of a name in the contents list, or -1.
inline int RowOf(CFTPList& list, const std::string& name) {
  for (int row = 0; row < list.Model().rowCount(); ++row)
    if (const CFTPItem* entry = list.Model().EntryAt(row); entry && entry->Name() == name) return row;
  return -1;
}

// Runs the event loop for `ms` milliseconds, for whatever comes late.
inline void ProcessFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A press at `from`, a move to `to` and the release there, sent to
// `target` (a view's viewport) as the mouse would: past the drag distance
// this runs a drag of our own, and should the platform run a drag loop for
// it, Escape ends that loop.
inline void DragWithMouse(QWidget* target, QPoint from, QPoint to) {
  QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QTimer escape;
  escape.setSingleShot(true);
  QObject::connect(&escape, &QTimer::timeout, [] {
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Escape);
  });
  escape.start(500);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &move);
  QApplication::sendEvent(target, &release);
}

}  // namespace tarn::test
