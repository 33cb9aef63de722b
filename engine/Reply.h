// One reply of the server as the control connection's reader returns it:
// every line of a multi-line reply, or what ended the wait instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

struct Reply {
  enum class Outcome {
    Reply,      // a complete reply arrived
    Closed,     // the server closed the connection
    Error,      // receiving failed
    TimedOut,   // the server was silent longer than the reply time-out
    Cancelled,  // the cancel or the stop event was set
    TooLong,    // a line or the whole reply passed its cap
  };

  Outcome outcome = Outcome::Closed;
  // Every line of the reply with its CR LF; the last is the final line.
  std::vector<std::string> lines;

  bool Arrived() const { return outcome == Outcome::Reply && !lines.empty(); }
  // The final line with its CR LF, or the empty text when none arrived.
  const std::string& Final() const {
    static const std::string kNone;
    return Arrived() ? lines.back() : kNone;
  }
  // Whether the final line's code is this three-digit code: exactly three
  // digits, then a blank, a hyphen or the end of the line ("2300" is no 230).
  bool Is(std::string_view code) const {
    const std::string_view line = Final();
    if (line.size() < 3 || code.size() != 3 || line.substr(0, 3) != code) return false;
    for (char c : code)
      if (c < '0' || c > '9') return false;
    return line.size() == 3 || line[3] == ' ' || line[3] == '-' || line[3] == '\r';
  }
};

}  // namespace tarn
