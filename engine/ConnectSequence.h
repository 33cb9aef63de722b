// The browse session's connect sequence: connection attempts with pauses,
// the firewall variants, status texts, log lines and sounds, ending in a
// logged-on connection or none.
#pragma once

#include <functional>
#include <string>

#include "settings/Profile.h"
#include "engine/FTPSocket.h"
#include "engine/SessionConnection.h"
#include "platform/Event.h"
#include "platform/LogonQuestion.h"

namespace tarn {

enum class Sound { Default, Asterisk };

// A sound for the main window to play; wParam is the Sound.
inline constexpr unsigned WM_PLAY_SOUND = 1301;
// The server refused the log-on of a browse session's connect: the main
// window may ask for the login once more.
inline constexpr unsigned WM_LOGON_REFUSED = 1310;

// An SSH server's host key that the user's known_hosts does not vouch for.
struct HostKeyQuestion {
  std::string host;
  int port = 22;
  std::string keyType;      // "ssh-ed25519"
  std::string fingerprint;  // "SHA256:..." as OpenSSH shows it
  // The host is known, but under other kinds of key than the one offered.
  bool knownUnderOtherType = false;
  std::string knownHostsFile;
};
enum class HostKeyTrust { Refuse, Once, Remember };

// What the sequence shows the user; the browse session implements it.
class SessionFeedback {
 public:
  virtual ~SessionFeedback() = default;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void Beep(Sound sound) = 0;
  // A server certificate that did not pass the check, or that is not the
  // one trusted for the profile (`changed`): true when the user trusts it.
  // Whoever cannot ask (a background worker) refuses.
  virtual bool TrustCertificate(const CertificateInfo& /*certificate*/, bool /*changed*/) { return false; }
  // An SSH host key known_hosts does not vouch for: trust it for this run
  // of the program, trust and remember it, or refuse. Whoever cannot ask
  // refuses.
  virtual HostKeyTrust TrustHostKey(const HostKeyQuestion& /*question*/) { return HostKeyTrust::Refuse; }
  // A log-on's questions (a password, a passphrase, a server's prompts):
  // true with the answers filled in. Whoever cannot ask answers nothing.
  virtual bool AnswerLogon(LogonQuestion& /*question*/) { return false; }
};

// Runs on the session thread. `quitEvent` is the session's quit event and
// the stop event of every connection made. When logged on, `afterLogon`
// (may be empty) runs with the connection: it lists the start folder and
// routes a file named in a URL. Success shows as a connection in `slot`
// whose `connected` is 1. A certificate the user trusts during the sequence
// is used for its later attempts; storing it is the feedback's part. The
// connections are passive when the profile or the slot asks for it
// (SessionConnection::FallBackToPassive).
void RunConnectSequence(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                        SessionFeedback& feedback, const std::function<void(RemoteConnection&)>& afterLogon);

// How one connect attempt of a protocol ended: logged on, with the
// connection in the slot; failed, with the slot's connection telling why
// (`kind` for a refusal, `otherwise` when it recorded nothing); or given up
// for good (no attempt can succeed: `otherwise` says why).
struct AttemptOutcome {
  enum class End { LoggedOn, Failed, GiveUp };
  End end = End::LoggedOn;
  Result::Kind kind = Result::Kind::NotConnected;
  const char* otherwise = "";
};
using ConnectAttempt = std::function<AttemptOutcome(SessionConnection& slot)>;

// The sequence every protocol shares: the profile's attempts and pauses,
// the "Connecting to" lines, the status texts and sounds, and the reason
// the slot keeps when no attempt logged on. Each attempt runs `connect`.
void RunConnectAttempts(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                        SessionFeedback& feedback, const ConnectAttempt& connect,
                        const std::function<void(RemoteConnection&)>& afterLogon);

}  // namespace tarn
