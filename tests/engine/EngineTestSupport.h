// Helpers shared by the engine tests: draining the log queue and opening a
// control connection to the fake server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "platform/AsyncSocket.h"

namespace tarn::test {

inline std::vector<std::string> DrainLog() {
  std::vector<std::string> lines;
  std::string line;
  while (TheLogQueue().Take(line)) lines.push_back(line);
  return lines;
}

// A control connection to 127.0.0.1:port through ConnectToServer, with the
// greeting read; null when that failed.
inline std::unique_ptr<CFTPSocket> ConnectTo(uint16_t port, Event* stop = nullptr, int passive = 0) {
  auto socket = std::make_unique<CFTPSocket>(stop, passive);
  if (!socket->Create()) return nullptr;
  socket->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
  if (!socket->ConnectToServer("127.0.0.1", port)) return nullptr;
  return socket;
}

// A loopback port nothing listens on (a socket bound there and closed).
inline uint16_t ClosedPort() {
  AsyncSocket probe;
  probe.Create(0, 0, "127.0.0.1");
  std::string address;
  uint16_t port = 0;
  probe.GetSockName(address, port);
  return port;  // closed when probe goes
}

}  // namespace tarn::test
