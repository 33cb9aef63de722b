// The two ssh_config settings libssh 0.10 does not give back: every
// IdentityFile that applies to a host (libssh keeps them but exposes only
// one) and IdentitiesOnly (libssh ignores it). Read with OpenSSH's rules:
// a Host block applies when one of its patterns matches the name as typed
// and no negated pattern does; IdentityFile lines add up, IdentitiesOnly
// takes the first value. A Match block other than "Match all" is skipped
// and Include is not followed.
#pragma once

#include <string>
#include <vector>

namespace tarn {

struct SshConfigIdentities {
  std::vector<std::string> files;  // with "~" and the % tokens expanded
  bool identitiesOnly = false;
};

// What the % tokens of an IdentityFile stand for.
struct SshConfigTokens {
  std::string home;       // "~"
  std::string sshDir;     // %d
  std::string hostName;   // %h: the host connected to, after HostName
  std::string remoteUser; // %r
  std::string localUser;  // %u
  int port = 22;          // %p
};

// Reads `configFiles` in order (a missing file is skipped) for the host
// `alias`, the name the user typed.
SshConfigIdentities ReadConfigIdentities(const std::vector<std::string>& configFiles, const std::string& alias,
                                         const SshConfigTokens& tokens);

// OpenSSH's pattern match: '*' any run of characters, '?' one character,
// case-insensitive as host names are.
bool MatchesHostPattern(const std::string& pattern, const std::string& host);

}  // namespace tarn
