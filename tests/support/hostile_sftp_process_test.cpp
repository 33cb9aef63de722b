/*
 * Runs the hostile SFTP helper with a real scenario and checks that it writes a known_hosts line
 * for its reported port, reports a fingerprint of the expected shape and greets a client with an
 * SSH banner. It also checks that an unknown scenario leaves the helper without a port.
 */
#include "tests/support/HostileSftpProcess.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <fstream>

namespace tarn::test {
namespace {

// The first line a server at PORT on loopback sends (an SSH server's banner),
// waiting at most 20 s for it.
std::string FirstLineAt(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  timeval wait{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string line;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Reads a byte at a time so nothing past the newline is consumed, stopping at 256 bytes, a
    // newline, an error or the receive timeout; a failed socket or connection gives an empty
    // string.
    char c;
    while (line.size() < 256 && recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
  }
  close(fd);
  return line;
}

TEST(HostileSftpProcess, RunsTheScenarioAndTellsItsPortAndHostKey) {
  // Skips rather than fails where the interpreter or its library is absent.
  if (!HostileSftpProcess::Available()) GTEST_SKIP() << "no /usr/bin/python3 with python3-paramiko";
  char folder[] = "/tmp/tarn-hostile-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string knownHosts = std::string(folder) + "/known_hosts";
  HostileSftpProcess::Options options;
  options.scenario = "bad-names";
  options.knownHosts = knownHosts;
  options.lifetimeSeconds = 60;
  HostileSftpProcess server(options);
  ASSERT_TRUE(server.Started());
  std::ifstream file(knownHosts);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line.rfind("[127.0.0.1]:" + std::to_string(server.Port()) + " ssh-ed25519 ", 0), 0u) << line;
  // The folder can go once the line has been read; the remaining checks use only the running
  // server.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(server.Fingerprint().rfind("SHA256:", 0), 0u) << server.Fingerprint();
  // Seven characters of prefix plus 43 after it.
  EXPECT_EQ(server.Fingerprint().size(), 7u + 43u) << server.Fingerprint();
  EXPECT_EQ(FirstLineAt(server.Port()).rfind("SSH-2.0-", 0), 0u);
}

TEST(HostileSftpProcess, AnUnknownScenarioDoesNotStart) {
  if (!HostileSftpProcess::Available()) GTEST_SKIP() << "no /usr/bin/python3 with python3-paramiko";
  HostileSftpProcess::Options options;
  options.scenario = "no-such-scenario";
  HostileSftpProcess server(options);
  // Started() needs a numeric port line from the script, so with no port line port_ stays 0.
  EXPECT_FALSE(server.Started());
}

}  // namespace
}  // namespace tarn::test
