/*
 * Reports through Ended when a watched process ends. It uses a pidfd that becomes readable on
 * exit, or else polls /proc/<pid>/stat through ProcessRunning. Finish is the single exit of both
 * paths.
 */
#include "setup/ProcessWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <fstream>
#include <string>

namespace tarn::setup {

bool ProcessRunning(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return false;
  // "pid (name) S ...": the state follows the last ")".
  const auto close = line.rfind(')');
  // Searching from the last ")" skips the name, which may itself hold ")" or spaces. A line too
  // short to hold a state counts as not running.
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

ProcessWatch::ProcessWatch(pid_t pid, QObject* parent) : QObject(parent), pid_(pid) {
  if (pid_ <= 0) {
    // Reported from the event loop, so a caller can still connect to Ended after construction.
    QTimer::singleShot(0, this, &ProcessWatch::Finish);
    return;
  }
#ifdef SYS_pidfd_open
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#else
  errno = ENOSYS;
#endif
  if (pidfd_ >= 0) {
    notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ProcessWatch::Finish);
    return;
  }
  if (errno == ESRCH) {
    QTimer::singleShot(0, this, &ProcessWatch::Finish);
    return;
  }
  connect(&poll_, &QTimer::timeout, this, &ProcessWatch::CheckProc);
  poll_.start(kFallbackIntervalMs);
  QTimer::singleShot(0, this, &ProcessWatch::CheckProc);
}

ProcessWatch::~ProcessWatch() {
  delete notifier_;
  if (pidfd_ >= 0) close(pidfd_);
}

void ProcessWatch::CheckProc() {
  if (!ProcessRunning(pid_)) Finish();
}

void ProcessWatch::Finish() {
  if (ended_) return;
  ended_ = true;
  poll_.stop();
  // An ended process leaves the pidfd readable, so the notifier would otherwise keep firing
  // activated.
  if (notifier_) notifier_->setEnabled(false);
  emit Ended();
}

}  // namespace tarn::setup
