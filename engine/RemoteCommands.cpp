// Folder and file commands of the control connection that need no data
// connection.
#include <sys/socket.h>

#include <algorithm>

#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "engine/RemotePath.h"
#include "model/ServerKind.h"
#include "platform/MessagePump.h"

namespace tarn {

bool CFTPSocket::IsVms() const {
  return serverKind_ == static_cast<int>(ServerKind::VmsMultiNet) ||
         serverKind_ == static_cast<int>(ServerKind::VaxVms);
}

std::string CFTPSocket::ToVmsPath(const std::string& path) const { return VmsPathOf(path, vmsDevice_); }

std::string CFTPSocket::ResolvePath(const std::string& typed, const std::string& current) const {
  return ResolveTypedPath(typed, current, Facts()->vmsDevice);
}

Result CFTPSocket::Outcome(bool ok) const {
  if (ok) return Result::Success();
  return failure_.Ok() ? Result::Failure(Result::Kind::ConnectionLost, "Sending to the server failed") : failure_;
}

Result CFTPSocket::ChangeFolder(const std::string& path) {
  if (currentFolder_ == path) return Result::Success();
  std::string argument = path;
  if (IsVms()) argument = ToVmsPath(path.empty() || path.back() != '/' ? path + "/" : path);
  if (!Command("CWD " + argument + "\r\n", kSetsBusy | kChecks421, {"250"})) return Outcome(false);
  currentFolder_ = path;
  return Result::Success();
}

Result CFTPSocket::CurrentFolder(std::string& path) {
  path = CurrentFolder();
  return Outcome(!path.empty());
}

std::string CFTPSocket::CurrentFolder() {
  if (!SendLine("PWD\r\n")) {
    busy_ = 0;
    return {};
  }
  Reply reply = ReadReply(1);
  std::string result;
  if (reply.Is("257")) {
    const std::string& line = reply.Final();
    result = FolderFromPwdReply(line.size() > 4 ? line.substr(4) : std::string(), serverKind_, vmsDevice_);
    PublishFacts();
  }
  NoteRefusal(reply);
  currentFolder_ = result;
  return result;
}

Result CFTPSocket::MakeFolder(const std::string& path) {
  return Outcome(Command("MKD " + path + "\r\n", kSetsBusy | kChecks421, {"257"}));
}

Result CFTPSocket::DeleteFile(const std::string& path) {
  return Outcome(Command("DELE " + (IsVms() ? ToVmsPath(path) : path) + "\r\n", kChecks421, {"250"}));
}

Result CFTPSocket::DeleteFolder(const std::string& path) {
  std::string folder = path.empty() || path.back() != '/' ? path + "/" : path;
  if (currentFolder_ == folder) {
    if (!Command("CDUP\r\n", kChecks421, {"250"})) return Outcome(false);
    currentFolder_.clear();
  }
  return Outcome(Command("RMD " + (IsVms() ? ToVmsPath(path) : path) + "\r\n", kChecks421, {"250"}));
}

Result CFTPSocket::Rename(const std::string& oldPath, const std::string& newPath) {
  auto form = [this](const std::string& p) { return IsVms() ? ToVmsPath(p) : p; };
  return Outcome(Command("RNFR " + form(oldPath) + "\r\n", kChecks421, {"350"}) &&
                 Command("RNTO " + form(newPath) + "\r\n", kChecks421, {"250"}));
}

Result CFTPSocket::SetBinary() { return Outcome(Command("TYPE I\r\n", kChecks421, {"200"})); }

Result CFTPSocket::SetAscii() { return Outcome(Command("TYPE A\r\n", kChecks421, {"200"})); }

bool CFTPSocket::SendAbortLine() {
  // Telnet "interrupt process", then the Synch: IAC in the stream and the
  // data mark as urgent data, so a server that drops urgent bytes still
  // reads a clean "ABOR" line.
  // Inside TLS there is no urgent data, and the Telnet bytes would reach
  // the server as part of the command: ABOR goes alone.
  static const char kInterruptProcess[] = {'\xFF', '\xF4', '\xFF'};
  static const char kDataMark = '\xF2';
  if (!IsEncrypted()) {
    Send(kInterruptProcess, sizeof kInterruptProcess);
    Send(&kDataMark, 1, MSG_OOB);
  }
  const std::string line = "ABOR\r\n";
  TheLogQueue().Post(line);
  return Send(line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

Result CFTPSocket::Abort() {
  if (!SendAbortLine()) {
    CloseOutOfStep(Result::Failure(Result::Kind::ConnectionLost, "Sending to the server failed"));
    return failure_;
  }
  // The replies to an abort differ between servers: "426" then "226", "225"
  // alone, the aborted transfer's own "226" before the abort's answer, or no
  // answer at all. A NOOP behind them marks where they end: everything up
  // to the NOOP's "200" belongs to the abort, and the connection is in step
  // again once it arrives. A server that reads its control connection in the
  // middle of a transfer may throw away whatever came with the ABOR, so the
  // NOOP waits for the first answer, or a short while when none comes.
  // A cancel meanwhile leaves the answers unread: the connection closes.
  if (!AwaitInput(std::min(replyTimeout_, kAbortAnswerWaitMs))) {
    CloseOutOfStep(Result::Failure(Result::Kind::Cancelled));
    return failure_;
  }
  if (!SendLine("NOOP\r\n")) return Outcome(false);
  // A server that keeps answering is read for one reply time-out and a
  // bounded number of replies; after that the connection is out of step
  // and closes, and the next request connects anew.
  const uint64_t start = TickCount();
  for (int replies = 0;; ++replies) {
    if (CancelRequested()) {
      CloseOutOfStep(Result::Failure(Result::Kind::Cancelled));
      return failure_;
    }
    if (!connected_) {
      CloseOutOfStep(Result::Failure(Result::Kind::ConnectionLost, "The server closed the connection"));
      return failure_;
    }
    if (replies == kMaxAbortReplies || TickCount() - start > replyTimeout_) {
      TheLogQueue().Post(kAbortOutOfStepLog);
      CloseOutOfStep(Result::Failure(Result::Kind::ConnectionLost, "The server's answers to the abort did not end"));
      return failure_;
    }
    // A reply that does not come closes the connection (ReadReply).
    Reply reply = ReadReply(1);
    MessagePump::Current().PumpOnce(0);
    if (reply.Is("200")) return Result::Success();
    if (!reply.Arrived()) return Outcome(false);
  }
}

void CFTPSocket::Quote(const std::string& text) {
  currentFolder_.clear();
  if (SendLine(text + "\r\n")) (void)ReadReply(1);
}

Result CFTPSocket::SendNoop() {
  if (!SendRaw("NOOP\r\n")) return Outcome(false);
  const Reply reply = ReadReply(0, std::min(replyTimeout_, kNoopReplyWaitMs));
  return reply.Arrived() ? Result::Success() : Outcome(false);
}

}  // namespace tarn
