// The control connection slot of a browse session. The session thread
// replaces the connection on every connect attempt; the UI thread's Cancel
// reaches whatever connection is current through the same lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/FTPSocket.h"

namespace tarn {

class SessionConnection {
 public:
  // On the session thread. The old connection is destroyed here, outside
  // the lock, on the thread that owns it.
  void Replace(std::unique_ptr<CFTPSocket> next) {
    {
      std::lock_guard lock(mutex_);
      socket_.swap(next);
    }
  }
  void Reset() { Replace(nullptr); }
  // On the session thread: hands the connection over, leaving the slot empty.
  std::unique_ptr<CFTPSocket> Release() {
    std::lock_guard lock(mutex_);
    return std::move(socket_);
  }
  // On the session thread only.
  CFTPSocket* Get() const { return socket_.get(); }
  // From any thread.
  void Cancel() {
    std::lock_guard lock(mutex_);
    if (socket_) socket_->Cancel();
  }
  int IsBusy() {
    std::lock_guard lock(mutex_);
    return socket_ ? socket_->IsBusy() : 0;
  }
  // A typed path in the server's form; unchanged without a connection.
  std::string ResolvePath(const std::string& path, const std::string& current) {
    std::lock_guard lock(mutex_);
    return socket_ ? socket_->ResolvePath(path, current) : path;
  }

  std::atomic<int> connecting{0};

 private:
  std::mutex mutex_;
  std::unique_ptr<CFTPSocket> socket_;
};

}  // namespace tarn
