/*
 * Turns a control-connection reply into a Result, and a Result into one line of text. FromReply
 * makes every reply that arrived a refusal carrying its code and final line, and maps each other
 * way the wait could end to a failure kind; Describe prints the kind's name, or the server's own
 * line for refusals.
 */
#include "engine/Result.h"

namespace tarn {

Result Result::FromReply(const Reply& reply) {
  switch (reply.outcome) {
    case Reply::Outcome::Reply: {
      std::string line = reply.Final();
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      int code = 0;
      // The code is taken only when the first three characters pass Reply::Is on the unstripped
      // line, so "550 No such file" gives 550 while "2300 ..." leaves 0.
      if (line.size() >= 3 && reply.Is(line.substr(0, 3)))
        code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      // Even a 2xx reply becomes Refused here; the text keeps the final line without its CR LF.
      return {Kind::Refused, code, std::move(line)};
    }
    case Reply::Outcome::Cancelled: return Failure(Kind::Cancelled);
    case Reply::Outcome::TimedOut: return Failure(Kind::TimedOut, "The server did not answer in time");
    case Reply::Outcome::Closed: return Failure(Kind::ConnectionLost, "The server closed the connection");
    case Reply::Outcome::Error: return Failure(Kind::ConnectionLost, "Receiving from the server failed");
    case Reply::Outcome::TooLong: return Failure(Kind::ConnectionLost, "The server's reply was too long");
  }
  return Failure(Kind::ConnectionLost);
}

std::string Result::Describe() const {
  const char* name = "";
  switch (kind) {
    case Kind::Done: return "Done";
    case Kind::Refused: return text.empty() ? "Refused" : text;
    case Kind::LogonRefused: return text.empty() ? "Log-on refused" : text;
    case Kind::Cancelled: name = "Cancelled"; break;
    case Kind::TimedOut: name = "Timed out"; break;
    case Kind::ConnectionLost: name = "Connection lost"; break;
    case Kind::NotConnected: name = "Unable to connect"; break;
    case Kind::LocalFile: name = "Local file"; break;
  }
  return text.empty() ? std::string(name) : std::string(name) + ": " + text;
}

}  // namespace tarn
