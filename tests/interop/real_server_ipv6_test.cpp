// A real server on the IPv6 loopback: the test starts its own pyftpdlib on
// ::1 over the fixture tree the server script made, then logs on, lists
// and downloads in passive (EPSV) and active (EPRT) mode.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/FTPSocket.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempRegistry.h"
#include "transfer/RunTransfer.h"

extern char** environ;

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
    const std::string script = fs::path(__FILE__).parent_path().parent_path() / "support" / "pyftpd_server.py";
    if (!fs::exists(script) || !fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no pyftpdlib script";
    port_ = FreeIpv6Port();
    if (port_ == 0) GTEST_SKIP() << "this machine has no IPv6 loopback";
    sums_ = test::ReadFixtureSums(root + "/run/fixture.sha256");
    fixture_ = fixture;

    // Passive ports of their own, apart from the four servers' ranges.
    const std::string passive = GetParam() ? "40400-40449" : "40450-40499";
    std::vector<std::string> args{"/usr/bin/python3", script,           "--address",       "::1",
                                  "--port",           std::to_string(port_), "--passive-ports", passive,
                                  "--anon-root",      fixture,          "--user",          "tarn6",
                                  "--password-env",   "TARN6_PASS",     "--home",          scratch_.Path()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("TARN6_PASS", "unused", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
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
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  test::TempRegistry registry_;
  test::ScratchFolder scratch_;
  Event stop_;
  uint16_t port_ = 0;
  pid_t server_ = 0;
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
