// A home folder of one SSH test's own: HOME points at it (so "~" in texts
// and configs is this folder), no agent is reachable, and .ssh exists.
#pragma once

#include <filesystem>

#include "sftp/SshTransport.h"
#include "tests/sftp/PrivateSshd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace tarn::test {

struct SshTestHome {
  SshTestHome() { std::filesystem::create_directories(sshDir); }

  // `sshd` as its test account, with this home's .ssh.
  SshTarget Target(const PrivateSshd& sshd) const {
    SshTarget target;
    target.host = "127.0.0.1";
    target.port = sshd.Port();
    target.user = sshd.User();
    target.sshDir = sshDir.string();
    target.timeoutMs = 20000;
    return target;
  }

  TempDir home;
  std::filesystem::path sshDir = home.path() / ".ssh";
  ScopedEnv homeEnv{"HOME", home.path().string()};
  ScopedEnv agentEnv{"SSH_AUTH_SOCK", ""};
};

}  // namespace tarn::test
