// Setting up data connections: PASV, PORT and the transfer command.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "engine/DataSockets.h"
#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "platform/MessagePump.h"

namespace tarn {
namespace {

// Reads the digits at the start of a field, so " 137" and "137 " both give 137 and a field with no
// leading number gives 0.
int LeadingInt(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

// Records a failure quoting at most 200 characters of the final reply line, so even a very long
// reply gives a bounded message, and returns the stored result.
Result CFTPSocket::Unreadable(const Reply& reply) {
  NoteFailure(Result::Failure(Result::Kind::Refused, "Unreadable reply: " + reply.Final().substr(0, 200)));
  return failure_;
}

Result CFTPSocket::SendPasv(std::string& host, int& port) {
  if (!SendLine("PASV\r\n")) return Outcome(false);
  Reply reply = ReadReply(1);
  if (!reply.Is("227")) {
    NoteRefusal(reply);
    return Outcome(false);
  }
  const std::string& line = reply.Final();
  size_t open = line.find('(');
  if (open == std::string::npos) return Unreadable(reply);
  std::string text = line.substr(open + 1);
  size_t close = text.find(')');
  if (close == std::string::npos) return Unreadable(reply);
  text.resize(close);
  std::replace(text.begin(), text.end(), ',', '.');
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.');
    if (dot == std::string::npos) return Unreadable(reply);
    host += text.substr(0, dot);
    if (i < 3) host += '.';
    text.erase(0, dot + 1);
  }
  size_t dot = text.find('.');
  if (dot == std::string::npos) return Unreadable(reply);
  port = (LeadingInt(text.substr(0, dot)) << 8) | LeadingInt(text.substr(dot + 1));
  return Result::Success();
}

Result CFTPSocket::SendPort(const std::string& address, int port) {
  std::string commas = address;
  std::replace(commas.begin(), commas.end(), '.', ',');
  char line[128];
  std::snprintf(line, sizeof line, "PORT %s,%i,%i\r\n", commas.c_str(), (port >> 8) & 255, port & 255);
  return Outcome(Command(line, kChecks421, {"200"}));
}

Result CFTPSocket::SendEpsv(int& port) {
  if (!SendLine("EPSV\r\n")) return Outcome(false);
  Reply reply = ReadReply(1);
  if (!reply.Is("229")) {
    NoteRefusal(reply);
    return Outcome(false);
  }
  // "(|||6446|)": a delimiter three times, the port, the delimiter.
  const std::string& line = reply.Final();
  const size_t open = line.find('(');
  if (open == std::string::npos || open + 4 >= line.size()) return Unreadable(reply);
  const char delimiter = line[open + 1];
  if (line[open + 2] != delimiter || line[open + 3] != delimiter) return Unreadable(reply);
  size_t at = open + 4;
  long value = 0;
  // Stops once the value passes 65535, so a long run of digits cannot overflow, and the check
  // below then rejects it. For "(|||6446|)" the loop ends on the last delimiter with 6446.
  for (; at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && value <= 65535; ++at)
    value = value * 10 + (line[at] - '0');
  if (at == open + 4 || at >= line.size() || line[at] != delimiter || value > 65535) return Unreadable(reply);
  port = static_cast<int>(value);
  return Result::Success();
}

Result CFTPSocket::SendEprt(const std::string& address, int port) {
  return Outcome(Command("EPRT |2|" + address + "|" + std::to_string(port) + "|\r\n", kChecks421, {"200"}));
}

bool CFTPSocket::PrepareDataConnection(AsyncSocket& data, CListenSocket& listener) {
  const std::string server = ServerAddress();
  // Over IPv6 the data connections use the extended commands; over IPv4 the
  // dialogue stays PASV and PORT.
  const bool v6 = server.find(':') != std::string::npos;
  if (!passive_) {
    std::string address, unused;
    uint16_t listenPort = 0, controlPort = 0;
    if (!GetSockName(address, controlPort)) return false;
    // Each step runs only if the one before succeeded. The listening port is read back after
    // Listen and then announced by EPRT or PORT.
    return listener.Create(0, AsyncSocket::kAllNotifications, v6 ? address : std::string()) &&
           listener.AsyncSelect(AsyncSocket::kRead | AsyncSocket::kAccept | AsyncSocket::kClose) &&
           listener.Listen(5) && listener.GetSockName(unused, listenPort) &&
           (v6 ? SendEprt(address, listenPort) : SendPort(address, listenPort));
  }
  std::string host;
  int port = 0;
  if (v6) {
    // SendEpsv already keeps the port at 65535 or below. EPSV names no host, so the connection
    // goes to the control connection's peer.
    if (!SendEpsv(port) || port <= 0 || !data.Create()) return false;
    return StartDataConnect(data, server, port);
  }
  if (!SendPasv(host, port) || port <= 0 || port > 65535 || !data.Create()) return false;
  // The data connection goes to the server we are talking to, whatever
  // address its reply names: a hostile server could otherwise aim us at
  // any host of the user's network.
  if (!server.empty() && host != server) {
    TheLogQueue().Post("The PASV reply names " + host + "; connecting to the server's address " + server +
                       " instead\r\n");
    host = server;
  }
  return StartDataConnect(data, host, port);
}

bool CFTPSocket::StartDataConnect(AsyncSocket& data, const std::string& host, int port) {
  // A connect still under way counts as started. Whether it succeeded shows later, when the
  // transfer loop first finds the socket connected and asks for its peer.
  if (data.Connect(host, static_cast<uint16_t>(port)) || AsyncSocket::IsWouldBlock(data.LastError())) return true;
  // Nothing was asked of the server yet: the control connection stays in step.
  NoteFailure(Result::Failure(Result::Kind::ConnectionLost, kDataConnectFailed));
  return false;
}

CFTPSocket::DataStart CFTPSocket::StartDataTransfer(AsyncSocket& data, CListenSocket& listener,
                                                    const std::string& command, std::string_view code1,
                                                    std::string_view code2) {
  if (!SendLine(command)) {
    busy_ = 0;
    return DataStart::Failed;
  }
  // Cleared before each command so that a code left by an earlier refusal is not reported for this
  // one.
  refusedCode_ = 0;
  Reply reply = ReadReply(1);
  if (!reply.Is(code1) && !reply.Is(code2)) {
    const std::string& line = reply.Final();
    // Keeps the refusal's numeric code, so "550 No such file" gives 550. A reply without three
    // leading digits leaves it at 0.
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])))
      refusedCode_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    NoteRefusal(reply);
    busy_ = 0;
    return DataStart::Failed;
  }
  if (!passive_) {
    // The server connects back within the connection time-out, or the
    // transfer fails and the abort brings the control connection in step.
    const uint64_t start = TickCount();
    while (!listener.accepted) {
      if (CancelRequested()) {
        CloseOutOfStep(Result::Failure(Result::Kind::Cancelled));
        return DataStart::Cancelled;
      }
      const int left = RemainingMs(start, static_cast<int>(replyTimeout_));
      if (left == 0) {
        TheLogQueue().Post("The server did not open the data connection\r\n");
        CloseOutOfStep(Result::Failure(Result::Kind::TimedOut, "The server did not open the data connection"));
        // Most often the server cannot reach us (NAT): the owner may run
        // the request again on a passive connection.
        passiveRetry_ = true;
        busy_ = 0;
        return DataStart::Failed;
      }
      // Waits at most a second at a time, so a cancel is seen promptly even with a long reply
      // time-out.
      MessagePump::Current().PumpOnce(std::min(left, 1000), {&cancelEvent_, stopEvent_});
    }
  }
  // A protected session secures the data socket only after it is connected or accepted. On failure
  // the socket is closed before Abort brings the control connection back in step.
  if (dataProtected_ && !SecureDataConnection(data)) {
    if (CancelRequested()) {
      CloseOutOfStep(Result::Failure(Result::Kind::Cancelled));
      return DataStart::Cancelled;
    }
    data.Close();
    NoteFailure(Result::Failure(Result::Kind::ConnectionLost, "The data connection could not be secured"));
    Abort();
    busy_ = 0;
    return DataStart::Failed;
  }
  return DataStart::Ready;
}

std::string CFTPSocket::ServerAddress() const {
  std::string address;
  uint16_t port = 0;
  // An empty address when the peer cannot be read. The PASV host check and the listener's address
  // check are then skipped.
  return GetPeerName(address, port) ? address : std::string();
}

Result CFTPSocket::OpenDataConnection(AsyncSocket& data, const std::string& command, std::string_view code1,
                                      std::string_view code2) {
  // Built in passive mode too, where it stays unused. Given the server's address, it accepts a
  // connection back only from that peer.
  CListenSocket listener(data, ServerAddress());
  if (!PrepareDataConnection(data, listener)) return Outcome(false);
  return Outcome(StartDataTransfer(data, listener, command, code1, code2) == DataStart::Ready);
}

}  // namespace tarn
