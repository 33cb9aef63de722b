#include "engine/DataSockets.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "engine/LogQueue.h"
#include "engine/Progress.h"
#include "engine/StatusTexts.h"
#include "engine/TransferJob.h"
#include "model/ListingStream.h"
#include "platform/MessagePump.h"

namespace tarn {

void CListenSocket::OnAccept(int) {
  if (accepted) return;
  if (!Accept(target_)) {
    // The waiting side goes on and the transfer fails on the unconnected socket.
    accepted = 1;
    return;
  }
  std::string peer;
  uint16_t port = 0;
  if (!serverAddress_.empty() && (!target_.GetPeerName(peer, port) || peer != serverAddress_)) {
    // Only the server may bring the data; anybody else is shut out.
    target_.Close();
    ++refused;
    TheLogQueue().Post("Data connection from " + peer + " refused: not the server's address\r\n");
    return;
  }
  accepted = 1;
}

void ReceivedFileWriter::ConvertLineEnds(size_t chunk) {
  convert_ = true;
  converted_.resize(chunk + 1);
}

bool ReceivedFileWriter::Write(const char* data, size_t length) {
  if (convert_) {
    // A receive larger than the chunk given would not fit the buffer.
    if (length + 1 > converted_.size()) converted_.resize(length + 1);
    length = toLocal_.Convert(data, length, converted_.data());
    data = converted_.data();
  }
  return Put(data, length);
}

bool ReceivedFileWriter::Finish() {
  char held;
  const size_t length = convert_ ? toLocal_.Finish(&held) : 0;
  return Put(&held, length);
}

bool ReceivedFileWriter::Admit(size_t length) {
  if (length > limit_ - std::min(written_, limit_)) {
    overLimit_ = true;
    return false;
  }
  written_ += length;
  return true;
}

bool ReceivedFileWriter::Put(const char* data, size_t length) {
  if (length == 0) return true;
  return Admit(length) && file_.Write(data, length);
}

bool ReceivedFileWriter::WriteFromPipe(KernelPipe& pipe, size_t length) {
  if (length == 0) return true;
  if (!Admit(length)) return false;
  if (spliceRefused_) return CopyFromPipe(pipe, length);
  while (length > 0) {
    const ssize_t n = file_.WriteFromPipe(pipe.ReadEnd(), length);
    if (n > 0) {
      spliced_ = true;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && !spliced_ && IsKernelMoveRefused(errno)) {
      spliceRefused_ = true;
      return CopyFromPipe(pipe, length);
    }
    return false;
  }
  return true;
}

bool ReceivedFileWriter::CopyFromPipe(KernelPipe& pipe, size_t length) {
  bounce_.resize(CTransferSocket::kReceiveChunk);
  while (length > 0) {
    const ssize_t n = pipe.Read(bounce_.data(), std::min(length, bounce_.size()));
    if (n <= 0 || !file_.Write(bounce_.data(), static_cast<size_t>(n))) return false;
    length -= static_cast<size_t>(n);
  }
  return true;
}

CTransferSocket::CTransferSocket(const TransferJob& job, LocalFile& file, Event* stopEvent, Event* cancelEvent,
                                 IProgress* progress, unsigned int idleTimeoutMs)
    : job_(job),
      file_(file),
      stopEvent_(stopEvent),
      cancelEvent_(cancelEvent),
      progress_(progress),
      idleTimeoutMs_(idleTimeoutMs),
      writer_(file) {}

bool CTransferSocket::Stopped() const {
  return (cancelEvent_ && cancelEvent_->IsSet()) || (stopEvent_ && stopEvent_->IsSet()) ||
         (controlCancel_ && controlCancel_->IsSet());
}

void CTransferSocket::OnReceive(int) { wouldBlock = 0; }
void CTransferSocket::OnSend(int) { wouldBlock = 0; }

void CTransferSocket::WaitReady(short events) {
  wouldBlock = 1;
  const uint64_t idle = TickCount() - lastActivity_;
  int bound = static_cast<int>(std::min<uint64_t>(1000, idle < idleTimeoutMs_ ? idleTimeoutMs_ - idle + 1 : 0));
  if (progress_) {
    int tick = progress_->PollTimer();
    if (tick >= 0) bound = std::min(bound, tick);
  }
  WaitFd ready{Handle(), events};
  MessagePump::Current().PumpOnce(bound, {cancelEvent_, stopEvent_, controlCancel_}, {&ready, 1});
}

void CTransferSocket::ReportProgress() {
  if (!progress_) return;
  progress_->Update(bytes);
  progress_->PollTimer();
}

int CTransferSocket::Transfer() {
  int64_t position = file_.Position();
  bytes = position > 0 ? static_cast<uint64_t>(position) : 0;
  lastActivity_ = TickCount();
  int result = job_.IsUpload() ? SendLoop() : ReceiveLoop();
  file_.Close();
  return result;
}

int CTransferSocket::BeforeMove() {
  if (Stopped()) {
    Close();
    return kTransferCancelled;
  }
  if (TickCount() - lastActivity_ > idleTimeoutMs_) {
    TheLogQueue().Post(kDataTimedOutLog);
    timedOut = true;
    Close();
    return kTransferError;
  }
  if (IsConnecting()) {
    WaitReady(POLLOUT);
    return kWaited;
  }
  if (!std::exchange(peerChecked_, true)) {
    // The connect has ended (maybe while the command's reply was read);
    // without a peer it failed (refused, unreachable).
    std::string peer;
    uint16_t port = 0;
    if (!GetPeerName(peer, port)) {
      connectFailed = true;
      Close();
      return kTransferError;
    }
  }
  return kGo;
}

bool CTransferSocket::WaitIfWouldBlock(short events) {
  if (!IsWouldBlock(LastError())) return false;
  WaitReady(events);
  return true;
}

bool CTransferSocket::KernelMayMove() const { return !job_.ascii && !Tls() && file_.IsRegular(); }

int CTransferSocket::EndOfData() {
  // Closing at once lets a server that waits for our close send its final
  // reply without delay.
  Close();
  // The listed size is compared with what came over the wire: a server
  // that sends text with CR LF sends at least the listed size, whatever the
  // conversion leaves on disk.
  if (!writer_.Finish()) {
    NoteWriteFailure();
    return kTransferError;
  }
  return bytes < job_.size ? kTransferError : kTransferComplete;
}

int CTransferSocket::ReceiveLoop() {
  if (IsOpen()) AsyncSelect(kRead);
  buffer_.resize(kReceiveChunk);
  if (job_.ascii) writer_.ConvertLineEnds(kReceiveChunk);
  // The local file's resumed part counts towards the bound.
  const uint64_t bound = job_.ByteBound();
  writer_.SetLimit(bound - std::min(bytes, bound));
  if (const int result = SpliceReceiveLoop(); result != kRefused) return result;
  for (;;) {
    if (int gate = BeforeMove()) {
      if (gate == kWaited) continue;
      return gate;
    }
    ssize_t n = Receive(buffer_.data(), buffer_.size());
    if (n == 0) return EndOfData();
    if (n < 0) {
      if (WaitIfWouldBlock(POLLIN)) continue;
      Close();
      return kTransferError;
    }
    bytes += static_cast<uint64_t>(n);
    lastActivity_ = TickCount();
    ReportProgress();
    // A byte that did not reach the disk makes the download incomplete, and
    // so do bytes past the bound.
    if (!writer_.Write(buffer_.data(), static_cast<size_t>(n))) {
      NoteWriteFailure();
      Close();
      return kTransferError;
    }
  }
}

void CTransferSocket::NoteWriteFailure() {
  tooLarge = writer_.OverLimit();
  if (!tooLarge) writeError = errno != 0 ? errno : EIO;
}

int CTransferSocket::SpliceReceiveLoop() {
  if (!KernelMayMove()) return kRefused;
  // One move takes what the pipe holds, up to a MiB: fewer, larger receives
  // cost the kernel far less per byte than the buffered loop's chunks (the
  // connection acknowledges and wakes the sender less often).
  KernelPipe pipe(kPipeCapacity);
  if (!pipe.IsOpen()) return kRefused;
  for (;;) {
    if (int gate = BeforeMove()) {
      if (gate == kWaited) continue;
      return gate;
    }
    const ssize_t n = ReceiveToPipe(pipe.WriteEnd(), pipe.Capacity());
    if (n == 0) return EndOfData();
    if (n < 0) {
      if (WaitIfWouldBlock(POLLIN)) continue;
      if (!kernelMoved && IsKernelMoveRefused(LastError())) return kRefused;
      Close();
      return kTransferError;
    }
    bytes += static_cast<uint64_t>(n);
    lastActivity_ = TickCount();
    ReportProgress();
    if (!writer_.WriteFromPipe(pipe, static_cast<size_t>(n))) {
      NoteWriteFailure();
      Close();
      return kTransferError;
    }
    // The file takes no spliced bytes (these went through memory): the
    // buffered loop goes on from here.
    if (writer_.SpliceRefused()) return kRefused;
    kernelMoved = true;
  }
}

void CTransferSocket::CloseAfterSending() {
  if (!Tls()) {
    Close();
    return;
  }
  ShutdownTls();
  ShutdownSend();
  lastActivity_ = TickCount();
  char sink[4096];
  while (!Stopped() && TickCount() - lastActivity_ <= idleTimeoutMs_) {
    const ssize_t n = Receive(sink, sizeof sink);
    if (n > 0) continue;
    if (n < 0 && IsWouldBlock(LastError())) {
      WaitReady(POLLIN);
      continue;
    }
    break;
  }
  Close();
}

int CTransferSocket::SendFileLoop() {
  if (!KernelMayMove()) return kRefused;
  int64_t offset = file_.Position();
  if (offset < 0) return kRefused;
  for (;;) {
    if (int gate = BeforeMove()) {
      if (gate == kWaited) continue;
      return gate;
    }
    const ssize_t sent = SendFromFile(file_.Handle(), offset, kSendChunk);
    if (sent == 0) {
      // The local file ended before the expected size: what was sent is not
      // the whole file.
      CloseAfterSending();
      return bytes < job_.size ? kTransferError : kTransferComplete;
    }
    if (sent < 0) {
      if (WaitIfWouldBlock(POLLOUT)) continue;
      if (!kernelMoved && IsKernelMoveRefused(LastError())) return kRefused;
      Close();
      return bytes < job_.size ? kTransferError : kTransferComplete;
    }
    kernelMoved = true;
    bytes += static_cast<uint64_t>(sent);
    lastActivity_ = TickCount();
    ReportProgress();
    if (bytes >= job_.size) {
      CloseAfterSending();
      return kTransferComplete;
    }
  }
}

int CTransferSocket::SendLoop() {
  if (IsOpen()) AsyncSelect(kWrite);
  if (const int result = SendFileLoop(); result != kRefused) return result;
  buffer_.resize(kSendChunk);
  const bool ascii = job_.ascii != 0;
  if (ascii) wire_.resize(2 * kSendChunk);
  for (;;) {
    if (Stopped()) {
      Close();
      return kTransferCancelled;
    }
    ssize_t length = file_.Read(buffer_.data(), buffer_.size());
    if (length <= 0) {
      // The local file ended (or failed) before the expected size: what was
      // sent is not the whole file.
      CloseAfterSending();
      return bytes < job_.size ? kTransferError : kTransferComplete;
    }
    // A binary chunk goes as read; an ASCII one with CR LF line ends, and
    // the count goes on in local bytes.
    const char* chunk = buffer_.data();
    size_t chunkLength = static_cast<size_t>(length);
    if (ascii) {
      chunkLength = toNetwork_.Convert(buffer_.data(), chunkLength, wire_.data());
      chunk = wire_.data();
    }
    for (size_t position = 0; position < chunkLength;) {
      if (int gate = BeforeMove()) {
        if (gate == kWaited) continue;
        return gate;
      }
      ssize_t sent = Send(chunk + position, chunkLength - position);
      if (sent < 0) {
        if (WaitIfWouldBlock(POLLOUT)) continue;
        Close();
        return bytes < job_.size ? kTransferError : kTransferComplete;
      }
      const size_t end = position + static_cast<size_t>(sent);
      bytes += ascii ? toNetwork_.LocalBytesOf(position, end) : static_cast<uint64_t>(sent);
      position = end;
      lastActivity_ = TickCount();
      ReportProgress();
    }
    if (bytes >= job_.size) {
      CloseAfterSending();
      return kTransferComplete;
    }
  }
}

CListingSocket::CListingSocket(LocalFile& file, Event* stopEvent, Event* cancelEvent)
    : stopEvent_(stopEvent), cancelEvent_(cancelEvent), writer_(file) {
  buffer_.resize(kReceiveChunk);
  SetDataStatusText("0");
}

CListingSocket::~CListingSocket() { SetDataStatusText(""); }

void CListingSocket::End() {
  Close();
  active = 0;
}

void CListingSocket::OnClose(int) { active = 0; }

void CListingSocket::OnConnect(int error) {
  if (!error) return;
  connectFailed = true;
  End();
}

void CListingSocket::OnReceive(int) {
  if (!active || inReceive) return;
  inReceive = 1;
  for (;;) {
    if (IsConnecting()) break;
    ssize_t n = Receive(buffer_.data(), buffer_.size());
    if (n == 0) {
      End();
      break;
    }
    if (n < 0) {
      if (!IsWouldBlock(LastError())) End();
      break;
    }
    lastActivity_ = TickCount();
    if (!writer_.Write(buffer_.data(), static_cast<size_t>(n))) {
      (writer_.OverLimit() ? tooLarge : writeFailed) = true;
      End();
      break;
    }
    total += static_cast<uint64_t>(n);
    if (stream_) stream_->Feed(std::string_view(buffer_.data(), static_cast<size_t>(n)));
    SetDataStatusText(std::to_string(total));
    if ((stopEvent_ && stopEvent_->IsSet()) || (cancelEvent_ && cancelEvent_->IsSet())) {
      End();
      break;
    }
  }
  inReceive = 0;
}

void CListingSocket::WaitDone() {
  lastActivity_ = TickCount();
  while (active) {
    OnReceive(0);
    if (!active) break;
    int bound = 1000;
    if (idleTimeoutMs_ != 0) {
      const uint64_t idle = TickCount() - lastActivity_;
      if (idle > idleTimeoutMs_) {
        TheLogQueue().Post(kDataTimedOutLog);
        timedOut = true;
        End();
        break;
      }
      bound = static_cast<int>(std::min<uint64_t>(bound, idleTimeoutMs_ - idle + 1));
    }
    WaitFd ready{Handle(), static_cast<short>(IsConnecting() ? POLLOUT : POLLIN)};
    if (MessagePump::Current().PumpOnce(bound, {stopEvent_, cancelEvent_}, {&ready, 1}) != kWaitTimeout) End();
  }
  // A CR that ended the data was held back by the conversion.
  if (!writeFailed && !tooLarge && !writer_.Finish()) (writer_.OverLimit() ? tooLarge : writeFailed) = true;
}

}  // namespace tarn
