// The control connection slot of a browse session (or of a transfer
// worker). The owning thread replaces the connection on every connect
// attempt; the UI thread's Cancel reaches whatever connection is current
// through the same lock.
//
// Cancels go to requests, not to connections: each Cancel raises the
// generation, a request remembers the generation it was made in, and only a
// request made before the Cancel is cancelled by it, on whatever
// connection it runs, never one made after.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/RemoteConnection.h"

namespace tarn {

class SessionConnection {
 public:
  // On the owning thread. The old connection is destroyed here, outside
  // the lock, on the thread that owns it. A new connection made for a
  // request that a Cancel has reached starts cancelled.
  void Replace(std::unique_ptr<RemoteConnection> next) {
    {
      std::lock_guard lock(mutex_);
      if (next && running_ && runningGeneration_ != generation_) next->Cancel();
      socket_.swap(next);
    }
  }
  void Reset() { Replace(nullptr); }
  // On the owning thread: hands the connection over, leaving the slot empty.
  std::unique_ptr<RemoteConnection> Release() {
    std::lock_guard lock(mutex_);
    return std::move(socket_);
  }
  // On the owning thread only.
  RemoteConnection* Get() const { return socket_.get(); }

  // Any thread: the generation a request made now belongs to.
  uint64_t Generation() {
    std::lock_guard lock(mutex_);
    return generation_;
  }
  // On the owning thread, before a request made in `generation` runs (or
  // runs again): false when a Cancel came since it was made. Otherwise the
  // connection's cancel event starts clear for it, and every Cancel from
  // now on reaches it.
  bool BeginRequest(uint64_t generation) {
    std::lock_guard lock(mutex_);
    running_ = true;
    runningGeneration_ = generation;
    if (generation != generation_) return false;
    if (socket_) socket_->BeginRequest();
    return true;
  }
  // On the owning thread: a probe of the idle connection (the keep-alive)
  // runs on it until EndRequest. A Cancel reaches it as it reaches a
  // request, and so does new work (GiveWay). False without a connection.
  bool BeginProbe() {
    std::lock_guard lock(mutex_);
    if (!socket_) return false;
    running_ = true;
    probing_ = true;
    runningGeneration_ = generation_;
    socket_->BeginRequest();
    return true;
  }
  // Any thread, after new work was queued: a probe running now ends at once.
  void GiveWay() {
    std::lock_guard lock(mutex_);
    if (socket_ && running_ && probing_) socket_->Cancel();
  }
  // On the owning thread, when the request (or probe) is over.
  void EndRequest() {
    std::lock_guard lock(mutex_);
    running_ = false;
    probing_ = false;
  }
  // Any thread: cancels the request running now and every one made before
  // this call; a request made later is not touched.
  void Cancel() {
    std::lock_guard lock(mutex_);
    ++generation_;
    if (socket_ && running_) socket_->Cancel();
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

  // On the owning thread. The site did not open an active-mode data
  // connection: every connection this slot makes from now on is passive,
  // whatever the profile says. A slot that goes on to serve another site
  // forgets it (ForgetSite).
  // Why the last connect gave up (owning thread): NotConnected or
  // LogonRefused with the reason, or Cancelled.
  void NoteConnectFailure(Result why) { connectFailure_ = std::move(why); }
  const Result& ConnectFailure() const { return connectFailure_; }

  void FallBackToPassive() { passiveFallback_ = true; }
  bool FallsBackToPassive() const { return passiveFallback_; }
  // On the owning thread: the slot now serves another site. Its connection
  // goes, and so does what it learned of the last site.
  void ForgetSite() {
    Reset();
    passiveFallback_ = false;
  }

  std::atomic<int> connecting{0};

 private:
  std::mutex mutex_;
  std::unique_ptr<RemoteConnection> socket_;
  uint64_t generation_ = 0;
  bool running_ = false;
  bool probing_ = false;
  uint64_t runningGeneration_ = 0;
  bool passiveFallback_ = false;  // owning thread only
  Result connectFailure_;         // owning thread only
};

}  // namespace tarn
