// Moving data over a data connection: listings, retrievals into an open
// file, and downloads and uploads described by transfer items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "engine/DataSockets.h"
#include "engine/DownloadTarget.h"
#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "engine/TransferLog.h"
#include "model/ListingStream.h"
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


}  // namespace

Result CFTPSocket::ListToFile(LocalFile& file, uint64_t maxBytes, ListingStream* stream) {
  BusyScope busy(*this);
  lastListingMlsd_ = false;
  if (!SetAscii()) return Outcome(false);
  if (features_.mlsd && !mlsdRefused_) {
    if (stream) stream->Begin(true);
    if (ReceiveIntoFile(file, "MLSD\r\n", maxBytes, false, stream)) {
      lastListingMlsd_ = true;
      return Result::Success();
    }
    // Refused before any data: the folder is listed the old way. A server
    // that does not know the command is not asked again.
    if (refusedCode_ == 0 || refusedCode_ == 421 || !connected_) return Outcome(false);
    if (refusedCode_ == 500 || refusedCode_ == 502 || refusedCode_ == 504) mlsdRefused_ = true;
  }
  if (!file.Write(systLine_.data(), systLine_.size())) return Outcome(false);
  if (stream) {
    stream->Begin(false);
    stream->Feed(systLine_);
  }
  return ReceiveIntoFile(file, "LIST\r\n", maxBytes, false, stream);
}

Result CFTPSocket::RetrieveToFile(LocalFile& file, const std::string& remotePath, int ascii,
                                  uint64_t maxBytes) {
  BusyScope busy(*this);
  if (!(ascii ? SetAscii() : SetBinary())) return Outcome(false);
  return ReceiveIntoFile(file, "RETR " + (IsVms() ? ToVmsPath(remotePath) : remotePath) + "\r\n", maxBytes,
                         ascii != 0);
}

Result CFTPSocket::ReceiveIntoFile(LocalFile& file, const std::string& command, uint64_t maxBytes, bool text,
                                   ListingStream* stream) {
  CListingSocket listing(file, stopEvent_, &cancelEvent_);
  listing.SetLimits(maxBytes, replyTimeout_);
  if (text) listing.ConvertLineEnds();
  listing.SetStream(stream);
  if (!OpenDataConnection(listing, command, "150", "125")) return Outcome(false);
  listing.WaitDone();
  KeepDataSession(listing);
  if (CancelRequested() || listing.timedOut || listing.connectFailed) {
    EndBrokenTransfer(CancelRequested() ? kTransferCancelled : kTransferError, listing.timedOut,
                      listing.connectFailed, false);
    return Outcome(false);
  }
  if (listing.tooLarge) {
    // Stopped on our side: the abort reads the server's answers to the
    // broken transfer, so the next command finds the connection in step.
    const std::string stopped = Format("Data larger than %" PRIu64 " bytes: stopped", maxBytes);
    TheLogQueue().Post(stopped + "\r\n");
    NoteFailure(Result::Failure(Result::Kind::Refused, stopped));
    Abort();
    return Outcome(false);
  }
  Reply reply = ReadReply(1);
  if (!reply.Is("226")) {
    NoteRefusal(reply);
    return Outcome(false);
  }
  if (listing.writeFailed) NoteFailure(Result::Failure(Result::Kind::LocalFile, "Writing the local file failed"));
  return Outcome(!listing.writeFailed);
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
    LogTransferIncomplete(name);
    // A cancel before the final reply came: the transfer was cancelled,
    // whatever arrived.
    return reply.outcome == Reply::Outcome::Cancelled ? TransferState::Cancelled : TransferState::Error;
  }
  LogTransferComplete(name, bytes, elapsed);
  return TransferState::Complete;
}

TransferOutcome CFTPSocket::Retrieve(const TransferJob& job, Event* stop, Event* cancel, IProgress* progress) {
  lastTransferKernelMoved_ = false;
  auto outcome = [](TransferState state) { return TransferOutcome{state}; };
  const TransferOutcome cannotOpen{TransferState::Error, TransferOutcome::LocalFileProblem::CannotOpenOutput};
  std::string remote = serverKind_ == static_cast<int>(ServerKind::VmsMultiNet) ? ToVmsPath(job.source) : job.source;
  const std::string command = "RETR " + remote + "\r\n";
  // A name that cannot be sent: nothing is asked of the server and no local
  // file is made.
  if (!IsSafeCommandLine(command)) {
    TheLogQueue().Post(kUnsafeCommandLog);
    NoteFailure(Result::Failure(Result::Kind::Refused, "A name or argument holds a line break or a NUL byte"));
    return outcome(TransferState::Error);
  }

  // The local side is settled before the server is asked for anything: an
  // existing file is opened (and locked) without being changed, so one that
  // cannot be written fails here; a missing one is made only when the data
  // comes, in a folder we can write. Nothing is created or changed for a
  // transfer that does not start.
  DownloadTarget target(job);
  if (!target.Settle()) return cannotOpen;
  LocalFile& file = target.File();

  if (!(job.ascii ? SetAscii() : SetBinary())) return outcome(TransferState::Error);

  CTransferSocket data(job, file, stop, cancel, progress, replyTimeout_);
  CListenSocket listener(data, ServerAddress());
  if (!PrepareDataConnection(data, listener)) return outcome(TransferState::Error);

  bool resume = false;
  if (job.ascii && file.IsOpen() && file.Position() > 0 && !job.replace) {
    // The local file holds LF where the server counts CR LF (or whatever its
    // own form is), so no offset of the one is known in the other: the file
    // is received again from its start, and nothing is resumed.
    TheLogQueue().Post(
        Format("%s: ASCII transfers cannot resume; starting again from the beginning\r\n", job.name.c_str()));
  }
  const bool sizeKnown = job.size > 0 && !job.ascii;
  if (const std::optional<uint64_t> offset = target.ResumeOffset()) {
    if (!SendLine(Format("REST %" PRIu64 "\r\n", *offset))) return outcome(TransferState::Error);
    resume = ReadReply(1).Is("350");
  }

  switch (StartDataTransfer(data, listener, command, "150", "125")) {
    case DataStart::Failed: return outcome(TransferState::Error);
    case DataStart::Cancelled: return outcome(TransferState::Cancelled);
    case DataStart::Ready: break;
  }

  // The transfer has started: only now is a local file made. A file that is
  // there and not resumed stays as it is, held, until its replacement beside
  // it is complete.
  if (!target.Open(resume)) {
    // The server is sending: the data connection goes and the abort brings
    // the control connection back in step.
    data.Close();
    NoteFailure(Result::Failure(Result::Kind::LocalFile, "Unable to open output file: " + job.destination));
    Abort();
    return cannotOpen;
  }
  auto dropWritten = [&](bool writeFailed) { target.Drop(writeFailed); };
  if (resume && progress) progress->Resumed(static_cast<uint64_t>(std::max<int64_t>(file.Position(), 0)));

  uint64_t start = TickCount();
  data.AlsoWatch(&cancelEvent_);
  int result = data.Transfer();
  KeepDataSession(data);
  lastTransferKernelMoved_ = data.kernelMoved;
  if (result != kTransferComplete && data.writeError != 0) {
    // The disk refused the bytes: the system's reason, not a lost
    // connection; the abort brings the control connection back in step.
    const std::string reason = SystemErrorText(data.writeError) + ": " + job.destination;
    TheLogQueue().Post(job.name + ": " + reason + "\r\n");
    LogTransferIncomplete(job.name);
    NoteFailure(Result::Failure(Result::Kind::LocalFile, reason));
    Abort();
    dropWritten(true);
    return outcome(TransferState::Error);
  }
  if (result != kTransferComplete && data.tooLarge) {
    // More than the listing said (and than a file growing meanwhile would
    // explain): stopped on our side, and the abort reads the server's
    // answers to the broken transfer.
    const std::string stopped =
        Format("%s: the server sent more than the %" PRIu64 " bytes listed: stopped at %" PRIu64 " bytes",
               job.name.c_str(), job.size, job.ByteBound());
    TheLogQueue().Post(stopped + "\r\n");
    LogTransferIncomplete(job.name);
    NoteFailure(Result::Failure(Result::Kind::Refused, stopped));
    Abort();
    dropWritten(false);
    return outcome(TransferState::Error);
  }
  if (result != kTransferComplete) {
    LogTransferIncomplete(job.name);
    EndBrokenTransfer(result, data.timedOut, data.connectFailed, true);
    dropWritten(false);
    return outcome(static_cast<TransferState>(result));
  }
  if (resume && sizeKnown && data.bytes != job.size) {
    // The server took the REST but did not send from that offset: the
    // pieces do not make the file.
    (void)ReadReply(1);
    LogTransferIncomplete(job.name);
    return outcome(TransferState::Error);
  }
  TransferState state = AcceptFinalReply(job.name, data.bytes, start);
  if (state != TransferState::Complete) {
    dropWritten(false);
    return outcome(state);
  }
  if (Result finished = target.Finish(); !finished) {
    NoteFailure(std::move(finished));
    return outcome(TransferState::Error);
  }
  return outcome(state);
}

TransferOutcome CFTPSocket::Store(const TransferJob& job, Event* stop, Event* cancel, IProgress* progress) {
  lastTransferKernelMoved_ = false;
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
  lastTransferKernelMoved_ = data.kernelMoved;
  if (result != kTransferComplete) {
    LogTransferIncomplete(job.name);
    EndBrokenTransfer(result, data.timedOut, data.connectFailed, false);
    return outcome(static_cast<TransferState>(result));
  }
  return outcome(AcceptFinalReply(job.name, data.bytes, start));
}

}  // namespace tarn
