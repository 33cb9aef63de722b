// The TCP connection an SSH session runs over, made by us rather than by
// libssh so that the host look-up and the connect are bounded and end at
// once on the stop or cancel event (libssh's own look-up blocks).
#pragma once

#include <string>

#include "engine/Result.h"
#include "sftp/SshLink.h"

namespace tarn {

// Connects to each address of `host` in turn, all under one bound of
// timeoutMs; `fd` is the connected socket (nonblocking) on success.
Result ConnectTcp(const SshLink& link, const std::string& host, int port, int timeoutMs, int& fd);

}  // namespace tarn
