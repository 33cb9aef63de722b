// Moving data over a data connection: listings, retrievals into an open
// file, and downloads and uploads described by transfer items.
#include <fcntl.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "engine/DataSockets.h"
#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "model/ServerKind.h"
#include "engine/Progress.h"

namespace tarn {
namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  int length = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

void LogComplete(const std::string& name, uint64_t bytes, uint64_t elapsedMs) {
  double seconds = static_cast<double>(elapsedMs) / 1000.0;
  // A transfer too quick to measure counts as one millisecond for its rate.
  double rateSeconds = elapsedMs == 0 ? 0.001 : seconds;
  TheLogQueue().Post(Format("%s transfer complete.  Received %" PRIu64 " bytes in %.2f seconds (%.0f bytes/sec).",
                            name.c_str(), bytes, seconds, static_cast<double>(bytes) / rateSeconds));
}

void LogIncomplete(const std::string& name) {
  TheLogQueue().Post(Format("%s transfer incomplete", name.c_str()));
}

}  // namespace

int CFTPSocket::ListToFile(LocalFile& file, uint64_t maxBytes) {
  BusyScope busy(*this);
  lastListingMlsd_ = false;
  if (!SetAscii()) return 0;
  if (features_.mlsd && !mlsdRefused_) {
    if (ReceiveIntoFile(file, "MLSD\r\n", maxBytes)) {
      lastListingMlsd_ = true;
      return 1;
    }
    // Refused before any data: the folder is listed the old way. A server
    // that does not know the command is not asked again.
    if (refusedCode_ == 0 || refusedCode_ == 421 || !connected_) return 0;
    if (refusedCode_ == 500 || refusedCode_ == 502 || refusedCode_ == 504) mlsdRefused_ = true;
  }
  if (!file.Write(systLine_.data(), systLine_.size())) return 0;
  return ReceiveIntoFile(file, "LIST\r\n", maxBytes);
}

int CFTPSocket::RetrieveToFile(LocalFile& file, const std::string& remotePath, int ascii, uint64_t maxBytes) {
  BusyScope busy(*this);
  if (!(ascii ? SetAscii() : SetBinary())) return 0;
  return ReceiveIntoFile(file, "RETR " + (IsVms() ? ToVmsPath(remotePath) : remotePath) + "\r\n", maxBytes,
                         ascii != 0);
}

int CFTPSocket::ReceiveIntoFile(LocalFile& file, const std::string& command, uint64_t maxBytes, bool text) {
  CListingSocket listing(file, stopEvent_, &cancelEvent_);
  listing.SetLimits(maxBytes, replyTimeout_);
  if (text) listing.ConvertLineEnds();
  if (!OpenDataConnection(listing, command, "150", "125")) return 0;
  listing.WaitDone();
  KeepDataSession(listing);
  if (CancelRequested() || listing.timedOut || listing.connectFailed) {
    EndBrokenTransfer(CancelRequested() ? kTransferCancelled : kTransferError, listing.timedOut,
                      listing.connectFailed, false);
    return 0;
  }
  if (listing.tooLarge) {
    // Stopped on our side: the abort reads the server's answers to the
    // broken transfer, so the next command finds the connection in step.
    const std::string stopped = Format("Data larger than %" PRIu64 " bytes: stopped", maxBytes);
    TheLogQueue().Post(stopped + "\r\n");
    NoteFailure(Result::Failure(Result::Kind::Refused, stopped));
    Abort();
    return 0;
  }
  Reply reply = ReadReply(1);
  if (!reply.Is("226")) {
    NoteRefusal(reply);
    return 0;
  }
  if (listing.writeFailed) NoteFailure(Result::Failure(Result::Kind::LocalFile, "Writing the local file failed"));
  return listing.writeFailed ? 0 : 1;
}

void CFTPSocket::EndBrokenTransfer(int result, bool timedOut, bool connectFailed, bool abort) {
  if (result == kTransferCancelled) {
    CloseOutOfStep(Result::Failure(Result::Kind::Cancelled));
  } else if (timedOut) {
    CloseOutOfStep(Result::Failure(Result::Kind::TimedOut, "Data connection timed out"));
  } else if (connectFailed) {
    // The server still waits for the data connection it offered.
    TheLogQueue().Post(std::string(kDataConnectFailed) + "\r\n");
    CloseOutOfStep(Result::Failure(Result::Kind::ConnectionLost, kDataConnectFailed));
  } else {
    NoteFailure(Result::Failure(Result::Kind::ConnectionLost, "The data connection ended before the transfer did"));
    if (abort)
      Abort();
    else
      (void)ReadReply(1);  // the server's answer to the broken transfer
  }
}

TransferState CFTPSocket::AcceptFinalReply(const std::string& name, uint64_t bytes, uint64_t start) {
  uint64_t elapsed = TickCount() - start;
  Reply reply = ReadReply(1);
  if (!reply.Is("226")) {
    NoteRefusal(reply);
    LogIncomplete(name);
    // A cancel before the final reply came: the transfer was cancelled,
    // whatever arrived.
    return reply.outcome == Reply::Outcome::Cancelled ? TransferState::Cancelled : TransferState::Error;
  }
  LogComplete(name, bytes, elapsed);
  return TransferState::Complete;
}

TransferOutcome CFTPSocket::Retrieve(const TransferJob& job, Event* stop, Event* cancel, IProgress* progress) {
  LocalFile file;
  auto outcome = [](TransferState state) { return TransferOutcome{state}; };
  if (!(job.ascii ? SetAscii() : SetBinary())) return outcome(TransferState::Error);
  std::string remote = serverKind_ == static_cast<int>(ServerKind::VmsMultiNet) ? ToVmsPath(job.source) : job.source;

  CTransferSocket data(job, file, stop, cancel, progress, replyTimeout_);
  CListenSocket listener(data, ServerAddress());
  if (!PrepareDataConnection(data, listener)) return outcome(TransferState::Error);

  bool resume = false;
  int64_t existing = LocalFileSize(job.destination);
  if (job.ascii && existing >= 0) {
    // The local file holds LF where the server counts CR LF (or whatever its
    // own form is), so no offset of the one is known in the other: the file
    // is received again from its start, and nothing is resumed.
    if (existing > 0)
      TheLogQueue().Post(
          Format("%s: ASCII transfers cannot resume; starting again from the beginning\r\n", job.name.c_str()));
    existing = -1;
  }
  // A binary download's listed size is the file's size: a local file
  // already larger than that is not part of it and is replaced, never
  // resumed.
  const bool sizeKnown = job.size > 0 && !job.ascii;
  if (sizeKnown && existing > 0 && static_cast<uint64_t>(existing) > job.size) existing = -1;
  if (existing >= 0) {
    if (!SendLine(Format("REST %" PRId64 "\r\n", existing))) return outcome(TransferState::Error);
    resume = ReadReply(1).Is("350");
  }
  if (!file.Open(job.destination, resume ? LocalFile::Mode::OpenExisting : LocalFile::Mode::CreateOrTruncate))
    return TransferOutcome{TransferState::Error, TransferOutcome::LocalFileProblem::CannotOpenOutput};
  if (resume) {
    int64_t end = file.SeekToEnd();
    if (progress) progress->Resumed(end > 0 ? static_cast<uint64_t>(end) : 0);
  }

  switch (StartDataTransfer(data, listener, "RETR " + remote + "\r\n", "150", "125")) {
    case DataStart::Failed: return outcome(TransferState::Error);
    case DataStart::Cancelled: return outcome(TransferState::Cancelled);
    case DataStart::Ready: break;
  }

  uint64_t start = TickCount();
  data.AlsoWatch(&cancelEvent_);
  int result = data.Transfer();
  KeepDataSession(data);
  if (result != kTransferComplete) {
    LogIncomplete(job.name);
    EndBrokenTransfer(result, data.timedOut, data.connectFailed, true);
    return outcome(static_cast<TransferState>(result));
  }
  if (resume && sizeKnown && data.bytes != job.size) {
    // The server took the REST but did not send from that offset: the
    // pieces do not make the file.
    (void)ReadReply(1);
    LogIncomplete(job.name);
    return outcome(TransferState::Error);
  }
  TransferState state = AcceptFinalReply(job.name, data.bytes, start);
  if (state == TransferState::Complete && job.remoteTime) {
    timespec times[2] = {*job.remoteTime, *job.remoteTime};
    utimensat(AT_FDCWD, job.destination.c_str(), times, 0);
  }
  return outcome(state);
}

TransferOutcome CFTPSocket::Store(const TransferJob& job, Event* stop, Event* cancel, IProgress* progress) {
  auto outcome = [](TransferState state) { return TransferOutcome{state}; };
  const std::string& destination = job.destination;
  size_t slash = destination.rfind('/');
  if (!ChangeFolder(slash == std::string::npos ? std::string() : destination.substr(0, slash + 1)))
    return outcome(TransferState::Error);

  LocalFile file;
  if (!file.Open(job.source, LocalFile::Mode::Read))
    return TransferOutcome{TransferState::Error, TransferOutcome::LocalFileProblem::CannotOpenInput};
  // The name on the server is the destination's last part; it may differ
  // from the local file's (the case conversion of short names).
  std::string remoteName = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (!(job.ascii ? SetAscii() : SetBinary())) return outcome(TransferState::Error);
  if (serverKind_ == static_cast<int>(ServerKind::VmsMultiNet)) remoteName = ToVmsPath(remoteName);

  CTransferSocket data(job, file, stop, cancel, progress, replyTimeout_);
  if (!OpenDataConnection(data, "STOR " + remoteName + "\r\n", "150", "125")) return outcome(TransferState::Error);

  uint64_t start = TickCount();
  data.AlsoWatch(&cancelEvent_);
  int result = data.Transfer();
  KeepDataSession(data);
  if (result != kTransferComplete) {
    LogIncomplete(job.name);
    EndBrokenTransfer(result, data.timedOut, data.connectFailed, false);
    return outcome(static_cast<TransferState>(result));
  }
  return outcome(AcceptFinalReply(job.name, data.bytes, start));
}

}  // namespace tarn
