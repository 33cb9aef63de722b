// Watches another process until it ends: with a pidfd, which becomes
// readable when the process has ended, or, on a kernel without pidfd_open,
// by looking at /proc/<pid> at a bounded interval. Never a busy wait.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace tarn::setup {

class ProcessWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFallbackIntervalMs = 250;

  // Starts watching at once; a process that has already ended (or never
  // was) is reported from the event loop.
  explicit ProcessWatch(pid_t pid, QObject* parent = nullptr);
  ~ProcessWatch() override;

  bool UsesPidfd() const { return pidfd_ >= 0; }
  bool HasEnded() const { return ended_; }

 signals:
  void Ended();

 private:
  void Finish();
  void CheckProc();

  pid_t pid_;
  int pidfd_ = -1;
  bool ended_ = false;
  QSocketNotifier* notifier_ = nullptr;
  QTimer poll_;
};

// Whether /proc shows the process as running (a zombie has ended).
bool ProcessRunning(pid_t pid);

}  // namespace tarn::setup
