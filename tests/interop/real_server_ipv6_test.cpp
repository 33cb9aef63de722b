// A real server on the IPv6 loopback: the test starts its own pyftpdlib on
// ::1 over the fixture tree the server script made, then logs on, lists
// and downloads in passive (EPSV) and active (EPRT) mode.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/FTPSocket.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/PyftpdProcess.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempRegistry.h"
#include "transfer/RunTransfer.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::Env;
using test::Holds;
using test::Show;
using test::TakeLog;

// A free port on ::1, or 0 when the machine has no IPv6 loopback.
uint16_t FreeIpv6Port() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin6_port);
  close(fd);
  return port;
}

class RealServerIpv6Test : public ::testing::TestWithParam<int> {  // the passive flag
 protected:
  void SetUp() override {
    const std::string fixture = Env("TARN_FTP_FIXTURE").value_or("");
    const std::string root = Env("TARN_FTP_ROOT").value_or("");
    if (fixture.empty() || root.empty()) GTEST_SKIP() << "no fixture: run through tests/support/ftp-servers.sh";
    if (!test::PyftpdProcess::Available()) GTEST_SKIP() << "no pyftpdlib script";
    port_ = FreeIpv6Port();
    if (port_ == 0) GTEST_SKIP() << "this machine has no IPv6 loopback";
    sums_ = test::ReadFixtureSums(root + "/run/fixture.sha256");
    fixture_ = fixture;

    // Passive ports of their own, apart from the servers' ranges.
    test::PyftpdProcess::Options options;
    options.address = "::1";
    options.port = port_;
    options.passivePorts = GetParam() ? "40900-40924" : "40925-40949";
    options.anonRoot = fixture;
    options.home = scratch_.Path();
    server_ = std::make_unique<test::PyftpdProcess>(options);
    ASSERT_TRUE(server_->Started());
    // Up when it greets; a hang guard, not a timing check.
    for (int i = 0; i < 200 && !socket_; ++i) {
      auto s = std::make_unique<CFTPSocket>(&stop_, GetParam());
      ASSERT_TRUE(s->Create());
      s->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
      if (s->ConnectToServer("::1", port_)) {
        socket_ = std::move(s);
        break;
      }
      usleep(50 * 1000);
    }
    ASSERT_TRUE(socket_) << "pyftpdlib did not start on [::1]:" << port_;
    ASSERT_EQ(socket_->Logon("anonymous", "tarnwick@localhost"), 1);
    TakeLog();
  }
  void TearDown() override {
    socket_.reset();
    server_.reset();
  }

  test::TempRegistry registry_;
  test::ScratchFolder scratch_;
  Event stop_;
  uint16_t port_ = 0;
  std::unique_ptr<test::PyftpdProcess> server_;
  std::string fixture_;
  std::map<std::string, std::string> sums_;
  std::unique_ptr<CFTPSocket> socket_;
};

TEST_P(RealServerIpv6Test, ListsAndDownloadsOverIpv6) {
  const char* verb = GetParam() ? "EPSV\r\n" : "EPRT |2|::1|";
  ASSERT_EQ(socket_->ChangeFolder("/pub"), 1);
  TakeLog();
  const test::ListedFolder folder = test::ListAsTheFolderViewDoes(*socket_, "/pub/", scratch_ / "dirlist.txt");
  EXPECT_EQ(folder.listed, 1);
  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(test::CountStarting(log, verb), 1u) << Show(log);
  EXPECT_EQ(test::CountStarting(log, GetParam() ? "PASV" : "PORT"), 0u) << Show(log);
  EXPECT_NE(folder.Find("data-1m.bin"), nullptr) << folder.text;

  const std::string local = scratch_ / "data-1m.bin";
  auto item = test::DownloadItem("/pub/data-1m.bin", 1048576, local);
  EXPECT_EQ(RunTransfer(*socket_, *item, &stop_, nullptr, nullptr), 1);
  EXPECT_EQ(item->State(), TransferState::Complete);
  EXPECT_EQ(test::Sha256OfFile(local), sums_["pub/data-1m.bin"]);
  log = TakeLog();
  EXPECT_EQ(test::CountStarting(log, verb), 1u) << Show(log);
}

INSTANTIATE_TEST_SUITE_P(Modes, RealServerIpv6Test, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

}  // namespace
}  // namespace tarn
