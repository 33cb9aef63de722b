// TLS over one connected, non-blocking socket: the client side of the
// handshake, reading and writing records, the peer's certificate, and a
// clean close. It never waits: every call that cannot go on says which way
// the socket must become ready first, and the caller waits for that.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace tarn {

// What the user is shown of a server's certificate, and how its check went.
struct CertificateInfo {
  std::string subject;
  std::string issuer;
  std::string notBefore;
  std::string notAfter;
  // SHA-256 of the certificate as upper-case hex pairs joined by ":".
  std::string fingerprint;
  // The chain leads to a certificate of the trust store, every certificate
  // is within its validity and the certificate names the host.
  bool verified = false;
  // Why the check failed; empty when it passed.
  std::string problem;
};

// A TLS session that a later connection may offer to resume; empty when
// none. Copies share the session.
class TlsSession {
 public:
  TlsSession() = default;
  // Takes over one reference to `session` (may be null).
  explicit TlsSession(SSL_SESSION* session) : session_(session) {}
  TlsSession(const TlsSession& other);
  TlsSession& operator=(const TlsSession& other);
  ~TlsSession();
  SSL_SESSION* Get() const { return session_; }
  bool Empty() const { return session_ == nullptr; }

 private:
  SSL_SESSION* session_ = nullptr;
};

class TlsChannel {
 public:
  enum class Step { Done, WantRead, WantWrite, Failed };

  // A client channel on `fd` for `host` (a name or an address literal, which
  // the certificate must name). `resume` (may be empty) is the session this
  // one offers to resume: a data connection offers the control connection's,
  // or that of the data connection before it.
  TlsChannel(int fd, const std::string& host, const TlsSession& resume);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // False when the channel could not be set up (no context, no memory).
  bool IsValid() const { return ssl_ != nullptr; }
  // One step of the handshake.
  Step Handshake();
  bool IsEstablished() const { return established_; }
  bool SessionReused() const;
  // The session as it stands now (TLS 1.3 servers send the tickets that
  // make it resumable after the handshake); empty when it cannot be resumed.
  TlsSession Session() const;
  std::string Protocol() const;
  std::string Cipher() const;

  // Like recv and send on a non-blocking socket: bytes moved, 0 at the end
  // of the data (read), -1 with `error` set (EWOULDBLOCK when the socket
  // must become ready first, Wants() tells which way; EPROTO for a TLS
  // failure, its text in LastErrorText()).
  ssize_t Read(void* buffer, size_t length, int& error);
  ssize_t Write(const void* buffer, size_t length, int& error);
  // The direction the last call that could not go on waits for.
  Step Wants() const { return wants_; }
  // Received records wait inside the channel: the socket shows nothing, yet
  // a read returns data.
  bool HasBufferedInput() const;
  // Sends the close alert once, without waiting for the peer's.
  void Shutdown();

  CertificateInfo PeerCertificate() const;
  const std::string& LastErrorText() const { return errorText_; }

 private:
  ssize_t Finish(int result, int& error);

  SSL* ssl_ = nullptr;
  bool established_ = false;
  bool broken_ = false;
  bool shutDown_ = false;
  Step wants_ = Step::Done;
  std::string errorText_;
};

}  // namespace tarn
