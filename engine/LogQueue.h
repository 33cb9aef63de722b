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
  // A line that says why something the user asked for failed: the log
  // shows it highlighted.
  void PostFailure(std::string line);
  // Removes the head line into `line`; false when the queue is empty.
  bool Take(std::string& line);
  bool Take(std::string& line, bool& failure);
  Event& NewLineEvent() { return newLine_; }

 private:
  struct Line {
    std::string text;
    bool failure = false;
  };
  void Append(std::string line, bool failure);

  std::mutex mutex_;
  std::deque<Line> lines_;
  Event newLine_{Event::Mode::AutoReset};
};

// The one queue of the program.
CLogQueue& TheLogQueue();

}  // namespace tarn
