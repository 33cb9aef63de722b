// Background transfers against the real FTP servers on loopback: the
// transfer list and its workers download and upload with the test account,
// in sequence and side by side, and a refused log-on ends only its own item.
//
//   bash tests/support/ftp-servers.sh run -- ctest --test-dir build -R Workers --output-on-failure
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "model/FTPItem.h"
#include "platform/Event.h"
#include "platform/FrameBus.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferWorkers.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::Env;

// Answers refresh requests at once and notes the paths.
class RefreshBus : public FrameBus {
 public:
  // Posted messages are dropped, so the tests see only what the workers send and wait on.
  void Post(FrameMessage) override {}
  // Records each refresh path, then reports a zero result and success, so a worker waiting on this
  // send always goes on at once.
  bool Send(FrameMessage message, Event*, intptr_t* result) override {
    if (message.id == WM_REFRESH_FOLDER) refreshed.push_back(message.text);
    if (result) *result = 0;
    return true;
  }
  std::vector<std::string> refreshed;
};

// Runs once per server name; a server counts as running only if its name appears somewhere in
// TARN_FTP_SERVERS_UP, and the port comes from that server's own variable.
class RealServerWorkersTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string up = Env("TARN_FTP_SERVERS_UP").value_or("");
    if (up.find(GetParam()) == std::string::npos) GTEST_SKIP() << GetParam() << " is not running";
    // A missing port variable gives 0, which the ASSERT_GT below turns into a failure rather than
    // a connect to port 0.
    port_ = std::atoi(Env("TARN_FTP_" + test::EnvKeyOf(GetParam()) + "_PORT").value_or("0").c_str());
    home_ = Env("TARN_FTP_HOME").value_or("");
    // Maps fixture paths such as "pub/data-1m.bin" to SHA-256 digests that the downloads are later
    // checked against.
    sums_ = test::ReadFixtureSums(Env("TARN_FTP_ROOT").value_or("") + "/run/fixture.sha256");
    ASSERT_GT(port_, 0);
    ASSERT_TRUE(sums_.count("pub/data-1m.bin"));
    // Written before any TransferWorkers exist, so every worker started in RunAll reads this
    // value.
    WriteProfileInt(kSettingsSection, "ConnectTimeout", 20);
  }
  // Loopback profile with the test account, pasvMode 1, one retry and no retry delay, so a failing
  // item ends quickly.
  CProfile Account(const std::string& name) {
    CProfile p(name);
    p.host = "127.0.0.1";
    p.port = port_;
    p.login = Env("TARN_FTP_USER").value_or("");
    p.password = Env("TARN_FTP_PASS").value_or("");
    p.pasvMode = 1;
    p.retries = 1;
    p.retryDelay = 0;
    return p;
  }
  void Download(const CProfile& site, const std::string& fixturePath, uint64_t size) {
    // The local name is only the last path component, e.g. "pub/sub/nested.bin" lands as
    // scratch/nested.bin; the remote path gets a leading slash.
    const std::string name = fs::path(fixturePath).filename();
    list_.AddDownload(site, test::RemoteFile("/" + fixturePath, size), scratch_ / name);
  }
  // Runs the queued items to their end; false when they did not end.
  bool RunAll() {
    // Workers live only for this call and are destroyed on return; shutdown_ is never set here.
    TransferWorkers workers(list_, shutdown_, &bus_);
    workers.Start();
    const uint64_t start = TickCount();
    // Polls every 20 ticks for at most 60000 ticks; Wait on a fresh, never-set Event serves as the
    // pause.
    while (TickCount() - start < 60000) {
      // All three checks are needed, since a queue with nothing pending and no busy worker can
      // still hold an item left Active.
      bool ended = workers.ActiveWorkers() == 0 && list_.CountPending() == 0;
      list_.ForEach([&](CTransferItem& item) { ended = ended && item.State() != TransferState::Active; });
      if (ended) return true;
      Event().Wait(20);
    }
    return false;
  }
  // States come back in the order the items were added, which the expected vectors rely on.
  std::vector<TransferState> States() {
    std::vector<TransferState> states;
    list_.ForEach([&](CTransferItem& item) { states.push_back(item.State()); });
    return states;
  }

  test::TempRegistry registry_;
  test::ScratchFolder scratch_;
  CTransferList list_;
  Event shutdown_{Event::Mode::ManualReset};
  RefreshBus bus_;
  int port_ = 0;
  std::string home_;
  std::map<std::string, std::string> sums_;
};

// Five items, counting the refresh marker, which must also end Complete.
TEST_P(RealServerWorkersTest, OneWorkerDownloadsUploadsAndRefreshesInListOrder) {
  WriteProfileInt(kSettingsSection, "TransferMethod", 0);
  const CProfile site = Account("Workers " + GetParam());
  Download(site, "pub/readme.txt", 90);
  Download(site, "pub/sub/nested.bin", 3000);
  Download(site, "pub/data-1m.bin", 1048576);
  const std::string upload = "workers-" + GetParam() + ".txt";
  test::WriteAll(scratch_ / upload, "sent by a background worker\n");
  list_.AddUpload(site, scratch_ / upload, "/incoming/");
  // The marker follows the upload, and exactly one refresh of "/incoming/" is expected through the
  // bus.
  list_.AddRefreshMarker("/incoming/");
  ASSERT_TRUE(RunAll());
  EXPECT_EQ(States(), std::vector<TransferState>(5, TransferState::Complete));
  for (const char* path : {"pub/readme.txt", "pub/sub/nested.bin", "pub/data-1m.bin"})
    EXPECT_EQ(test::Sha256OfFile(scratch_ / fs::path(path).filename().string()), sums_[path]) << path;
  // The upload lands under the server's home folder and is removed afterwards so a later run
  // starts without it.
  const fs::path stored = fs::path(home_) / "incoming" / upload;
  EXPECT_EQ(test::ReadAll(stored.string()), "sent by a background worker\n");
  EXPECT_EQ(bus_.refreshed, std::vector<std::string>{"/incoming/"});
  fs::remove(stored);
}

// The refused item comes first, with up to three transfers at once, so the other three downloads
// must finish despite its failure.
TEST_P(RealServerWorkersTest, SideBySideWorkersAndARefusedLogOnEndOnlyItsOwnItem) {
  WriteProfileInt(kSettingsSection, "TransferMethod", 1);
  WriteProfileInt(kSettingsSection, "LimitTransfers", 1);
  WriteProfileInt(kSettingsSection, "MaxTransfers", 3);
  CProfile refused = Account("Refused " + GetParam());
  // A wrong password with two retries must end only this item, in Error.
  refused.password = "not-the-password";
  refused.retries = 2;
  list_.AddDownload(refused, test::RemoteFile("/pub/readme.txt", 90), scratch_ / "refused.txt");
  const CProfile site = Account("Side " + GetParam());
  Download(site, "pub/readme.txt", 90);
  Download(site, "pub/sub/nested.bin", 3000);
  Download(site, "pub/data-1m.bin", 1048576);
  ASSERT_TRUE(RunAll());
  EXPECT_EQ(States(), (std::vector<TransferState>{TransferState::Error, TransferState::Complete,
                                                  TransferState::Complete, TransferState::Complete}));
  // A refused log-on leaves no local file behind.
  EXPECT_FALSE(fs::exists(scratch_ / "refused.txt"));
  EXPECT_EQ(test::Sha256OfFile(scratch_ / "data-1m.bin"), sums_["pub/data-1m.bin"]);
}

// One instance per server from ServersToTest, each named through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Servers, RealServerWorkersTest, ::testing::ValuesIn(test::ServersToTest()),
                         [](const auto& info) { return test::TestNameOf(info.param); });

}  // namespace
}  // namespace tarn
