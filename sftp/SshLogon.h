// User authentication on a connected, host-checked SSH session, in
// OpenSSH's order: "none" to learn the methods, then publickey (agent, then
// key files), keyboard-interactive and password, as the server offers them;
// after a partial success the methods the server still asks for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "sftp/SshLink.h"
#include "sftp/SshPrompter.h"

namespace tarn {

struct SshLogonPlan {
  std::string userAtHost;                // what the password question names
  std::optional<std::string> password;   // given by the caller; else asked when needed
  bool useAgent = true;                  // off with IdentitiesOnly
  std::vector<std::string> keyFiles;     // tried in order; missing ones are skipped
  std::string home;                      // shown as "~" in texts
  int timeoutMs = 30000;                 // for each answer of the server
};

// Done when logged on. LogonRefused names the methods the server offered
// and those tried; Cancelled when the user cancelled a question or the
// stop or cancel event was set. Secrets never reach the log or a Result.
Result LogOn(const SshLink& link, SshPrompter* prompter, const SshLogonPlan& plan);

}  // namespace tarn
