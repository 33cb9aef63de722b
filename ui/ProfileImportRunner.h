// The Import command's work on a thread of its own, so the window stays
// responsive while a long site list is read and written. The thread reports
// to the UI thread only through queued calls (progress coalesced: at most one
// waits at a time), never waits for the UI thread, and is stopped and joined
// by Stop (the window's shutdown): a stopped import writes nothing.
#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "settings/ProfileImport.h"
#include "platform/Event.h"

namespace tarn {

class ProfileImportRunner : public QObject {
  Q_OBJECT

 public:
  explicit ProfileImportRunner(QObject* parent = nullptr);
  ~ProfileImportRunner() override;

  // Called on the UI thread: the sites written so far and the sites in the
  // list (the latest count; several steps may come as one).
  std::function<void(size_t done, size_t total)> onProgress;
  // Called on the UI thread once the import has ended (not after Stop).
  std::function<void(const ImportOutcome& outcome)> onFinished;

  // Starts importing the file; false when an import is running already.
  bool Start(const std::string& path);
  // From Start until onFinished has been called, or until Stop.
  bool Running() const { return running_; }
  // Stops a running import at its next site and waits for its thread; the
  // import writes nothing and onFinished is not called.
  void Stop();

 private:
  void Join();

  std::thread thread_;
  Event stop_;
  bool running_ = false;
  std::atomic<size_t> done_{0};
  std::atomic<size_t> total_{0};
  std::atomic<bool> progressQueued_{false};
};

}  // namespace tarn
