#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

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

inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace tarn::test
