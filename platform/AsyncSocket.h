// A non-blocking TCP socket whose notifications (connect, receive, send,
// accept, close) are delivered by the owning thread's message pump, never
// from another thread. It follows the select-notification model of the
// desktop socket classes: a receive notification is re-armed by the next
// Receive, a send notification by a send that would block, an accept
// notification by the next Accept; close is delivered once.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/TlsChannel.h"

namespace tarn {

class MessagePump;

// An IPv4 or IPv6 literal (an empty text: IPv4's any address) and a port as
// a socket address; false for anything else. No name is looked up.
bool MakeSocketAddress(const std::string& address, uint16_t port, sockaddr_storage& out, socklen_t& length);

class AsyncSocket {
 public:
  enum Notify : unsigned {
    kRead = 1,
    kWrite = 2,
    kAccept = 8,
    kConnect = 16,
    kClose = 32,
    kAllNotifications = 63,
  };

  AsyncSocket();
  virtual ~AsyncSocket();
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // A stream socket bound to `address` (an IPv4 or IPv6 literal; IPv4's any
  // address when empty) and `port` (0: any), registered with the calling
  // thread's pump.
  bool Create(uint16_t port = 0, unsigned notifications = kAllNotifications,
              const std::string& address = "");
  bool AsyncSelect(unsigned notifications);
  // `address` is an IPv4 or IPv6 literal; no name is looked up here. A
  // socket created unbound takes the address's family. Returns false with
  // LastError() EWOULDBLOCK while the connect is under way; the connect
  // notification tells its end.
  bool Connect(const std::string& address, uint16_t port);
  bool Listen(int backlog = 5);
  // Accepts into `into`, which must not be created yet; it joins this thread.
  bool Accept(AsyncSocket& into);
  // Bytes received, 0 at end of data, -1 on error (LastError(); EWOULDBLOCK
  // when nothing is there yet).
  ssize_t Receive(void* buffer, size_t length);
  // Bytes sent, -1 on error. flags may be MSG_OOB.
  ssize_t Send(const void* buffer, size_t length, int flags = 0);
  // Receive and Send without the copy through user memory, for a plain
  // connection (over TLS both fail with EOPNOTSUPP). ReceiveToPipe splices
  // up to `length` received bytes into the pipe `pipeFd`, which must have
  // room for them; SendFromFile sends up to `count` bytes of the file
  // `fileFd` from `offset` (sendfile) and advances `offset`. Both never
  // wait and return like Receive and Send.
  ssize_t ReceiveToPipe(int pipeFd, size_t length);
  ssize_t SendFromFile(int fileFd, int64_t& offset, size_t count);
  bool GetSockName(std::string& address, uint16_t& port) const;
  bool GetPeerName(std::string& address, uint16_t& port) const;
  bool ShutdownSend();
  // Sends TLS's close alert first when the connection is encrypted.
  void Close();

  // Puts TLS on this connected (or connecting) socket: from now on Receive
  // and Send move plain text through it. `host` is the name the
  // certificate must show; `resume` (may be null) the connection whose TLS
  // session this one offers to resume. TlsStep runs the handshake a step
  // at a time; Tls() is null until StartTls.
  bool StartTls(const std::string& host, const TlsSession& resume);
  TlsChannel::Step TlsStep();
  // Sends TLS's close alert and keeps the connection open to read the
  // peer's last records.
  void ShutdownTls() {
    if (tls_) tls_->Shutdown();
  }
  const TlsChannel* Tls() const { return tls_.get(); }
  // The TLS session a later connection may resume: this one's, or, once
  // closed, the one it had at its close.
  TlsSession ResumableTlsSession() const { return tls_ ? tls_->Session() : closedSession_; }
  // Received bytes wait to be read although the socket shows none (they
  // sit decrypted inside the TLS channel).
  bool HasBufferedInput() const { return tls_ && tls_->HasBufferedInput(); }

  int Handle() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // A connect is under way and has not ended yet.
  bool IsConnecting() const { return state_ == State::Connecting; }
  int LastError() const { return lastError_; }
  unsigned Selected() const { return selected_; }
  static bool IsWouldBlock(int error);

 protected:
  virtual void OnReceive(int /*error*/) {}
  virtual void OnSend(int /*error*/) {}
  virtual void OnAccept(int /*error*/) {}
  virtual void OnConnect(int /*error*/) {}
  virtual void OnClose(int /*error*/) {}

 private:
  friend class MessagePump;
  enum class State { Closed, Created, Connecting, Connected, Listening };

  bool Fail();
  // The poll events this socket waits for now; 0 when none.
  short PollEvents() const;
  // Delivers the notifications that poll's `revents` make due.
  void Deliver(short revents);
  void QueueNotification(unsigned which, int error);
  // The result of a receive: the error kept on failure, the close notified
  // at the end of the stream.
  ssize_t Received(ssize_t n);
  void Adopt(int fd, State state);

  int fd_ = -1;
  State state_ = State::Closed;
  int family_ = 0;
  bool boundToAny_ = false;  // created without address and port
  unsigned selected_ = 0;
  bool readArmed_ = true;
  bool writeArmed_ = true;
  bool acceptArmed_ = true;
  bool closeDelivered_ = false;
  bool closeAfterData_ = false;  // the peer closed; close follows the last Receive
  int lastError_ = 0;
  MessagePump* pump_ = nullptr;
  uint64_t pumpId_ = 0;
  std::unique_ptr<TlsChannel> tls_;
  TlsSession closedSession_;
};

}  // namespace tarn
