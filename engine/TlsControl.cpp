// FTP over TLS: AUTH TLS on the control connection (or TLS from the first
// byte), the certificate check, PBSZ and PROT, and the handshake of every
// data connection.
#include <poll.h>

#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "model/ListingText.h"
#include "platform/MessagePump.h"

namespace tarn {

// Starts TLS on the socket, offering `resume`, and drives the handshake one step at a time. Each
// time it waits for the socket to become readable or writable as the step asks, until the
// handshake is done, fails, is cancelled or passes the reply time-out.
bool CFTPSocket::Handshake(AsyncSocket& socket, const TlsSession& resume) {
  if (!socket.StartTls(tlsOptions_.host, resume)) {
    TheLogQueue().Post("TLS could not be set up\r\n");
    return false;
  }
  const uint64_t start = TickCount();
  for (;;) {
    const TlsChannel::Step step = socket.TlsStep();
    if (step == TlsChannel::Step::Done) return true;
    if (step == TlsChannel::Step::Failed) {
      const std::string& why = socket.Tls()->LastErrorText();
      TheLogQueue().Post("TLS handshake failed: " + (why.empty() ? std::string("no connection") : why) + "\r\n");
      return false;
    }
    if (CancelRequested()) return false;
    // The time left is counted from the handshake's start, so many slow steps together still end
    // at one deadline.
    const int left = RemainingMs(start, static_cast<int>(replyTimeout_));
    if (left == 0) {
      TheLogQueue().Post("TLS handshake timed out\r\n");
      return false;
    }
    const WaitFd ready{socket.Handle(), static_cast<short>(step == TlsChannel::Step::WantRead ? POLLIN : POLLOUT)};
    // Waits at most the time left, for the socket, the cancel event or the stop event; the loop
    // then asks for the next step.
    MessagePump::Current().PumpOnce(left, {&cancelEvent_, stopEvent_}, {&ready, 1});
  }
}

// Accepts a verified certificate, or else one matching the site's stored fingerprint with case
// ignored, or else one the judge accepts. The judge is told whether a different fingerprint was
// stored. The fingerprint stays in controlFingerprint_ even when the certificate is refused, and
// the data connections are compared with it.
bool CFTPSocket::AcceptCertificate() {
  const CertificateInfo info = Tls()->PeerCertificate();
  controlFingerprint_ = info.fingerprint;
  if (info.fingerprint.empty()) {
    TheLogQueue().Post("The server sent no certificate\r\n");
    return false;
  }
  if (info.verified) return true;
  TheLogQueue().Post("The server's certificate did not pass the check: " + info.problem + "\r\n");
  const std::string& trusted = tlsOptions_.trustedFingerprint;
  if (!trusted.empty() && EqualsIgnoringCase(trusted, info.fingerprint)) {
    TheLogQueue().Post("It is the certificate trusted for this site\r\n");
    return true;
  }
  const bool changed = !trusted.empty();
  if (changed) TheLogQueue().Post("It is not the certificate trusted for this site\r\n");
  if (tlsOptions_.judge && tlsOptions_.judge(info, changed)) {
    newlyTrusted_ = info.fingerprint;
    TheLogQueue().Post("Certificate trusted: SHA-256 " + info.fingerprint + "\r\n");
    return true;
  }
  TheLogQueue().Post("Certificate refused\r\n");
  return false;
}

bool CFTPSocket::ProtectData() {
  if (Command("PBSZ 0\r\n", kChecks421, {"200"}) && Command("PROT P\r\n", kChecks421, {"200"})) {
    dataProtected_ = true;
    return true;
  }
  // A lost connection fails outright. Only a connected server that refused PBSZ or PROT can go on
  // under WhenOffered, and dataProtected_ then stays false.
  if (!connected_) return false;
  if (tlsOptions_.encryption == Encryption::WhenOffered) {
    TheLogQueue().Post("The server does not encrypt data connections: files and listings travel in clear\r\n");
    return true;
  }
  TheLogQueue().Post("The server does not encrypt data connections, which this site requires\r\n");
  return false;
}

Result CFTPSocket::SecureControl() {
  // What a previous connection left behind is cleared first, so protection and data sessions never
  // carry over from it.
  dataProtected_ = false;
  dataSession_ = {};
  newlyTrusted_.clear();
  const Encryption mode = tlsOptions_.encryption;
  if (mode == Encryption::None) return Result::Success();
  BusyScope busy(*this);
  if (mode == Encryption::Implicit) {
    // Encrypted since the connect, before the greeting.
    if (!IsEncrypted()) return Outcome(false);
  } else {
    Reply reply;
    if (!Command("AUTH TLS\r\n", kChecks421, {"234"}, &reply)) {
      // A refusal of the command, not a lost or closing connection, lets a
      // site that takes TLS only when offered go on without it.
      const bool refused = reply.Arrived() && !reply.Is("421") &&
                           (reply.Final().starts_with('4') || reply.Final().starts_with('5'));
      // Only a 4xx or 5xx refusal other than 421 lets WhenOffered go on in clear. A 421, a failure
      // with no reply, or a site that requires TLS ends in Outcome(false).
      if (refused && mode == Encryption::WhenOffered) {
        TheLogQueue().Post("The server does not offer TLS: going on without encryption\r\n");
        return Result::Success();
      }
      if (refused)
        TheLogQueue().Post(
            "The server does not offer TLS, which this site requires: the connection ends before logging on\r\n");
      return Outcome(false);
    }
    if (!Handshake(*this, {})) return Outcome(false);
  }
  TheLogQueue().Post("TLS connection: " + Tls()->Protocol() + ", " + Tls()->Cipher() + "\r\n");
  return Outcome(AcceptCertificate() && ProtectData());
}

void CFTPSocket::KeepDataSession(const AsyncSocket& data) {
  // Only a protected data connection yields a session to resume. An empty session leaves the one
  // already kept in place.
  if (!dataProtected_) return;
  TlsSession session = data.ResumableTlsSession();
  if (!session.Empty()) dataSession_ = session;
}

bool CFTPSocket::SecureDataConnection(AsyncSocket& data) {
  // Until a data session has been kept, the data handshake offers the control connection's
  // session; after that it offers the last data session kept.
  if (!data.IsOpen() || !Handshake(data, dataSession_.Empty() ? ResumableTlsSession() : dataSession_)) return false;
  // The data connection must end at the server the control connection
  // checked, not at whoever reached the port first.
  if (data.Tls()->PeerCertificate().fingerprint != controlFingerprint_) {
    TheLogQueue().Post("The data connection's certificate is not the server's: refused\r\n");
    return false;
  }
  return true;
}

}  // namespace tarn
