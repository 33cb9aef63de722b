// The server's host key after the key exchange: logged, checked against
// known_hosts, and, when the host is not known, judged by the user.
#pragma once

#include <libssh/libssh.h>

#include <string>

#include "engine/Result.h"
#include "sftp/SshPrompter.h"

namespace tarn {

// Done when the key is known or the user trusts it (remembered in the
// session's known_hosts file when asked to); otherwise NotConnected with
// the reason. A changed key is refused without asking. `prompter` may be
// null: an unknown key is then refused.
Result CheckHostKey(ssh_session session, SshPrompter* prompter);

// The 1-based line of `knownHostsFile` that records `host` (as known_hosts
// names it) with a key of `key`'s type but other bytes; 0 when none does.
int ChangedKeyLine(const std::string& knownHostsFile, const std::string& host, ssh_key key);

}  // namespace tarn
