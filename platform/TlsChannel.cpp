/*
 * Wraps a connected socket in an OpenSSL client session. Handshake, Read and Write report WantRead
 * or WantWrite (EWOULDBLOCK for data) when the socket cannot go on, so the caller waits for that
 * state and calls again. All channels share one process-wide context and reach the socket through
 * a custom BIO. A TlsSession holds a counted reference to an SSL_SESSION taken from Session() and
 * given to a later constructor for resumption. PeerCertificate reports the certificate check after
 * the handshake.
 */
#include "platform/TlsChannel.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace tarn {
namespace {

// One client context for the process: the system's trust store (OpenSSL
// honours SSL_CERT_FILE and SSL_CERT_DIR), TLS 1.2 at least. The
// certificate check runs in every handshake, but its result is read
// afterwards, so that a certificate the user trusts can still be used.
constexpr size_t kReadAheadBytes = 64 * 1024;

SSL_CTX* ClientContext() {
  // Built once on first use; when SSL_CTX_new fails the null stays cached and each constructor
  // then reports the error text.
  static SSL_CTX* context = [] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Many FTP servers end a data connection without the close alert; the
    // size check of a download and the final reply tell whether all came.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // With the internal store off, OpenSSL keeps no sessions itself; resumption happens only
    // through the TlsSession the caller takes from Session() and hands back.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // Partial writes let SSL_write_ex report fewer bytes than asked, so Write can return a short
    // count; the moving-buffer mode lets a retry pass another address for the same data.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    // A bulk download arrives as 16 KiB records: reading ahead takes
    // several from the socket per call, and Read fills its buffer from
    // them, so a GiB costs far fewer calls into the kernel.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kReadAheadBytes);
    return ctx;
  }();
  return context;
}

// The socket under the channel: OpenSSL's own socket layer writes with
// write(), which raises SIGPIPE when the peer has gone; this one sends with
// MSG_NOSIGNAL, so a server that drops the connection never ends the
// program.
int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool IsRetry(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int SocketWrite(BIO* bio, const char* data, int length) {
  // Retry flags are set only for EAGAIN, EWOULDBLOCK or EINTR, which makes SSL_get_error report
  // WANT_WRITE instead of a failure; other errors return -1 with errno kept.
  BIO_clear_retry_flags(bio);
  const ssize_t n = send(SocketOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n < 0 && IsRetry(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = recv(SocketOf(bio), data, static_cast<size_t>(length), 0);
  if (n < 0 && IsRetry(errno)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long SocketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    // No destroy callback is set, so freeing the BIO leaves the descriptor open and the socket
    // stays with the caller.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "non-signalling socket");
    if (m) {
      BIO_meth_set_write(m, SocketWrite);
      BIO_meth_set_read(m, SocketRead);
      BIO_meth_set_ctrl(m, SocketControl);
    }
    return m;
  }();
  return method;
}

BIO* NewSocketBio(int fd) {
  BIO_METHOD* method = SocketMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  return bio;
}

std::string TakeErrorText() {
  std::string text;
  // Drains this thread's OpenSSL error queue, joining the messages with "; ", so no old error is
  // blamed on a later call.
  for (unsigned long code; (code = ERR_get_error()) != 0;) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string NameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  // RFC 2253 order and escaping, but bytes above 0x7F are not escaped, so UTF-8 names stay
  // readable.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(length > 0 ? length : 0));
  BIO_free(bio);
  return text;
}

std::string TimeText(const ASN1_TIME* time) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  ASN1_TIME_print(bio, time);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(length > 0 ? length : 0));
  BIO_free(bio);
  return text;
}

}  // namespace

TlsSession::TlsSession(const TlsSession& other) : session_(other.session_) {
  if (session_) SSL_SESSION_up_ref(session_);
}

TlsSession& TlsSession::operator=(const TlsSession& other) {
  if (this == &other) return *this;
  // Taking the new reference before dropping the old one keeps the session alive when both objects
  // already share it.
  if (other.session_) SSL_SESSION_up_ref(other.session_);
  if (session_) SSL_SESSION_free(session_);
  session_ = other.session_;
  return *this;
}

TlsSession::~TlsSession() {
  if (session_) SSL_SESSION_free(session_);
}

TlsChannel::TlsChannel(int fd, const std::string& host, const TlsSession& resume) {
  SSL_CTX* context = ClientContext();
  if (!context) {
    errorText_ = TakeErrorText();
    return;
  }
  ssl_ = SSL_new(context);
  BIO* bio = ssl_ ? NewSocketBio(fd) : nullptr;
  if (!bio) {
    errorText_ = TakeErrorText();
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  SSL_set_bio(ssl_, bio, bio);
  // An IP literal is checked against the certificate's address entries and sent without SNI, which
  // carries host names only. A host name is both sent as SNI and checked. An empty host gets
  // neither.
  if (IsAddressLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
  } else if (!host.empty()) {
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set1_host(ssl_, host.c_str());
  }
  if (!resume.Empty()) SSL_set_session(ssl_, resume.Get());
}

TlsChannel::~TlsChannel() {
  if (ssl_) SSL_free(ssl_);
}

TlsChannel::Step TlsChannel::Handshake() {
  if (!ssl_ || broken_) return Step::Failed;
  if (established_) return Step::Done;
  ERR_clear_error();
  const int result = SSL_connect(ssl_);
  if (result == 1) {
    established_ = true;
    return wants_ = Step::Done;
  }
  // WantRead or WantWrite asks the caller to wait for that socket state and call Handshake again;
  // anything else breaks the channel and keeps an error text.
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
      return wants_ = Step::WantRead;
    case SSL_ERROR_WANT_WRITE:
      return wants_ = Step::WantWrite;
    default:
      broken_ = true;
      errorText_ = TakeErrorText();
      if (errorText_.empty()) errorText_ = "the connection ended during the TLS handshake";
      return wants_ = Step::Failed;
  }
}

bool TlsChannel::SessionReused() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

TlsSession TlsChannel::Session() const {
  if (!ssl_ || !established_) return {};
  TlsSession session(SSL_get1_session(ssl_));
  if (session.Empty() || SSL_SESSION_is_resumable(session.Get()) != 1) return {};
  return session;
}

std::string TlsChannel::Protocol() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

std::string TlsChannel::Cipher() const {
  const char* name = ssl_ ? SSL_get_cipher_name(ssl_) : nullptr;
  return name ? name : "";
}

// Maps a failed SSL call to the errno style of Read and Write. It returns -1 with EWOULDBLOCK when
// the socket must become ready, and wants_ tells which state, since a read may need it writable.
// It returns 0 at end of stream, and -1 with broken_ set for socket or protocol errors.
ssize_t TlsChannel::Finish(int result, int& error) {
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
      wants_ = Step::WantRead;
      error = EWOULDBLOCK;
      return -1;
    case SSL_ERROR_WANT_WRITE:
      wants_ = Step::WantWrite;
      error = EWOULDBLOCK;
      return -1;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_SYSCALL:
      // errno is zeroed before each call, so zero here means the connection ended without a socket
      // error, counted as end of stream.
      if (errno == 0) return 0;
      error = errno;
      broken_ = true;
      return -1;
    default:
      broken_ = true;
      errorText_ = TakeErrorText();
      error = EPROTO;
      return -1;
  }
}

ssize_t TlsChannel::Read(void* buffer, size_t length, int& error) {
  if (!established_ || broken_) {
    error = broken_ ? EPROTO : ENOTCONN;
    return -1;
  }
  // Every record already received goes into the buffer; the first read
  // that cannot go on ends the call, and its reason comes again with the
  // next call when nothing was read before it.
  auto* bytes = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < length) {
    ERR_clear_error();
    errno = 0;
    size_t moved = 0;
    const int result = SSL_read_ex(ssl_, bytes + total, length - total, &moved);
    if (result == 1) {
      total += moved;
      continue;
    }
    // Once bytes are in hand a failure is not reported: with 64 KiB asked and three 16 KiB records
    // waiting, the fourth SSL_read_ex wants more and the call returns 48 KiB.
    if (total == 0) return Finish(result, error);
    ERR_clear_error();
    break;
  }
  return static_cast<ssize_t>(total);
}

ssize_t TlsChannel::Write(const void* buffer, size_t length, int& error) {
  if (!established_ || broken_) {
    error = broken_ ? EPROTO : ENOTCONN;
    return -1;
  }
  ERR_clear_error();
  errno = 0;
  size_t moved = 0;
  const int result = SSL_write_ex(ssl_, buffer, length, &moved);
  if (result == 1) return static_cast<ssize_t>(moved);
  const ssize_t finished = Finish(result, error);
  // A write cannot report end of stream as zero bytes, so a connection the peer closed becomes
  // EPIPE.
  if (finished == 0) {
    error = EPIPE;
    return -1;
  }
  return finished;
}

// Read-ahead can hold record bytes inside OpenSSL while the socket shows nothing to read, so a
// caller should check this before waiting for readability.
bool TlsChannel::HasBufferedInput() const { return ssl_ && established_ && !broken_ && SSL_has_pending(ssl_) == 1; }

void TlsChannel::Shutdown() {
  if (!ssl_ || !established_ || broken_ || shutDown_) return;
  shutDown_ = true;
  ERR_clear_error();
  // One SSL_shutdown sends the close alert without waiting for the server's; its result and errors
  // are dropped so they never reach a later error text.
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

CertificateInfo TlsChannel::PeerCertificate() const {
  CertificateInfo info;
  if (!ssl_) return info;
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  if (!certificate) {
    info.problem = "the server sent no certificate";
    return info;
  }
  info.subject = NameText(X509_get_subject_name(certificate));
  info.issuer = NameText(X509_get_issuer_name(certificate));
  info.notBefore = TimeText(X509_get0_notBefore(certificate));
  info.notAfter = TimeText(X509_get0_notAfter(certificate));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
    for (unsigned int i = 0; i < length; ++i) {
      char pair[4];
      // Upper-case hex pairs joined by colons: a 32-byte SHA-256 digest gives 95 characters, and
      // pair fits "FF:" with its terminator.
      std::snprintf(pair, sizeof pair, i + 1 < length ? "%02X:" : "%02X", digest[i]);
      info.fingerprint += pair;
    }
  }
  X509_free(certificate);
  const long result = SSL_get_verify_result(ssl_);
  // The result is the chain and host check run during the handshake against the system trust
  // store; a missing fingerprint also counts as not verified.
  info.verified = result == X509_V_OK && !info.fingerprint.empty();
  if (!info.verified) info.problem = X509_verify_cert_error_string(result);
  return info;
}

}  // namespace tarn
