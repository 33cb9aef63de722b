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

namespace tarn {

enum class Sound { Default, Asterisk };

// A sound for the main window to play; wParam is the Sound.
inline constexpr unsigned WM_PLAY_SOUND = 1301;
// The server refused the log-on of a browse session's connect: the main
// window may ask for the login once more.
inline constexpr unsigned WM_LOGON_REFUSED = 1310;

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
                        SessionFeedback& feedback, const std::function<void(CFTPSocket&)>& afterLogon);

}  // namespace tarn
