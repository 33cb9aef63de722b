#include "engine/FTPSocket.h"

#include <poll.h>

#include <algorithm>

#include "app/Settings.h"
#include "engine/LogQueue.h"
#include "platform/MessagePump.h"

namespace tarn {
namespace {

unsigned int ConfiguredReplyTimeout() {
  // The Options sheet allows 1 to 9999 seconds; a stored value outside that
  // range is clamped rather than turned into an instant or endless wait.
  int seconds = GetProfileInt(kSettingsSection, "ConnectTimeout", 90);
  return static_cast<unsigned int>(std::clamp(seconds, 1, 9999)) * 1000u;
}

// A final line is one whose fourth character is not "-" and whose first is
// not a blank; a line of fewer than four characters is final unless it
// begins with a blank.
bool IsFinalLine(std::string_view line) {
  if (!line.empty() && line[0] == ' ') return false;
  return line.size() < 4 || line[3] != '-';
}

}  // namespace

CFTPSocket::CFTPSocket(Event* stopEvent, int passive)
    : replyTimeout(ConfiguredReplyTimeout()), passive(passive), stopEvent(stopEvent) {}

bool CFTPSocket::CancelRequested() {
  return cancelEvent.IsSet() || (stopEvent && stopEvent->IsSet());
}

std::string CFTPSocket::ReadReply(int echo) {
  uint64_t silenceStart = TickCount();
  size_t replyText = 0;
  char buffer[kReceiveChunk];
  for (;;) {
    if (CancelRequested()) {
      busy = 0;
      return {};
    }
    ssize_t n = Receive(buffer, sizeof buffer);
    if (n == 0) {
      MessagePump::Current().PumpOnce(0);  // delivers the close notification
      return {};
    }
    if (n < 0) {
      if (!IsWouldBlock(LastError())) return {};
      uint64_t silent = TickCount() - silenceStart;
      if (silent > replyTimeout) return {};
      // Sleep until data, a cancel or the time-out; never when a whole line
      // already waits in `pending`.
      bool lineWaiting = pending.find("\r\n") != std::string::npos;
      int wait = lineWaiting ? 0 : static_cast<int>(replyTimeout - silent) + 1;
      WaitFd readable{Handle(), POLLIN};
      MessagePump::Current().PumpOnce(wait, {&cancelEvent, stopEvent}, {&readable, 1});
    } else {
      pending.append(buffer, static_cast<size_t>(n));
      silenceStart = TickCount();
    }

    size_t start = 0;
    for (size_t end; (end = pending.find("\r\n", start)) != std::string::npos;) {
      std::string line = pending.substr(start, end + 2 - start);
      start = end + 2;
      replyText += line.size();
      if (replyText > kMaxReplyText) {
        pending.clear();
        return {};
      }
      bool final = IsFinalLine(line);
      if (echo == 1) TheLogQueue().Post(line);
      if (final) {
        pending.erase(0, start);
        return line;
      }
    }
    pending.erase(0, start);
    if (pending.size() > kMaxReplyLine) {
      pending.clear();
      return {};
    }
  }
}

bool CFTPSocket::AwaitInput(unsigned int timeoutMs) {
  uint64_t start = TickCount();
  for (;;) {
    if (CancelRequested()) return false;
    if (!pending.empty()) return true;
    uint64_t waited = TickCount() - start;
    if (waited >= timeoutMs) return true;
    WaitFd readable{Handle(), POLLIN};
    pollfd probe{Handle(), POLLIN, 0};
    if (poll(&probe, 1, 0) > 0) return true;
    MessagePump::Current().PumpOnce(static_cast<int>(timeoutMs - waited), {&cancelEvent, stopEvent},
                                    {&readable, 1});
  }
}

bool CFTPSocket::ReplyIs(std::string_view reply, std::string_view code) {
  return reply.size() >= 3 && code.size() == 3 && reply.substr(0, 3) == code;
}

bool CFTPSocket::SendLine(const std::string& line, const char* logText) {
  TheLogQueue().Post(logText ? std::string(logText) : line);
  return SendRaw(line);
}

bool CFTPSocket::SendRaw(const std::string& line) {
  ssize_t sent = Send(line.data(), line.size());
  return sent == static_cast<ssize_t>(line.size());
}

void CFTPSocket::Note421(const std::string& reply) {
  if (ReplyIs(reply, "421")) {
    rerun = 1;
    connected = 0;
  }
}

bool CFTPSocket::Command(const std::string& line, unsigned flags,
                         std::initializer_list<std::string_view> success, std::string* reply,
                         const char* logText) {
  if (flags & kClearsCancel) cancelEvent.Reset();
  if (flags & kSetsBusy) busy = 1;
  std::string answer;
  bool ok = false;
  if (SendLine(line, logText)) {
    answer = ReadReply(1);
    ok = std::any_of(success.begin(), success.end(),
                     [&](std::string_view code) { return ReplyIs(answer, code); });
    if (!ok && (flags & kChecks421)) Note421(answer);
  }
  if (flags & kSetsBusy) busy = 0;
  if (reply) *reply = std::move(answer);
  return ok;
}

void CFTPSocket::OnConnect(int error) {
  // A refused connect still counts as the end of the connect wait; it is
  // recognised when no greeting can be read, but is not logged as made.
  if (error == 0) TheLogQueue().Post("Connection Established\r\n");
  connected = 1;
}

void CFTPSocket::OnClose(int) {
  TheLogQueue().Post("Connection Closed\r\n");
  connected = 0;
}

}  // namespace tarn
