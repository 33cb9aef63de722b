#include "engine/DataSockets.h"

#include <poll.h>

#include <algorithm>
#include <string>
#include <utility>

#include "engine/LogQueue.h"
#include "engine/Progress.h"
#include "engine/StatusTexts.h"
#include "engine/TransferJob.h"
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

CTransferSocket::CTransferSocket(const TransferJob& job, LocalFile& file, Event* stopEvent, Event* cancelEvent,
                                 IProgress* progress, unsigned int idleTimeoutMs)
    : job_(job),
      file_(file),
      stopEvent_(stopEvent),
      cancelEvent_(cancelEvent),
      progress_(progress),
      idleTimeoutMs_(idleTimeoutMs) {}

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

int CTransferSocket::ReceiveLoop() {
  if (IsOpen()) AsyncSelect(kRead);
  buffer_.resize(kReceiveChunk);
  for (;;) {
    if (int gate = BeforeMove()) {
      if (gate == kWaited) continue;
      return gate;
    }
    ssize_t n = Receive(buffer_.data(), buffer_.size());
    if (n == 0) {
      // Closing at once lets a server that waits for our close send its
      // final reply without delay.
      Close();
      return bytes < job_.size ? kTransferError : kTransferComplete;
    }
    if (n < 0) {
      if (WaitIfWouldBlock(POLLIN)) continue;
      Close();
      return kTransferError;
    }
    bytes += static_cast<uint64_t>(n);
    lastActivity_ = TickCount();
    ReportProgress();
    // A byte that did not reach the disk makes the download incomplete.
    if (!file_.Write(buffer_.data(), static_cast<size_t>(n))) {
      Close();
      return kTransferError;
    }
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

int CTransferSocket::SendLoop() {
  if (IsOpen()) AsyncSelect(kWrite);
  buffer_.resize(kSendChunk);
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
    for (size_t position = 0; position < static_cast<size_t>(length);) {
      if (int gate = BeforeMove()) {
        if (gate == kWaited) continue;
        return gate;
      }
      ssize_t sent = Send(buffer_.data() + position, static_cast<size_t>(length) - position);
      if (sent < 0) {
        if (WaitIfWouldBlock(POLLOUT)) continue;
        Close();
        return bytes < job_.size ? kTransferError : kTransferComplete;
      }
      position += static_cast<size_t>(sent);
      bytes += static_cast<uint64_t>(sent);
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
    : file_(file), stopEvent_(stopEvent), cancelEvent_(cancelEvent) {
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
    if (static_cast<uint64_t>(n) > maxBytes_ - std::min(total, maxBytes_)) {
      tooLarge = true;
      End();
      break;
    }
    total += static_cast<uint64_t>(n);
    SetDataStatusText(std::to_string(total));
    if (!file_.Write(buffer_.data(), static_cast<size_t>(n))) {
      writeFailed = true;
      End();
      break;
    }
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
}

}  // namespace tarn
