// What an SSH log-on asks of the user: secrets, the answers to a server's
// keyboard-interactive prompts, and whether to trust a host key. The
// program's windows implement it; tests fake it. Called on the connecting
// thread, which waits for the answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarn {

enum class HostKeyCase {
  Unknown,    // the host (at this port) is not in known_hosts, or there is no known_hosts
  OtherType,  // known_hosts holds the host only under other key types than the one offered
};

// A host key whose trust the user decides. A changed key is never asked
// about: the connection is refused outright.
struct HostKeyFacts {
  std::string host;         // as known_hosts names it: "example.org" or "[example.org]:2222"
  std::string keyType;      // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
  std::string fingerprint;  // "SHA256:..." as OpenSSH prints it
  HostKeyCase situation = HostKeyCase::Unknown;
};

enum class HostKeyVerdict { Refuse, TrustOnce, TrustAndRemember };

// One round of keyboard-interactive questions; every text comes from the server.
struct KbdIntRound {
  struct Prompt {
    std::string text;
    bool echo = false;  // the answer may be shown as it is typed
  };
  std::string name;
  std::string instruction;
  std::vector<Prompt> prompts;
};

class SshPrompter {
 public:
  virtual ~SshPrompter() = default;

  // Each question returns nothing when the user cancels it.
  virtual std::optional<std::string> Password(const std::string& userAtHost) = 0;
  virtual std::optional<std::string> Passphrase(const std::string& keyFile) = 0;
  // One answer per prompt, in order.
  virtual std::optional<std::vector<std::string>> KeyboardInteractive(const KbdIntRound& round) = 0;
  virtual HostKeyVerdict JudgeHostKey(const HostKeyFacts& key) = 0;
};

}  // namespace tarn
