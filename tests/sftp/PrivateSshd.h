// A private OpenSSH server on a loopback port for the SSH transport tests:
// per-run host key, its own authorized_keys for every account, a banner,
// the internal sftp subsystem. The log-on account is the test account of
// the real-server script (TARN_SSHD_USER / TARN_SSHD_PASS, else
// TARN_FTP_USER / TARN_FTP_PASS, else tarntest / tarnpass).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace tarn::test {

struct CommandOutput {
  int status = -1;  // the exit status, or -1 when the command did not end normally
  std::string text; // standard output
};
// Runs a shell command (test-built, never from input) and takes its output.
CommandOutput RunCommand(const std::string& command);

// Makes an ed25519 key pair at `path` (and path.pub), with a passphrase when given.
void MakeKey(const std::filesystem::path& path, const std::string& passphrase = {});
std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);

class PrivateSshd {
 public:
  // `extraConfig` lines come first in sshd_config, so they win over its
  // defaults; `authorizedKeys` are
  // public key files every account may log on with.
  PrivateSshd(const std::vector<std::filesystem::path>& authorizedKeys, const std::string& extraConfig = {});
  ~PrivateSshd();
  PrivateSshd(const PrivateSshd&) = delete;
  PrivateSshd& operator=(const PrivateSshd&) = delete;

  // Why the tests cannot run here (no test account); empty when they can.
  const std::string& MissingAccount() const { return missingAccount_; }
  // Empty when the server runs; else why it could not start.
  const std::string& Problem() const { return problem_; }
  int Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // "[127.0.0.1]:PORT", as known_hosts names the server.
  std::string KnownHostsName() const;
  // The server's host key as a known_hosts line.
  std::string KnownHostsLine() const;
  // "SHA256:..." of the host key, as ssh-keygen prints it.
  std::string Fingerprint() const;

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string user_, password_, missingAccount_, problem_;
};

}  // namespace tarn::test
