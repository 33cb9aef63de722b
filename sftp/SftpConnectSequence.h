// Connecting to a site in the protocol its profile names: the FTP
// sequence, or the SFTP one (SSH transport, host key, log-on, the SFTP
// channel), both through the one sequence of attempts, pauses and
// messages that every protocol shares.
#pragma once

#include <functional>

#include "engine/ConnectSequence.h"

namespace tarn {

// An SFTP profile's SSH target: its host (maybe an alias of ~/.ssh/config),
// its port unless it is SSH's own (then the config's), its user, and the
// password when the profile holds one.
struct SshTarget;
SshTarget SshTargetOf(const CProfile& profile);

void RunSftpConnectSequence(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                            SessionFeedback& feedback, const std::function<void(RemoteConnection&)>& afterLogon);

// The sequence of the profile's protocol.
void RunSiteConnectSequence(const CProfile& profile, Event& quitEvent, SessionConnection& slot,
                            SessionFeedback& feedback, const std::function<void(RemoteConnection&)>& afterLogon);

}  // namespace tarn
