#include "ui/ProfileImportRunner.h"

#include <memory>

#include "model/SiteImport.h"
#include "ui/TsanHandOff.h"

namespace tarn {

ProfileImportRunner::ProfileImportRunner(QObject* parent) : QObject(parent) {}

ProfileImportRunner::~ProfileImportRunner() { Stop(); }

bool ProfileImportRunner::Start(const std::string& path) {
  if (running_) return false;
  Join();  // a thread that has ended but whose end is still queued
  stop_.Reset();
  done_ = 0;
  total_ = 0;
  running_ = true;
  thread_ = std::thread([this, path] {
    ImportControl control;
    control.stop = &stop_;
    control.progress = [this](size_t done, size_t total) {
      done_ = done;
      total_ = total;
      // One call waits at a time: it reads the latest counts when it runs.
      if (progressQueued_.exchange(true)) return;
      QMetaObject::invokeMethod(
          this,
          [this] {
            progressQueued_ = false;
            if (running_ && onProgress) onProgress(done_, total_);
          },
          Qt::QueuedConnection);
    };
    auto outcome = std::make_shared<ImportOutcome>(ImportProfiles(path, control));
    if (stop_.IsSet()) return;  // Stop is joining: nothing to report
    TsanHandOff(outcome.get());
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
          TsanTakeOver(outcome.get());
          if (!running_) return;
          Join();
          running_ = false;
          if (onFinished) onFinished(*outcome);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void ProfileImportRunner::Stop() {
  stop_.Set();
  Join();
  running_ = false;
}

void ProfileImportRunner::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tarn
