#include "engine/FTPSocket.h"

#include <poll.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "settings/Settings.h"
#include "engine/LogQueue.h"
#include "platform/MessagePump.h"

namespace tarn {

unsigned int ConfiguredReplyTimeout() {
  // The Options sheet allows 1 to 9999 seconds; a stored value outside that
  // range is clamped rather than turned into an instant or endless wait.
  int seconds = GetProfileInt(kSettingsSection, "ConnectTimeout", 90);
  return static_cast<unsigned int>(std::clamp(seconds, 1, 9999)) * 1000u;
}

namespace {

// A final line is one whose fourth character is not "-" and whose first is
// not a blank; a line of fewer than four characters is final unless it
// begins with a blank.
bool IsFinalLine(std::string_view line) {
  if (!line.empty() && line[0] == ' ') return false;
  return line.size() < 4 || line[3] != '-';
}

// What one reply puts into the log: every line of an ordinary reply; of a
// flood, the lines up to a budget, then a note of how many lines were left
// out and the last few (each cut short), so the log pane stays responsive.
class ReplyEcho {
 public:
  static constexpr size_t kBudget = 64 * 1024;
  static constexpr size_t kTailLines = 20;
  static constexpr size_t kTailLineChars = 1024;

  explicit ReplyEcho(bool on) : on_(on) {}

  void Line(const std::string& line) {
    if (!on_) return;
    if (hidden_ == 0 && logged_ + line.size() <= kBudget) {
      logged_ += line.size();
      TheLogQueue().Post(line);
      return;
    }
    ++hidden_;
    tail_.push_back(line.size() <= kTailLineChars ? line : line.substr(0, kTailLineChars) + "...\r\n");
    if (tail_.size() > kTailLines) tail_.pop_front();
  }

  void Finish() {
    if (hidden_ == 0) return;
    TheLogQueue().Post("... " + std::to_string(hidden_ - tail_.size()) + " lines of this reply not shown ...\r\n");
    for (const std::string& line : tail_) TheLogQueue().Post(line);
    hidden_ = 0;
    tail_.clear();
  }

 private:
  bool on_;
  size_t logged_ = 0;
  size_t hidden_ = 0;
  std::deque<std::string> tail_;
};

}  // namespace

CFTPSocket::CFTPSocket(Event* stopEvent, int passive)
    : replyTimeout_(ConfiguredReplyTimeout()), passive_(passive), stopEvent_(stopEvent) {}

bool CFTPSocket::CancelRequested() {
  return cancelEvent_.IsSet() || (stopEvent_ && stopEvent_->IsSet());
}

void CFTPSocket::PublishFacts() {
  auto facts = std::make_shared<const ServerFacts>(ServerFacts{serverKind_, vmsDevice_});
  std::lock_guard lock(factsMutex_);
  facts_ = std::move(facts);
}

std::shared_ptr<const ServerFacts> CFTPSocket::Facts() const {
  std::lock_guard lock(factsMutex_);
  return facts_;
}

void CFTPSocket::SetServerKind(int kind) {
  serverKind_ = kind;
  PublishFacts();
}

Reply CFTPSocket::ReadReply(int echo, unsigned int timeoutMs) {
  uint64_t silenceStart = TickCount();
  // A reply must be whole within the time-out of its first byte, so a
  // server that trickles a byte now and then cannot hold the connection.
  uint64_t firstByte = pending_.empty() ? 0 : silenceStart;
  size_t replyText = 0;
  Reply reply;
  ReplyEcho echoed(echo == 1);
  auto end = [&](Reply::Outcome outcome) {
    echoed.Finish();
    reply.outcome = outcome;
    reply.lines.clear();
    // The reply this connection is owed did not come: whatever arrives
    // later would be taken for the next command's.
    CloseOutOfStep(Result::FromReply(reply));
    return std::move(reply);
  };
  char buffer[kReceiveChunk];
  for (;;) {
    if (CancelRequested()) {
      busy_ = 0;
      return end(Reply::Outcome::Cancelled);
    }
    ssize_t n = Receive(buffer, sizeof buffer);
    if (n == 0) {
      MessagePump::Current().PumpOnce(0);  // delivers the close notification
      return end(Reply::Outcome::Closed);
    }
    if (n < 0) {
      if (!IsWouldBlock(LastError())) return end(Reply::Outcome::Error);
      const uint64_t now = TickCount();
      const uint64_t silent = now - silenceStart;
      const uint64_t taken = firstByte ? now - firstByte : 0;
      if (silent > timeoutMs || taken > timeoutMs) return end(Reply::Outcome::TimedOut);
      // Sleep until data, a cancel or the time-out; never when a whole line
      // already waits in `pending_`.
      bool lineWaiting = pending_.find("\r\n") != std::string::npos;
      int wait = lineWaiting ? 0 : static_cast<int>(timeoutMs - std::max(silent, taken)) + 1;
      WaitFd readable{Handle(), POLLIN};
      MessagePump::Current().PumpOnce(wait, {&cancelEvent_, stopEvent_}, {&readable, 1});
    } else {
      pending_.append(buffer, static_cast<size_t>(n));
      silenceStart = TickCount();
      if (!firstByte) firstByte = silenceStart;
    }

    size_t start = 0;
    for (size_t cut; (cut = pending_.find("\r\n", start)) != std::string::npos;) {
      std::string line = pending_.substr(start, cut + 2 - start);
      start = cut + 2;
      replyText += line.size();
      if (replyText > kMaxReplyText) {
        pending_.clear();
        return end(Reply::Outcome::TooLong);
      }
      bool final = IsFinalLine(line);
      echoed.Line(line);
      reply.lines.push_back(std::move(line));
      if (final) {
        echoed.Finish();
        pending_.erase(0, start);
        reply.outcome = Reply::Outcome::Reply;
        return reply;
      }
    }
    pending_.erase(0, start);
    if (pending_.size() > kMaxReplyLine) {
      pending_.clear();
      return end(Reply::Outcome::TooLong);
    }
  }
}

bool CFTPSocket::AwaitInput(unsigned int timeoutMs) {
  uint64_t start = TickCount();
  for (;;) {
    if (CancelRequested()) return false;
    if (!pending_.empty() || HasBufferedInput()) return true;
    uint64_t waited = TickCount() - start;
    if (waited >= timeoutMs) return true;
    WaitFd readable{Handle(), POLLIN};
    pollfd probe{Handle(), POLLIN, 0};
    if (poll(&probe, 1, 0) > 0) return true;
    MessagePump::Current().PumpOnce(static_cast<int>(timeoutMs - waited), {&cancelEvent_, stopEvent_},
                                    {&readable, 1});
  }
}

bool CFTPSocket::IsSafeCommandLine(std::string_view line) {
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
  return line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool CFTPSocket::SendLine(const std::string& line, const char* logText) {
  // A name from a server or a cache may hold a line break: sent inside a
  // command, its second line would be a command of its own.
  if (!IsSafeCommandLine(line)) {
    TheLogQueue().Post(kUnsafeCommandLog);
    NoteFailure(Result::Failure(Result::Kind::Refused, "A name or argument holds a line break or a NUL byte"));
    return false;
  }
  TheLogQueue().Post(logText ? std::string(logText) : line);
  return SendRaw(line);
}

bool CFTPSocket::SendRaw(const std::string& line) {
  ssize_t sent = Send(line.data(), line.size());
  if (sent == static_cast<ssize_t>(line.size())) return true;
  // A line sent in part leaves the server with half a command.
  CloseOutOfStep(Result::Failure(Result::Kind::ConnectionLost, "Sending to the server failed"));
  return false;
}

void CFTPSocket::NoteFailure(Result why) {
  if (!outOfStep_) failure_ = std::move(why);
}

void CFTPSocket::NoteRefusal(const Reply& reply) {
  NoteFailure(Result::FromReply(reply));
  if (reply.Is("421")) {
    rerun_ = 1;
    connected_ = 0;
  }
}

void CFTPSocket::BeginRequest() {
  cancelEvent_.Reset();
  if (!outOfStep_) failure_ = Result::Success();
}

void CFTPSocket::CloseOutOfStep(Result why) {
  NoteFailure(std::move(why));
  outOfStep_ = true;
  connected_ = 0;
  if (!IsOpen()) return;
  // A lost connection has said it all; a cancel or a time-out tells the
  // server to stop what it does.
  if (failure_.kind == Result::Kind::Cancelled || failure_.kind == Result::Kind::TimedOut) {
    TheLogQueue().Post("Connection closed: " + failure_.Describe() + "\r\n");
    if (SendAbortLine() && !IsEncrypted()) LingerAfterAbort();
  }
  Close();
}

void CFTPSocket::LingerAfterAbort() {
  // Closing with the server's answers unread would reset the connection,
  // and a server may then lose the ABOR before reading it. So our sending
  // side closes first, and whatever the server still sends is read and
  // dropped until it closes too, for a short while at most.
  if (!ShutdownSend()) return;
  const uint64_t start = TickCount();
  char sink[4096];
  for (int left; (left = RemainingMs(start, static_cast<int>(kCloseLingerMs))) > 0;) {
    const ssize_t n = Receive(sink, sizeof sink);
    if (n > 0) continue;
    if (n == 0 || !IsWouldBlock(LastError())) return;
    WaitFd readable{Handle(), POLLIN};
    if (MessagePump::Current().PumpOnce(left, {stopEvent_}, {&readable, 1}) == 0) return;
  }
}

bool CFTPSocket::Command(const std::string& line, unsigned flags, std::initializer_list<std::string_view> success,
                         Reply* reply, const char* logText) {
  std::optional<BusyScope> busy;
  if (flags & kSetsBusy) busy.emplace(*this);
  Reply answer;
  bool ok = false;
  if (SendLine(line, logText)) {
    answer = ReadReply(1);
    ok = std::any_of(success.begin(), success.end(), [&](std::string_view code) { return answer.Is(code); });
    if (!ok && (flags & kChecks421))
      NoteRefusal(answer);
    else if (!ok)
      NoteFailure(Result::FromReply(answer));
  }
  if (reply) *reply = std::move(answer);
  return ok;
}

void CFTPSocket::OnConnect(int error) {
  // A refused connect still counts as the end of the connect wait; it is
  // recognised when no greeting can be read, but is not logged as made.
  if (error == 0) TheLogQueue().Post("Connection Established\r\n");
  connectError_ = error;
  connected_ = 1;
}

void CFTPSocket::OnClose(int) {
  TheLogQueue().Post("Connection Closed\r\n");
  connected_ = 0;
}

}  // namespace tarn
