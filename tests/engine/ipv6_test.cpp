// Servers reached over IPv6: the data connections use EPSV and EPRT there,
// while IPv4 keeps PASV and PORT; several addresses of one site are tried
// in turn.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/FTPSocket.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::DataSend;
using test::FakeFtpServer;
using test::FtpScript;
using test::Reply;
using Lines = std::vector<std::string>;

bool HasIpv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

class Ipv6Test : public ::testing::TestWithParam<int> {  // the passive flag
 protected:
  void SetUp() override {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  }
  std::unique_ptr<CFTPSocket> ConnectVia(const std::vector<std::string>& addresses, uint16_t port) {
    auto socket = std::make_unique<CFTPSocket>(nullptr, GetParam());
    if (!socket->Create()) return nullptr;
    socket->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
    if (!socket->ConnectToAddresses(addresses, port, TickCount())) return nullptr;
    return socket;
  }
  // The data-connection commands the server received, in order.
  static Lines DataCommands(FakeFtpServer& server) {
    Lines found;
    for (const std::string& line : server.Lines())
      for (const char* verb : {"PASV", "PORT", "EPSV", "EPRT"})
        if (line.rfind(verb, 0) == 0) found.push_back(line.substr(0, 4));
    return found;
  }

  test::TempRegistry registry;
  test::ScratchFolder folder;
};

TEST_P(Ipv6Test, ListsAndDownloadsOverIpv6WithTheExtendedCommands) {
  FakeFtpServer server(FakeFtpServer::Family::V6);
  const std::string listing = "-rw-r--r-- 1 u g 5 Mar 05  2024 a\r\n";
  const std::string data(70000, 'z');
  server.On("TYPE", Reply("200 Type set\r\n"))
      .On("LIST", FtpScript{Reply("150 Here\r\n"), DataSend(listing), Reply("226 Done\r\n")})
      .On("RETR /big", FtpScript{Reply("150 Here\r\n"), DataSend(data, 8192), Reply("226 Done\r\n")});
  // An IPv6 literal needs no look-up.
  auto socket = std::make_unique<CFTPSocket>(nullptr, GetParam());
  ASSERT_TRUE(socket->Create());
  socket->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
  ASSERT_TRUE(socket->ConnectToServer("::1", server.Port()));

  LocalFile file;
  ASSERT_TRUE(file.Open(folder / "dirlist.txt", LocalFile::Mode::CreateOrTruncate));
  EXPECT_TRUE(socket->ListToFile(file));
  file.Close();
  EXPECT_EQ(test::ReadAll(folder / "dirlist.txt"), socket->SystLine() + listing);

  LocalFile down;
  ASSERT_TRUE(down.Open(folder / "big", LocalFile::Mode::CreateOrTruncate));
  EXPECT_TRUE(socket->RetrieveToFile(down, "/big", 0));
  down.Close();
  EXPECT_EQ(test::ReadAll(folder / "big"), data);

  const char* verb = GetParam() ? "EPSV" : "EPRT";
  EXPECT_EQ(DataCommands(server), (Lines{verb, verb}));
  if (!GetParam()) {
    // The address named is the connection's own IPv6 address.
    for (const std::string& line : server.Lines())
      if (line.rfind("EPRT", 0) == 0) {
        EXPECT_EQ(line.rfind("EPRT |2|::1|", 0), 0u) << line;
      }
  }
}

TEST_P(Ipv6Test, IPv4KeepsPasvAndPort) {
  FakeFtpServer server;
  server.On("TYPE", Reply("200 Type set\r\n"))
      .On("LIST", FtpScript{Reply("150 Here\r\n"), DataSend("x\r\n"), Reply("226 Done\r\n")});
  auto socket = ConnectVia({"127.0.0.1"}, server.Port());
  ASSERT_TRUE(socket);
  LocalFile file;
  ASSERT_TRUE(file.Open(folder / "dirlist.txt", LocalFile::Mode::CreateOrTruncate));
  EXPECT_TRUE(socket->ListToFile(file));
  EXPECT_EQ(DataCommands(server), Lines{GetParam() ? "PASV" : "PORT"});
}

// A site whose first address refuses: the next one is tried, on the same
// socket object, within the one time limit; the greeting then comes from
// the server that answered.
TEST_P(Ipv6Test, AnAddressThatRefusesPassesToTheNext) {
  FakeFtpServer v4;
  FakeFtpServer v6(FakeFtpServer::Family::V6);
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
    uint16_t port;
  } cases[] = {
      // Nothing listens on ::1 at the IPv4 server's port.
      {"IPv6 refused, then IPv4", {"::1", "127.0.0.1"}, v4.Port()},
      {"IPv4 refused, then IPv6", {"127.0.0.1", "::1"}, v6.Port()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = ConnectVia(c.addresses, c.port);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_TRUE(socket->SendNoop());
  }
  auto none = ConnectVia({"::1", "127.0.0.1"}, test::ClosedPort());
  EXPECT_FALSE(none);
}

// An EPSV reply is read strictly: a port outside 1-65535 or a reply not in
// the "(|||port|)" form opens no data connection.
TEST(Ipv6EpsvTest, MalformedRepliesOpenNoDataConnection) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  test::TempRegistry registry;
  test::ScratchFolder folder;
  for (const char* reply : {"229 Entering Extended Passive Mode (|||70000|)\r\n", "229 (|||0|)\r\n",
                            "229 (||6446|)\r\n", "229 (|||6446)\r\n", "229 no parenthesis\r\n",
                            "229 (|||99999999999999999999|)\r\n", "500 EPSV not understood\r\n"}) {
    SCOPED_TRACE(reply);
    FakeFtpServer server(FakeFtpServer::Family::V6);
    server.On("TYPE", Reply("200 Type set\r\n")).On("EPSV", Reply(reply));
    auto socket = std::make_unique<CFTPSocket>(nullptr, 1);
    ASSERT_TRUE(socket->Create());
    socket->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
    ASSERT_TRUE(socket->ConnectToAddresses({"::1"}, server.Port(), TickCount()));
    LocalFile file;
    ASSERT_TRUE(file.Open(folder / "dirlist.txt", LocalFile::Mode::CreateOrTruncate));
    EXPECT_FALSE(socket->ListToFile(file));
    const Lines lines = server.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LIST"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Ipv6Test, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

}  // namespace
}  // namespace tarn
