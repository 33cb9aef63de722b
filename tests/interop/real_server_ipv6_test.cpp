// Real servers on the IPv6 loopback: the script's vsftpd and pure-ftpd on
// ::1, and a pyftpdlib the test starts on ::1 itself over the fixture tree.
// Each logs on, lists, downloads and (with the test account) uploads in
// passive (EPSV) and active (EPRT) mode.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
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

using Param = std::tuple<std::string, int>;  // the server, the passive flag

// The script's IPv6 instances on ::1, and a pyftpdlib the test starts on ::1
// itself ("pyftpdlib-v6").
class RealServerIpv6Test : public ::testing::TestWithParam<Param> {
 protected:
  const std::string& Server() const { return std::get<0>(GetParam()); }
  int Passive() const { return std::get<1>(GetParam()); }

  void SetUp() override {
    const std::string fixture = Env("TARN_FTP_FIXTURE").value_or("");
    const std::string root = Env("TARN_FTP_ROOT").value_or("");
    if (fixture.empty() || root.empty()) GTEST_SKIP() << "no fixture: run through tests/support/ftp-servers.sh";
    sums_ = test::ReadFixtureSums(root + "/run/fixture.sha256");
    std::string login = "anonymous", password = "tarnwick@localhost";
    if (Server() == "pyftpdlib-v6") {
      if (!test::PyftpdProcess::Available()) GTEST_SKIP() << "no pyftpdlib script";
      port_ = FreeIpv6Port();
      if (port_ == 0) GTEST_SKIP() << "this machine has no IPv6 loopback";
      // Passive ports of their own, apart from the servers' ranges.
      test::PyftpdProcess::Options options;
      options.address = "::1";
      options.port = port_;
      options.passivePorts = Passive() ? "40900-40924" : "40925-40949";
      options.anonRoot = fixture;
      options.home = scratch_.Path();
      server_ = std::make_unique<test::PyftpdProcess>(options);
      ASSERT_TRUE(server_->Started());
    } else {
      port_ = static_cast<uint16_t>(
          std::atoi(Env("TARN_FTP_" + test::EnvKeyOf(Server()) + "_PORT").value_or("0").c_str()));
      if (port_ == 0) GTEST_SKIP() << Server() << " is not running (no IPv6 loopback, or not started)";
      login = Env("TARN_FTP_USER").value_or("");
      password = Env("TARN_FTP_PASS").value_or("");
      home_ = Env("TARN_FTP_HOME").value_or("");
    }
    // Up when it greets; a hang guard, not a timing check.
    for (int i = 0; i < 200 && !socket_; ++i) {
      auto s = std::make_unique<CFTPSocket>(&stop_, Passive());
      ASSERT_TRUE(s->Create());
      s->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
      if (s->ConnectToServer("::1", port_)) {
        socket_ = std::move(s);
        break;
      }
      usleep(50 * 1000);
    }
    ASSERT_TRUE(socket_) << Server() << " does not answer on [::1]:" << port_;
    ASSERT_TRUE(socket_->Logon(login, password)) << Show(TakeLog());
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
  std::string home_;  // the test account's home, where it uploads
  std::map<std::string, std::string> sums_;
  std::unique_ptr<CFTPSocket> socket_;
};

TEST_P(RealServerIpv6Test, ListsDownloadsAndUploadsOverIpv6) {
  const char* verb = Passive() ? "EPSV\r\n" : "EPRT |2|::1|";
  ASSERT_TRUE(socket_->ChangeFolder("/pub"));
  TakeLog();
  const test::ListedFolder folder = test::ListAsTheFolderViewDoes(*socket_, "/pub/", scratch_ / "dirlist.txt");
  EXPECT_EQ(folder.listed, 1);
  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(test::CountStarting(log, verb), 1u) << Show(log);
  EXPECT_EQ(test::CountStarting(log, Passive() ? "PASV" : "PORT"), 0u) << Show(log);
  EXPECT_NE(folder.Find("data-1m.bin"), nullptr) << folder.text;

  const std::string local = scratch_ / "data-1m.bin";
  auto item = test::DownloadItem("/pub/data-1m.bin", 1048576, local);
  EXPECT_TRUE(RunTransfer(*socket_, *item, &stop_, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Complete);
  EXPECT_EQ(test::Sha256OfFile(local), sums_["pub/data-1m.bin"]);
  log = TakeLog();
  EXPECT_EQ(test::CountStarting(log, verb), 1u) << Show(log);

  if (home_.empty()) return;  // the spawned server's anonymous log-on only reads
  const std::string name = "v6-" + test::TestNameOf(Server()) + (Passive() ? "-pasv" : "-port") + ".bin";
  test::UploadAndCompare(*socket_, local, name, home_, sums_["pub/data-1m.bin"], &stop_);
}

std::vector<Param> Ipv6Servers() {
  std::vector<Param> params;
  for (const char* server : {"vsftpd-v6", "pure-ftpd-v6", "pyftpdlib-v6"})
    for (int passive : {1, 0}) params.emplace_back(server, passive);
  return params;
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerIpv6Test, ::testing::ValuesIn(Ipv6Servers()), [](const auto& info) {
  return test::TestNameOf(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_Passive" : "_Active");
});

}  // namespace
}  // namespace tarn
