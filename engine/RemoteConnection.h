// A logged-on connection to a site, whatever protocol it speaks: the one
// interface the folders, the transfers and the sessions use. FTP and FTPS
// connections (CFTPSocket) and SFTP connections (sftp/SftpConnection)
// implement it; everything above the engine's floor sees only this.
//
// Threads: a connection is owned and used by one thread. Other threads may
// only call Cancel, IsBusy, IsConnected and ResolvePath.
//
// Every operation returns a Result: Done, or why not (the server refused,
// the connection was lost, the user cancelled, ...). An operation that
// leaves the connection out of step with the server (a reply that did not
// come, a broken stream) closes it; its owner connects anew.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Result.h"
#include "engine/TransferJob.h"
#include "model/ServerKind.h"

namespace tarn {

class Event;
class IProgress;
class ListingStream;
class LocalFile;

// How a transfer of Retrieve or Store ended.
struct TransferOutcome {
  TransferState state = TransferState::Error;
  // The local file could not be opened: the caller tells the user.
  enum class LocalFileProblem { None, CannotOpenOutput, CannotOpenInput };
  LocalFileProblem localFile = LocalFileProblem::None;
};

// How long a connection waits for the server's answer, from the settings
// ("ConnectTimeout", 1 to 9999 seconds).
unsigned int ConfiguredReplyTimeout();

class RemoteConnection {
 public:
  // A listing larger than this is stopped while it arrives and fails.
  static constexpr uint64_t kMaxListingBytes = uint64_t{512} << 20;

  virtual ~RemoteConnection() = default;

  // Any thread.
  // Makes the operation in progress give up at its next check, and every
  // later one until the next BeginRequest.
  virtual void Cancel() = 0;
  virtual int IsBusy() const = 0;
  virtual bool IsConnected() const = 0;
  // A path typed by the user in the form this server expects.
  virtual std::string ResolvePath(const std::string& typed, const std::string& current) const = 0;

  // Owning thread: the request bookkeeping.
  // Before a request runs: the cancel event and the recorded failure
  // start clear for it.
  virtual void BeginRequest() = 0;
  virtual const Event& CancelEvent() const = 0;
  // Why the last failed operation failed (Done when none did since
  // BeginRequest).
  virtual const Result& Failure() const = 0;
  // Records `why` and closes the connection: it is never used again.
  virtual void CloseOutOfStep(Result why) = 0;
  virtual bool IsOutOfStep() const = 0;
  // The request is to run again on a new connection (an FTP "421").
  virtual bool RerunRequested() const = 0;
  virtual bool TakeRerunFlag() = 0;
  // An FTP site did not open an active-mode data connection: the request
  // may run once more on a passive connection.
  virtual bool TakePassiveRetryFlag() { return false; }
  virtual bool IsPassive() const { return true; }

  // Owning thread: the operations. Paths are absolute, in slash form.
  virtual Result ChangeFolder(const std::string& path) = 0;
  // The folder the connection is in, as the server names it.
  virtual Result CurrentFolder(std::string& path) = 0;
  virtual Result MakeFolder(const std::string& path) = 0;
  virtual Result DeleteFile(const std::string& path) = 0;
  virtual Result DeleteFolder(const std::string& path) = 0;
  virtual Result Rename(const std::string& oldPath, const std::string& newPath) = 0;

  // The layout of the text List writes (the server's system for a LIST
  // listing; Mlsd for fact lines).
  virtual ServerKind ListingKind() = 0;
  // Lists the current folder into `file` (at most maxBytes), feeding the
  // stream every byte as it arrives (Begin at each attempt).
  virtual Result List(LocalFile& file, uint64_t maxBytes, ListingStream* stream) = 0;
  // Fetches a small file (a description file) whole into `file`; in ASCII
  // mode (ascii 1) its CR LF line ends are stored as LF.
  virtual Result RetrieveToFile(LocalFile& file, const std::string& remotePath, int ascii,
                                uint64_t maxBytes = UINT64_MAX) = 0;
  // A download or upload with resume; the stop and cancel events end the
  // data loops; the progress sink (may be null) sees the byte count.
  virtual TransferOutcome Retrieve(const TransferJob& job, Event* stopEvent, Event* cancelEvent,
                                   IProgress* progress) = 0;
  virtual TransferOutcome Store(const TransferJob& job, Event* stopEvent, Event* cancelEvent,
                                IProgress* progress) = 0;

  // Ends the transfer in progress; false, with the connection closed, when
  // the server's answers did not end.
  virtual Result Abort() = 0;
  // A cheap probe of an idle connection, bounded by a short wait; a probe
  // that is not answered closes the connection.
  virtual Result KeepAlive() = 0;
  // Quote sends a raw command: only where the protocol has such a thing.
  virtual bool CanQuote() const { return false; }
  virtual void Quote(const std::string& /*text*/) {}
};

}  // namespace tarn
