// The program-wide FTP log queue: every thread posts lines, the log writer
// takes them. An auto-reset event is signalled after each append.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "platform/Event.h"

namespace tarn {

class CLogQueue {
 public:
  void Post(std::string line);
  // Removes the head line into `line`; false when the queue is empty.
  bool Take(std::string& line);
  Event& NewLineEvent() { return newLine_; }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  Event newLine_{Event::Mode::AutoReset};
};

// The one queue of the program.
CLogQueue& TheLogQueue();

}  // namespace tarn
