/*
 * Wraps a non-blocking TCP descriptor in the notification model described in the header.
 * PollEvents and Deliver, reachable by the friend MessagePump, turn poll readiness into the
 * virtual On* handlers, while the arm flags let each kind fire once until Receive, a would-block
 * send or Accept re-arms it. Connect and close notifications that arise inside a call are posted
 * through the pump with QueueNotification and found again by registration id. When StartTls has
 * run, reads and writes go through the TlsChannel instead of the descriptor, and Close keeps its
 * session for resumption.
 */
#include "platform/AsyncSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/MessagePump.h"

namespace tarn {
namespace {

// Writes the numeric text and the host-order port of an IPv4 or IPv6 address. Any other family, or
// an inet_ntop failure, returns false, and the outputs are written only on success.
bool SplitAddress(const sockaddr_storage& in, std::string& address, uint16_t& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (in.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(in);
    if (!inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) return false;
    port = ntohs(v4.sin_port);
  } else if (in.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(in);
    if (!inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) return false;
    port = ntohs(v6.sin6_port);
  } else {
    return false;
  }
  address = text;
  return true;
}

}  // namespace

// The storage is zeroed first, so padding such as sin_zero is 0. IPv4 is tried before IPv6: "::1"
// fails the IPv4 parse and becomes an AF_INET6 address. On failure out stays zeroed with family 0.
bool MakeSocketAddress(const std::string& address, uint16_t port, sockaddr_storage& out, socklen_t& length) {
  out = sockaddr_storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (address.empty() || inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    // An empty address skips inet_pton because of the short-circuit, so the any address is set
    // here.
    if (address.empty()) v4->sin_addr.s_addr = htonl(INADDR_ANY);
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) return false;
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(port);
  length = sizeof(sockaddr_in6);
  return true;
}

AsyncSocket::AsyncSocket() = default;

AsyncSocket::~AsyncSocket() { Close(); }

// EINPROGRESS is counted as well, so a connect still under way reads as would-block.
bool AsyncSocket::IsWouldBlock(int error) {
  return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS;
}

// Keeps errno for LastError and returns false, so a failing call can end with return Fail().
bool AsyncSocket::Fail() {
  lastError_ = errno;
  return false;
}

// Every arm flag starts true, so the first readiness of each kind is delivered. The socket joins
// the calling thread's pump, and pumpId_ is what posted notifications use to find it again.
void AsyncSocket::Adopt(int fd, State state) {
  fd_ = fd;
  state_ = state;
  readArmed_ = writeArmed_ = acceptArmed_ = true;
  closeDelivered_ = closeAfterData_ = false;
  pump_ = &MessagePump::Current();
  pumpId_ = pump_->Register(this);
}

// An open socket is refused. On a bind failure the descriptor is closed and the object stays
// closed. boundToAny_ is true only for an empty address together with port 0, and only then may
// Connect replace the socket with one of another family.
bool AsyncSocket::Create(uint16_t port, unsigned notifications, const std::string& address) {
  if (IsOpen()) return false;
  sockaddr_storage local;
  socklen_t length = 0;
  if (!MakeSocketAddress(address, port, local, length)) {
    lastError_ = EINVAL;
    return false;
  }
  int fd = socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail();
  // SO_REUSEADDR is set only for a fixed port, so it can be bound again while earlier connections
  // on it linger. Its result is ignored.
  if (port != 0) {
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0) {
    lastError_ = errno;
    close(fd);
    return false;
  }
  selected_ = notifications;
  family_ = local.ss_family;
  boundToAny_ = address.empty() && port == 0;
  Adopt(fd, State::Created);
  return true;
}

// Only the mask changes. The arm flags are untouched, and the new mask is used at the next
// PollEvents.
bool AsyncSocket::AsyncSelect(unsigned notifications) {
  if (!IsOpen()) return false;
  selected_ = notifications;
  return true;
}

bool AsyncSocket::Connect(const std::string& address, uint16_t port) {
  // Only a created, unconnected socket may connect; a listening or closed one also gets EISCONN.
  if (state_ != State::Created) {
    lastError_ = EISCONN;
    return false;
  }
  sockaddr_storage remote;
  socklen_t length = 0;
  // An empty address is refused here, although MakeSocketAddress reads it as the any address.
  if (!MakeSocketAddress(address, port, remote, length) || address.empty()) {
    lastError_ = EINVAL;
    return false;
  }
  if (remote.ss_family != family_) {
    // Made before the address was known: a socket of the address's family
    // takes the same descriptor, so the pump's registration stays valid.
    int fresh = boundToAny_ ? socket(remote.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
    if (fresh < 0 || dup3(fresh, fd_, O_CLOEXEC) < 0) {
      // The error from socket() when that call failed; otherwise EAFNOSUPPORT, which is also used
      // when the socket was bound to a fixed address or when dup3 fails.
      lastError_ = fresh < 0 && boundToAny_ ? errno : EAFNOSUPPORT;
      if (fresh >= 0) close(fresh);
      return false;
    }
    // fd_ now names the new socket, so the second descriptor for it is dropped.
    close(fresh);
    family_ = remote.ss_family;
  }
  int one = 1;
  // Turns off Nagle's algorithm, so small writes go out at once. The result is ignored.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&remote), length) == 0) {
    // Done at once (loopback): the notification still comes from the pump.
    state_ = State::Connected;
    if (selected_ & kConnect) QueueNotification(kConnect, 0);
    return true;
  }
  // From here PollEvents waits for POLLOUT, and Deliver reads SO_ERROR to learn how the connect
  // ended.
  if (errno != EINPROGRESS) return Fail();
  state_ = State::Connecting;
  lastError_ = EWOULDBLOCK;
  return false;
}

bool AsyncSocket::Listen(int backlog) {
  if (state_ != State::Created) {
    lastError_ = EINVAL;
    return false;
  }
  if (listen(fd_, backlog) != 0) return Fail();
  state_ = State::Listening;
  return true;
}

// The socket is re-armed before the checks, so even a failed Accept lets the next incoming
// connection be notified. The new socket inherits the mask without kAccept, and the peer's address
// is not asked for.
bool AsyncSocket::Accept(AsyncSocket& into) {
  acceptArmed_ = true;
  if (state_ != State::Listening || into.IsOpen()) {
    lastError_ = EINVAL;
    return false;
  }
  int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return Fail();
  into.selected_ = selected_ & ~kAccept;
  into.Adopt(fd, State::Connected);
  return true;
}

ssize_t AsyncSocket::Receive(void* buffer, size_t length) {
  // Re-armed before reading, so the next data after this call is notified again.
  readArmed_ = true;
  return Received(tls_ ? tls_->Read(buffer, length, lastError_) : recv(fd_, buffer, length, 0));
}

// An end of stream on a connected socket queues the close instead of calling OnClose inside
// Receive. This is also how a close that Deliver held back behind unread data finally arrives.
// Repeated zero reads may queue more than one close, but the posted task checks closeDelivered_.
ssize_t AsyncSocket::Received(ssize_t n) {
  if (n < 0) {
    lastError_ = errno;
    return -1;
  }
  if (n == 0 && state_ == State::Connected && (selected_ & kClose) && !closeDelivered_)
    QueueNotification(kClose, 0);
  return n;
}

ssize_t AsyncSocket::Send(const void* buffer, size_t length, int flags) {
  if (tls_) {
    // Out-of-band data has no place inside TLS; it goes as ordinary bytes.
    ssize_t n = tls_->Write(buffer, length, lastError_);
    // Only a send that would block re-arms the write notification; a partial send does not.
    if (n < 0 && IsWouldBlock(lastError_)) writeArmed_ = true;
    return n;
  }
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
  ssize_t n = send(fd_, buffer, length, flags | MSG_NOSIGNAL);
  if (n < 0) {
    lastError_ = errno;
    if (IsWouldBlock(lastError_)) writeArmed_ = true;
    return -1;
  }
  return n;
}

ssize_t AsyncSocket::ReceiveToPipe(int pipeFd, size_t length) {
  readArmed_ = true;
  if (tls_) {
    lastError_ = EOPNOTSUPP;
    return -1;
  }
  ssize_t n;
  do {
    // Retried on EINTR. A return of 0 at the end of the stream goes through Received just as
    // recv's does.
    n = splice(fd_, nullptr, pipeFd, nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  } while (n < 0 && errno == EINTR);
  return Received(n);
}

ssize_t AsyncSocket::SendFromFile(int fileFd, int64_t& offset, size_t count) {
  if (tls_) {
    lastError_ = EOPNOTSUPP;
    return -1;
  }
  // sendfile has no MSG_NOSIGNAL: SIGPIPE is held back for the call, and
  // one it raised is taken away, so a server that drops the connection
  // never ends the program.
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigpending(&pending);
  // A SIGPIPE that was already pending belongs to something else. It is left alone and arrives
  // when the old mask is restored.
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  off_t position = static_cast<off_t>(offset);
  ssize_t n;
  do {
    n = sendfile(fd_, fileFd, &position, count);
  } while (n < 0 && errno == EINTR);
  // Saved before sigtimedwait and pthread_sigmask can change errno.
  const int error = errno;
  if (n < 0 && error == EPIPE && !alreadyPending) {
    const timespec now{};
    // A zero timeout takes the SIGPIPE this call raised without waiting for one.
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (n < 0) {
    lastError_ = error;
    if (IsWouldBlock(lastError_)) writeArmed_ = true;
    return -1;
  }
  // offset moves only on success, by the bytes sendfile reports.
  offset = static_cast<int64_t>(position);
  return n;
}

bool AsyncSocket::GetSockName(std::string& address, uint16_t& port) const {
  sockaddr_storage in{};
  socklen_t len = sizeof in;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) return false;
  return SplitAddress(in, address, port);
}

bool AsyncSocket::GetPeerName(std::string& address, uint16_t& port) const {
  sockaddr_storage in{};
  socklen_t len = sizeof in;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) return false;
  return SplitAddress(in, address, port);
}

// Half-closes the sending side; Fail runs only when shutdown fails.
bool AsyncSocket::ShutdownSend() { return shutdown(fd_, SHUT_WR) == 0 || Fail(); }

bool AsyncSocket::StartTls(const std::string& host, const TlsSession& resume) {
  if (!IsOpen() || tls_) {
    lastError_ = EINVAL;
    return false;
  }
  // Cleared so that ResumableTlsSession follows the new channel from now on.
  closedSession_ = {};
  tls_ = std::make_unique<TlsChannel>(fd_, host, resume);
  if (tls_->IsValid()) return true;
  tls_.reset();
  lastError_ = ENOMEM;
  return false;
}

TlsChannel::Step AsyncSocket::TlsStep() {
  if (!tls_) return TlsChannel::Step::Failed;
  // A connect still under way: the handshake begins once it ends.
  if (state_ == State::Connecting) return TlsChannel::Step::WantWrite;
  if (state_ != State::Connected) return TlsChannel::Step::Failed;
  return tls_->Handshake();
}

// Repeatable: a second call finds tls_ and pump_ null and fd_ at -1, and only sets the state
// again. The close alert is sent only while the descriptor is open, and the session is kept for
// ResumableTlsSession.
void AsyncSocket::Close() {
  if (tls_) {
    if (fd_ >= 0) tls_->Shutdown();
    closedSession_ = tls_->Session();
    tls_.reset();
  }
  if (pump_) pump_->Unregister(pumpId_);
  pump_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = State::Closed;
}

// The task captures the pump and the id instead of this, so a socket closed or deleted before it
// runs is looked up, not found, and skipped. Only connect and close are handled, and close at most
// once.
void AsyncSocket::QueueNotification(unsigned which, int error) {
  if (!pump_) return;
  MessagePump* pump = pump_;
  uint64_t id = pumpId_;
  pump->PostLocal([pump, id, which, error] {
    AsyncSocket* socket = pump->Find(id);
    if (!socket) return;
    if (which == kConnect) {
      socket->OnConnect(error);
    } else if (which == kClose && !socket->closeDelivered_) {
      socket->closeDelivered_ = true;
      socket->OnClose(error);
    }
  });
}

// Created and Closed sockets wait for nothing. For example, with kRead|kClose selected and the
// read disarmed by a delivered read, only POLLRDHUP is asked for until the next Receive.
short AsyncSocket::PollEvents() const {
  switch (state_) {
    case State::Connecting:
      return POLLOUT;
    case State::Listening:
      return (selected_ & kAccept) && acceptArmed_ ? POLLIN : 0;
    case State::Connected: {
      short events = 0;
      if ((selected_ & kRead) && readArmed_) events |= POLLIN;
      if ((selected_ & kWrite) && writeArmed_) events |= POLLOUT;
      if ((selected_ & kClose) && !closeDelivered_ && !closeAfterData_) events |= POLLRDHUP;
      return events;
    }
    default:
      return 0;
  }
}

// Flags are updated while the due list is built, and the handlers run afterwards. A handler that
// calls Receive or Send therefore re-arms a flag that is already cleared. A connect that failed
// returns to Created, so Connect may be tried again; error carries SO_ERROR to OnConnect or
// OnClose.
void AsyncSocket::Deliver(short revents) {
  int error = 0;
  std::vector<unsigned> due;
  if (state_ == State::Connecting) {
    socklen_t len = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
    state_ = error ? State::Created : State::Connected;
    if (selected_ & kConnect) due.push_back(kConnect);
  } else if (state_ == State::Listening) {
    acceptArmed_ = false;
    due.push_back(kAccept);
  } else if (state_ == State::Connected) {
    if ((revents & POLLIN) && readArmed_ && (selected_ & kRead)) {
      readArmed_ = false;
      due.push_back(kRead);
    }
    // POLLERR also wakes the write handler, so its next Send sees the error.
    if ((revents & (POLLOUT | POLLERR)) && writeArmed_ && (selected_ & kWrite)) {
      writeArmed_ = false;
      due.push_back(kWrite);
    }
    if ((revents & (POLLRDHUP | POLLHUP | POLLERR)) && (selected_ & kClose) && !closeDelivered_) {
      int unread = 0;
      // Unread bytes, whether counted by the kernel or held decrypted by TLS, defer the close.
      // From then on PollEvents stops asking for POLLRDHUP. Without kRead selected the close is
      // delivered at once.
      if ((selected_ & kRead) && ((ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0) || HasBufferedInput())) {
        // Data still waits: the close comes after the Receive that ends it.
        closeAfterData_ = true;
      } else {
        socklen_t len = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
        closeDelivered_ = true;
        due.push_back(kClose);
      }
    }
  }

  // Copies of the pump and the id are taken here, and the loop checks them after every handler, so
  // it stops once this socket is no longer registered.
  MessagePump* pump = pump_;
  uint64_t id = pumpId_;
  for (unsigned which : due) {
    // A handler may close or delete this socket.
    if (!pump || pump->Find(id) != this) return;
    switch (which) {
      case kConnect: OnConnect(error); break;
      case kAccept: OnAccept(0); break;
      case kRead: OnReceive(0); break;
      case kWrite: OnSend(0); break;
      case kClose: OnClose(error); break;
    }
  }
}

}  // namespace tarn
