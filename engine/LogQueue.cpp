/*
 * Collects log lines from any thread in a mutex-guarded deque, each with a failure flag, and
 * signals the event after every append; Take pops the lines from the head for the writer.
 */
#include "engine/LogQueue.h"

namespace tarn {

void CLogQueue::Post(std::string line) { Append(std::move(line), false); }

void CLogQueue::PostFailure(std::string line) { Append(std::move(line), true); }

void CLogQueue::Append(std::string line, bool failure) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back({std::move(line), failure});
  }
  // Set after the lock is released, so a woken writer finds the line already queued.
  newLine_.Set();
}

bool CLogQueue::Take(std::string& line) {
  bool failure = false;
  return Take(line, failure);
}

bool CLogQueue::Take(std::string& line, bool& failure) {
  std::lock_guard lock(mutex_);
  if (lines_.empty()) return false;
  line = std::move(lines_.front().text);
  failure = lines_.front().failure;
  lines_.pop_front();
  return true;
}

CLogQueue& TheLogQueue() {
  static CLogQueue queue;
  return queue;
}

}  // namespace tarn
