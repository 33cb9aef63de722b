#include "engine/LogQueue.h"

namespace tarn {

void CLogQueue::Post(std::string line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  newLine_.Set();
}

bool CLogQueue::Take(std::string& line) {
  std::lock_guard lock(mutex_);
  if (lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

CLogQueue& TheLogQueue() {
  static CLogQueue queue;
  return queue;
}

}  // namespace tarn
