#include "engine/DataSockets.h"

#include <poll.h>

#include <algorithm>
#include <string>

#include "engine/Progress.h"
#include "engine/StatusTexts.h"
#include "engine/TransferJob.h"
#include "platform/MessagePump.h"

namespace tarn {

void CListenSocket::OnAccept(int) {
  if (accepted) return;
  Accept(target_);
  // Also after a failed accept: the waiting side goes on and the transfer
  // fails on the unconnected socket.
  accepted = 1;
}

CTransferSocket::CTransferSocket(const TransferJob& job, LocalFile& file, Event* stopEvent, Event* cancelEvent,
                                 IProgress* progress)
    : job_(job), file_(file), stopEvent_(stopEvent), cancelEvent_(cancelEvent), progress_(progress) {}

bool CTransferSocket::Stopped() const {
  return (cancelEvent_ && cancelEvent_->IsSet()) || (stopEvent_ && stopEvent_->IsSet());
}

void CTransferSocket::OnReceive(int) { wouldBlock = 0; }
void CTransferSocket::OnSend(int) { wouldBlock = 0; }

void CTransferSocket::WaitReady(short events) {
  wouldBlock = 1;
  int bound = 1000;
  if (progress_) {
    int tick = progress_->PollTimer();
    if (tick >= 0) bound = std::min(bound, tick);
  }
  WaitFd ready{Handle(), events};
  MessagePump::Current().PumpOnce(bound, {cancelEvent_, stopEvent_}, {&ready, 1});
}

void CTransferSocket::ReportProgress() {
  if (!progress_) return;
  progress_->Update(bytes);
  progress_->PollTimer();
}

int CTransferSocket::Transfer() {
  int64_t position = file_.Position();
  bytes = position > 0 ? static_cast<uint64_t>(position) : 0;
  int result = job_.IsUpload() ? SendLoop() : ReceiveLoop();
  file_.Close();
  return result;
}

int CTransferSocket::BeforeMove() {
  if (Stopped()) {
    Close();
    return kTransferCancelled;
  }
  if (IsConnecting()) {
    WaitReady(POLLOUT);
    return kWaited;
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
    ReportProgress();
    // A byte that did not reach the disk makes the download incomplete.
    if (!file_.Write(buffer_.data(), static_cast<size_t>(n))) {
      Close();
      return kTransferError;
    }
  }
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
      Close();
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
      ReportProgress();
    }
    if (bytes >= job_.size) {
      Close();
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
  while (active) {
    OnReceive(0);
    if (!active) break;
    WaitFd ready{Handle(), static_cast<short>(IsConnecting() ? POLLOUT : POLLIN)};
    if (MessagePump::Current().PumpOnce(1000, {stopEvent_, cancelEvent_}, {&ready, 1}) != kWaitTimeout) End();
  }
}

}  // namespace tarn
