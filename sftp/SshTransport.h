// The SSH connection under SFTP: connects (bounded, cancellable), checks
// the host key, logs on and opens the "sftp" subsystem as an SftpChannel.
// libssh does the protocol; ~/.ssh/config, known_hosts, keys and the agent
// are OpenSSH's. One owning thread calls everything but Cancel.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/Result.h"
#include "platform/Event.h"
#include "sftp/SftpChannel.h"
#include "sftp/SshLink.h"
#include "sftp/SshLogon.h"
#include "sftp/SshPrompter.h"

namespace tarn {

struct SshTarget {
  std::string host;  // a name, an address or a ~/.ssh/config alias
  int port = 0;      // 0: the config's, else 22
  std::string user;  // empty: the config's, else the local user
  std::optional<std::string> password;  // none: asked when the server wants one
  std::string sshDir;      // empty: $HOME/.ssh (config, default keys)
  std::string knownHosts;  // empty: known_hosts in sshDir
  int timeoutMs = 30000;   // for the connect and for each answer of the server
};

class SshTransport {
 public:
  // `stopEvent` (may be null) ends every wait, as Cancel does; it and
  // `prompter` (may be null: nothing can be asked) must outlive the transport.
  explicit SshTransport(Event* stopEvent, SshPrompter* prompter = nullptr);
  ~SshTransport();
  SshTransport(const SshTransport&) = delete;
  SshTransport& operator=(const SshTransport&) = delete;

  // Any thread: ends the wait under way at once. The transport is done with
  // for good; a new connection takes a new transport.
  void Cancel();

  Result Connect(const SshTarget& target);
  bool IsConnected() const;
  // A channel with the "sftp" subsystem; null on failure, with the reason
  // in `failure` when given.
  std::unique_ptr<SftpChannel> OpenSftp(Result* failure = nullptr);
  // Sends an SSH "ignore" message: cheap, and fails when the connection has gone.
  Result KeepAlive();
  // Disconnects; channels still held fail from then on.
  void Close();

 private:
  Result Open(const SshTarget& target);
  Result Configure(const SshTarget& target, const std::string& sshDir);
  Result ConnectSocket();
  Result Handshake();
  SshLogonPlan PlanLogOn(const SshTarget& target, const std::string& home, const std::string& sshDir) const;

  std::shared_ptr<Event> cancel_;
  Event* stop_;
  SshPrompter* prompter_;
  std::shared_ptr<SshLink> link_;
  int timeoutMs_ = 30000;
};

}  // namespace tarn
