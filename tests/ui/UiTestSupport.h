#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace tarn::test {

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

inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace tarn::test
