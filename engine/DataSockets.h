// The sockets of a data connection: the listening socket of active mode,
// the data connection of a file transfer, and that of a listing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/AsyncSocket.h"
#include "platform/Event.h"
#include "platform/KernelPipe.h"
#include "platform/LocalFile.h"
#include "engine/LineEnds.h"
#include "engine/TransferJob.h"

namespace tarn {

class IProgress;
class ListingStream;

// Listens for the server's data connection (active mode) and accepts
// exactly one into the target socket: one from the server's own address.
// A connection from anywhere else is closed and listening goes on.
class CListenSocket : public AsyncSocket {
 public:
  // serverAddress: the control connection's peer; empty accepts any.
  CListenSocket(AsyncSocket& target, std::string serverAddress = {})
      : target_(target), serverAddress_(std::move(serverAddress)) {}
  int accepted = 0;
  // Connections refused because they came from another address.
  int refused = 0;

 protected:
  void OnAccept(int error) override;

 private:
  AsyncSocket& target_;
  std::string serverAddress_;
};

// Writes what a data connection receives to a local file; for text in
// ASCII mode it turns the wire's CR LF line ends into LF on the way.
class ReceivedFileWriter {
 public:
  explicit ReceivedFileWriter(LocalFile& file) : file_(file) {}
  // From now on converts the line ends of receives of up to `chunk` bytes.
  void ConvertLineEnds(size_t chunk);
  // At most `maxBytes` reach the file (counted in the local form, after any
  // conversion); a write that would pass them writes nothing and fails.
  void SetLimit(uint64_t maxBytes) { limit_ = maxBytes; }
  // False when the file refused a byte, or the limit was reached.
  bool Write(const char* data, size_t length);
  // The same for `length` bytes waiting in `pipe`, moved to the file inside
  // the kernel (never for a conversion). When the file refuses that kind of
  // move before its first byte came so, these bytes are copied through
  // memory instead and SpliceRefused() tells the caller to go on that way.
  bool WriteFromPipe(KernelPipe& pipe, size_t length);
  bool SpliceRefused() const { return spliceRefused_; }
  // The data has ended: writes what the conversion still holds back.
  bool Finish();
  // A write failed because the data went past the limit.
  bool OverLimit() const { return overLimit_; }

 private:
  bool Put(const char* data, size_t length);
  // Counts `length` more bytes towards the limit; false when they pass it.
  bool Admit(size_t length);
  bool CopyFromPipe(KernelPipe& pipe, size_t length);

  LocalFile& file_;
  uint64_t limit_ = UINT64_MAX;
  uint64_t written_ = 0;
  bool overLimit_ = false;
  bool convert_ = false;
  std::vector<char> converted_;
  NetworkToLocal toLocal_;
  bool spliced_ = false;
  bool spliceRefused_ = false;
  std::vector<char> bounce_;
};

// Logged when a data connection stays silent longer than its time-out.
inline constexpr const char* kDataTimedOutLog = "Data connection timed out\r\n";

// Transfer results, stored as the item's state.
inline constexpr int kTransferComplete = 2;
inline constexpr int kTransferError = 3;
inline constexpr int kTransferCancelled = 4;

// The data connection of a file transfer: moves the bytes between the
// network and the local file, counts them and feeds the progress display.
// An ASCII job (job.ascii 1) converts the line ends on the way: CR LF on the
// wire, LF on disk. A binary job moves the bytes as they are, and over a
// plain connection to or from a regular file it has the kernel move them
// (a download by splice through a pipe, an upload by sendfile) without a
// copy through our memory; where the kernel refuses that before the first
// byte, the bytes go through the buffer as for any other job.
class CTransferSocket : public AsyncSocket {
 public:
  // Bytes asked of one receive, and read from the file for one send.
  static constexpr size_t kReceiveChunk = 64 * 1024;
  static constexpr size_t kSendChunk = 64 * 1024;
  // The most one spliced receive of a download takes (its pipe's size).
  static constexpr size_t kPipeCapacity = 1024 * 1024;

  // A data connection that moves nothing (nor finishes connecting) for
  // idleTimeoutMs ends the transfer with an error.
  CTransferSocket(const TransferJob& job, LocalFile& file, Event* stopEvent, Event* cancelEvent,
                  IProgress* progress, unsigned int idleTimeoutMs);

  // Runs the receive loop (download) or the send loop (upload), closes the
  // local file and returns kTransferComplete, kTransferError or
  // kTransferCancelled.
  int Transfer();
  // A second cancel event the loops watch: the control connection's, which
  // the session's Cancel command sets (not owned, may be null).
  void AlsoWatch(Event* cancelEvent) { controlCancel_ = cancelEvent; }

  // A download counts the bytes received (those on the wire, of which an
  // ASCII download may write fewer), an upload the bytes read from the local
  // file; both start at the local file's position.
  uint64_t bytes = 0;
  int wouldBlock = 0;
  // Why a transfer ended in error: the connection stayed silent too long,
  // (passive mode) it could not be opened, or a download brought more than
  // its job's byte bound (TransferJob::ByteBound).
  bool timedOut = false;
  bool connectFailed = false;
  bool tooLarge = false;
  // A download's bytes could not be written to the local file (a full disk,
  // say): the system's error number.
  int writeError = 0;
  // The kernel moved the bytes (splice or sendfile), at least the first.
  bool kernelMoved = false;

 protected:
  void OnReceive(int error) override;
  void OnSend(int error) override;

 private:
  int ReceiveLoop();
  int SendLoop();
  // The loops that have the kernel move the bytes. kRefused when the job,
  // the connection or the file does not allow it, or the kernel refused it
  // before a byte moved: the buffered loop then does the whole transfer.
  static constexpr int kRefused = -2;
  int SpliceReceiveLoop();
  int SendFileLoop();
  bool KernelMayMove() const;

  // The download's data has ended (the server closed the connection).
  int EndOfData();
  // The writer refused bytes: past the bound (tooLarge) or the disk's
  // refusal (writeError), read from errno at once.
  void NoteWriteFailure();
  // Before each receive or send: kTransferCancelled (socket closed) on a
  // stop or cancel, kWaited after waiting for a connect still under way,
  // kGo to go on.
  static constexpr int kGo = 0;
  static constexpr int kWaited = -1;
  int BeforeMove();
  // After a failed receive or send: waits for the socket and returns true
  // when the call would only have blocked.
  bool WaitIfWouldBlock(short events);
  bool Stopped() const;
  // Ends an upload's connection. Over TLS the server may have sent records
  // that were never read (session tickets); closing with them unread resets
  // the connection and the end of the file is lost on the way. So the
  // sending side is closed first and the rest read until the server closes.
  void CloseAfterSending();
  // Waits for the socket (or a stop, a cancel, the progress timer) at most
  // a second, delivering notifications meanwhile.
  void WaitReady(short events);
  void ReportProgress();

  const TransferJob& job_;
  LocalFile& file_;
  Event* stopEvent_;
  Event* cancelEvent_;
  Event* controlCancel_ = nullptr;
  bool peerChecked_ = false;
  IProgress* progress_;
  unsigned int idleTimeoutMs_;
  uint64_t lastActivity_ = 0;
  std::vector<char> buffer_;
  ReceivedFileWriter writer_;
  // An ASCII upload's chunk as it goes on the wire.
  std::vector<char> wire_;
  LocalToNetwork toNetwork_;
};

// The data connection of a listing or of a retrieval into an open file:
// appends everything received to the file and shows the running byte count
// in the status bar.
class CListingSocket : public AsyncSocket {
 public:
  static constexpr size_t kReceiveChunk = 16 * 1024;

  CListingSocket(LocalFile& file, Event* stopEvent, Event* cancelEvent);
  ~CListingSocket() override;

  // More than maxBytes reaching the file ends the reception (a listing that
  // never ends; counted after the line-end conversion of a text retrieval);
  // a connection silent for idleTimeoutMs ends it too. Both unbounded until
  // set.
  void SetLimits(uint64_t maxBytes, unsigned int idleTimeoutMs) {
    writer_.SetLimit(maxBytes);
    idleTimeoutMs_ = idleTimeoutMs;
  }

  // A retrieval of a text file in ASCII mode stores its lines with LF
  // alone; a listing keeps the bytes as they came.
  void ConvertLineEnds() { writer_.ConvertLineEnds(kReceiveChunk); }

  // A listing's parser: fed each piece as it reaches the file.
  void SetStream(ListingStream* stream) { stream_ = stream; }

  // Returns when the data connection has ended.
  void WaitDone();

  int active = 1;
  int inReceive = 0;
  uint64_t total = 0;
  // The local file refused a write: the listing is incomplete.
  bool writeFailed = false;
  // The data passed maxBytes, or stayed silent too long: incomplete too.
  bool tooLarge = false;
  bool timedOut = false;
  // Passive mode: the connection to the server's data port failed.
  bool connectFailed = false;

 protected:
  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  void End();

  Event* stopEvent_;
  Event* cancelEvent_;
  unsigned int idleTimeoutMs_ = 0;  // 0: none
  uint64_t lastActivity_ = 0;
  std::vector<char> buffer_;
  ReceivedFileWriter writer_;
  ListingStream* stream_ = nullptr;
};

}  // namespace tarn
