/*
 * Drives an SSH connection through fixed stages. Connect makes a fresh SshLink on the shared
 * cancel event, then Open runs Configure, ConnectSocket, Handshake, the host key check and the
 * log-on in that order, stopping at the first failing Result, after which Connect closes the link.
 * Configure has to run before the socket stage, because ConnectSocket reads the host, port and
 * ProxyCommand that libssh settled from the options and config files. Every wait for the server
 * goes through SshLink::Drive with timeoutMs_, so the stop event or Cancel can end it. OpenSftp
 * and KeepAlive work only on a link that is still connected.
 */
#include "sftp/SshTransport.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/LogQueue.h"
#include "sftp/KnownHosts.h"
#include "sftp/ServerText.h"
#include "sftp/SshChannelStream.h"
#include "sftp/SshConfigIdentities.h"
#include "sftp/TcpConnect.h"

namespace tarn {

namespace {

// The system-wide file that PlanLogOn reads after the user's own config.
constexpr const char* kGlobalConfig = "/etc/ssh/ssh_config";

// A non-empty $HOME wins; otherwise the password database entry of the real user id is used; the
// result is empty when neither gives a folder.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

std::string LocalUser() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_name ? entry->pw_name : "";
}

// Gives 22 when libssh reports no port or fails to report one.
int Port(ssh_session session) {
  unsigned int port = 0;
  if (ssh_options_get_port(session, &port) != SSH_OK || port == 0) return 22;
  return static_cast<int>(port);
}

Result NotConnected(std::string why) { return Result::Failure(Result::Kind::NotConnected, std::move(why)); }

}  // namespace

// cancel_ is created here and handed to every SshLink this transport makes, so a Cancel from any
// thread reaches the link in use.
SshTransport::SshTransport(Event* stopEvent, SshPrompter* prompter)
    : cancel_(std::make_shared<Event>()), stop_(stopEvent), prompter_(prompter) {}

SshTransport::~SshTransport() { Close(); }

// The event is never reset here, so once it is set, a later Connect finds the link stopped and
// fails as Cancelled.
void SshTransport::Cancel() { cancel_->Set(); }

bool SshTransport::IsConnected() const { return link_ && ssh_is_connected(link_->Session()); }

// Channels from OpenSftp hold their own shared_ptr to the link, so the SshLink itself can outlive
// this reset.
void SshTransport::Close() {
  if (!link_) return;
  link_->Disconnect();
  link_.reset();
}

// Any previous link is closed first, and a non-positive timeout falls back to 30000 ms. On failure
// the half-made link is closed, so IsConnected reports false.
Result SshTransport::Connect(const SshTarget& target) {
  Close();
  timeoutMs_ = target.timeoutMs > 0 ? target.timeoutMs : 30000;
  link_ = std::make_shared<SshLink>(cancel_, stop_);
  // A stop or cancel already set gives Cancelled without touching the network.
  Result result = link_->Stopped() ? Result::Failure(Result::Kind::Cancelled) : Open(target);
  if (!result.Ok()) Close();
  return result;
}

Result SshTransport::Open(const SshTarget& target) {
  if (!link_->Session()) return NotConnected("no SSH session could be made");
  const std::string home = HomeFolder();
  // sshDir decides where the default config, known_hosts and key files are looked for; with an
  // empty target.sshDir and HOME=/home/u it is /home/u/.ssh.
  const std::string sshDir = target.sshDir.empty() ? home + "/.ssh" : target.sshDir;
  if (Result configured = Configure(target, sshDir); !configured.Ok()) return configured;
  if (Result connected = ConnectSocket(); !connected.Ok()) return connected;
  if (Result handshake = Handshake(); !handshake.Ok()) return handshake;
  if (Result hostKey = CheckHostKey(link_->Session(), prompter_); !hostKey.Ok()) return hostKey;
  return LogOn(*link_, prompter_, PlanLogOn(target, home, sshDir));
}

Result SshTransport::Configure(const SshTarget& target, const std::string& sshDir) {
  ssh_session session = link_->Session();
  // The folder and known_hosts are named outright: libssh would find "~"
  // through the password database, not $HOME.
  const std::string knownHosts = target.knownHosts.empty() ? sshDir + "/known_hosts" : target.knownHosts;
  // The host is set before the config is parsed, because the config's Host blocks are matched
  // against it.
  if (ssh_options_set(session, SSH_OPTIONS_HOST, target.host.c_str()) < 0 ||
      ssh_options_set(session, SSH_OPTIONS_SSH_DIR, sshDir.c_str()) < 0 ||
      ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) < 0)
    return NotConnected(link_->Error("the SSH options could not be set"));
  // The user's config, then the system's; what the caller gives explicitly wins.
  if (ssh_options_parse_config(session, nullptr) < 0)
    return NotConnected("the SSH configuration could not be read: " + link_->Error());
  // Port, user and an explicit known_hosts are set only after parsing, so they override the
  // config. A zero or negative port leaves the config's port, or 22, in place.
  const unsigned int port = target.port > 0 ? static_cast<unsigned int>(target.port) : 0;
  if ((!target.knownHosts.empty() && ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) < 0) ||
      (port > 0 && ssh_options_set(session, SSH_OPTIONS_PORT, &port) < 0) ||
      (!target.user.empty() && ssh_options_set(session, SSH_OPTIONS_USER, target.user.c_str()) < 0))
    return NotConnected(link_->Error("the SSH options could not be set"));
  return Result::Success();
}

SshLogonPlan SshTransport::PlanLogOn(const SshTarget& target, const std::string& home,
                                     const std::string& sshDir) const {
  ssh_session session = link_->Session();
  // After the handshake libssh has settled the user (the config's, else the local one).
  const SshConfigTokens tokens{home, sshDir, SshOption(session, SSH_OPTIONS_HOST),
                               SshOption(session, SSH_OPTIONS_USER), LocalUser(), Port(session)};
  // Both config files are read, with the home, ssh folder, host, remote and local user and port
  // supplied as tokens for expansion.
  const SshConfigIdentities identities =
      ReadConfigIdentities({sshDir + "/config", kGlobalConfig}, target.host, tokens);
  SshLogonPlan plan;
  // Pairs the remote user settled by libssh with the host as the caller gave it, which may be a
  // config alias.
  plan.userAtHost = tokens.remoteUser + "@" + target.host;
  plan.password = target.password;
  // IdentitiesOnly from the config turns the agent off.
  plan.useAgent = !identities.identitiesOnly;
  plan.keyFiles = identities.files;
  if (plan.keyFiles.empty()) {
    // OpenSSH's default keys, when the config names none.
    for (const char* name : {"id_rsa", "id_ecdsa", "id_ed25519"}) plan.keyFiles.push_back(sshDir + "/" + name);
  }
  plan.home = home;
  plan.timeoutMs = timeoutMs_;
  return plan;
}

Result SshTransport::ConnectSocket() {
  ssh_session session = link_->Session();
  // A ProxyCommand (ProxyJump comes as one) is started by libssh itself;
  // the handshake's waits bound and cancel it as any socket.
  if (const std::string proxy = SshOption(session, SSH_OPTIONS_PROXYCOMMAND); !proxy.empty()) {
    TheLogQueue().Post("Connecting through: " + proxy + "\r\n");
    return Result::Success();
  }
  // fd stays -1 unless ConnectTcp succeeds; one timeoutMs_ bounds the look-up and the connect
  // together.
  int fd = -1;
  Result result = ConnectTcp(*link_, SshOption(session, SSH_OPTIONS_HOST), Port(session), timeoutMs_, fd);
  if (!result.Ok()) return result;
  // libssh owns the socket from here and closes it with the session.
  if (ssh_options_set(session, SSH_OPTIONS_FD, &fd) < 0) {
    // The socket is still ours when the handover fails, so it is closed here.
    close(fd);
    return NotConnected(link_->Error("the connected socket could not be handed over"));
  }
  return result;
}

Result SshTransport::Handshake() {
  ssh_session session = link_->Session();
  SshLink::Wait ended = SshLink::Wait::Moved;
  // `ended` reports how the wait ended; anything but Moved is a timeout or a stop, and it is
  // reported before rc is looked at.
  const int rc = link_->Drive(SSH_AGAIN, timeoutMs_, ended, [session] { return ssh_connect(session); });
  if (ended != SshLink::Wait::Moved) return SshLink::Ended(ended, "during the key exchange");
  if (rc != SSH_OK) return NotConnected(link_->Error("the SSH handshake failed"));
  // The banner text comes from the server, so it passes through OneLogLine before it reaches the
  // log.
  if (const char* banner = ssh_get_serverbanner(session))
    TheLogQueue().Post("SSH server: " + OneLogLine(banner) + "\r\n");
  return Result::Success();
}

std::unique_ptr<SftpChannel> SshTransport::OpenSftp(Result* failure) {
  auto fail = [failure](Result why) -> std::unique_ptr<SftpChannel> {
    if (failure) *failure = std::move(why);
    return nullptr;
  };
  if (!IsConnected()) return fail(Result::Failure(Result::Kind::NotConnected, "not connected"));
  ssh_session session = link_->Session();
  ssh_channel channel = ssh_channel_new(session);
  if (!channel) return fail(Result::Failure(Result::Kind::ConnectionLost, link_->Error("no channel could be made")));
  SshLink::Wait ended = SshLink::Wait::Moved;
  // The subsystem request is sent only after the session channel has opened with SSH_OK.
  int rc = link_->Drive(SSH_AGAIN, timeoutMs_, ended, [channel] { return ssh_channel_open_session(channel); });
  if (rc == SSH_OK) {
    rc = link_->Drive(SSH_AGAIN, timeoutMs_, ended,
                      [channel] { return ssh_channel_request_subsystem(channel, "sftp"); });
  }
  if (rc == SSH_OK) {
    if (failure) *failure = Result::Success();
    // The stream gets the channel and a share of the link, so it goes on working after this
    // function returns.
    return std::make_unique<SshChannelStream>(link_, channel);
  }
  // The reason is taken while the channel still exists; the channel is then freed on every failure
  // path.
  const std::string why = link_->Error("the server refused the sftp subsystem");
  ssh_channel_free(channel);
  // A timeout or stop is checked first, then a dropped session (ConnectionLost). Only a live
  // session that said no counts as Refused.
  if (ended != SshLink::Wait::Moved) return fail(SshLink::Ended(ended, "to the sftp subsystem request"));
  if (!ssh_is_connected(session)) return fail(Result::Failure(Result::Kind::ConnectionLost, why));
  return fail(Result::Failure(Result::Kind::Refused, "The server refused the sftp subsystem: " + why));
}

Result SshTransport::KeepAlive() {
  if (!IsConnected()) return Result::Failure(Result::Kind::ConnectionLost, "not connected");
  ssh_session session = link_->Session();
  SshLink::Wait ended = SshLink::Wait::Moved;
  // The empty ignore message is queued and then flushed through Drive. If rc is still SSH_AGAIN,
  // the wait was ended by a timeout or a stop.
  int rc = ssh_send_ignore(session, "");
  if (rc == SSH_OK)
    rc = link_->Drive(SSH_AGAIN, timeoutMs_, ended, [session] { return ssh_blocking_flush(session, 0); });
  if (rc == SSH_AGAIN) return SshLink::Ended(ended, "to the keep-alive");
  if (rc != SSH_OK || !ssh_is_connected(session))
    return Result::Failure(Result::Kind::ConnectionLost, link_->Error("the connection has gone"));
  return Result::Success();
}

}  // namespace tarn
