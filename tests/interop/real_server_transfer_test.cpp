// Listings, downloads and uploads against the real FTP servers on loopback,
// each in passive and in active mode.
//
// Run them through the server script with the 50 MiB fixture file:
//
//   bash tests/support/ftp-servers.sh run --big -- ctest --test-dir build -j1 -R Servers --output-on-failure
//
// Files are compared by SHA-256 with the fixture sums the script writes.
// All servers share the test account's home, and several test programs may
// run at once, so everything a test creates there is named after its server
// and mode and removed again. A watchdog bounds every test: should an
// operation hang, it sets the stop event and the test fails instead.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "settings/Settings.h"
#include "engine/FTPSocket.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "platform/Event.h"
#include "platform/LocalFile.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempRegistry.h"
#include "engine/Progress.h"
#include "transfer/RunTransfer.h"
#include "transfer/TransferItem.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::CountStarting;
using test::Env;
using test::Holds;
using test::ListAsTheFolderViewDoes;
using test::ListedFolder;
using test::Show;
using test::TakeLog;
using Lines = std::vector<std::string>;

constexpr const char* kHowToRun =
    "no FTP servers are running: run these tests through `bash tests/support/ftp-servers.sh run --big -- "
    "ctest --test-dir build -j1 -R Servers --output-on-failure`";
// Replies take far less; this only bounds a server that stops answering.
constexpr int kReplyTimeoutSeconds = 20;
// A whole test takes a few seconds; past this the watchdog stops it.
constexpr int kWatchdogMs = 120000;
constexpr uint64_t kBigSize = 52428800;
constexpr uint64_t kMiB = 1048576;
constexpr const char* kBig = "pub/big-50m.bin";

// Counts progress reports and can ask for a cancel after some bytes.
class RecordingProgress : public IProgress {
 public:
  void Update(uint64_t count) override {
    if (updates++ == 0) first = count;
    last = count;
    if (cancelAfter && count >= cancelAfter) cancel.Set();
  }
  Event& CancelEvent() override { return cancel; }
  int PollTimer() override { return kInfinite; }
  Event cancel;
  uint64_t first = 0, last = 0, cancelAfter = 0;
  int updates = 0;
};

bool StartsWith(const Lines& log, size_t index, std::string_view prefix) {
  return index < log.size() && log[index].starts_with(prefix);
}

// The index of the first line equal to `line`, or the log's size.
size_t IndexOf(const Lines& log, std::string_view line) {
  return static_cast<size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

using Param = std::tuple<std::string, int>;  // the server, the passive flag

class RealServerTransferTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    std::optional<std::string> up = Env("TARN_FTP_SERVERS_UP");
    if (!up) GTEST_SKIP() << kHowToRun;
    std::vector<std::string> running = test::SplitList(*up);
    if (std::find(running.begin(), running.end(), Server()) == running.end())
      GTEST_SKIP() << Server() << " is not running (TARN_FTP_SERVERS_UP=" << *up << ")";

    std::string portName = "TARN_FTP_" + test::EnvKeyOf(Server()) + "_PORT";
    port_ = std::atoi(Env(portName).value_or("0").c_str());
    ASSERT_GT(port_, 0) << portName << " is not set although " << Server() << " is listed as up";
    user_ = Env("TARN_FTP_USER").value_or("");
    password_ = Env("TARN_FTP_PASS").value_or("");
    home_ = Env("TARN_FTP_HOME").value_or("");
    fixture_ = Env("TARN_FTP_FIXTURE").value_or("");
    std::string root = Env("TARN_FTP_ROOT").value_or("");
    ASSERT_FALSE(user_.empty() || password_.empty() || home_.empty() || fixture_.empty() || root.empty())
        << "the servers' status variables are incomplete";
    sums_ = test::ReadFixtureSums(root + "/run/fixture.sha256");
    ASSERT_TRUE(sums_.count("pub/data-1m.bin")) << "no fixture sums in " << root << "/run/fixture.sha256";
    ASSERT_FALSE(scratch_.Path().empty());

    ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", kReplyTimeoutSeconds));
    TakeLog();
    watchdog_ = std::thread([this] {
      if (!finished_.Wait(kWatchdogMs)) stop.Set();
    });
  }

  void TearDown() override {
    finished_.Set();
    if (watchdog_.joinable()) watchdog_.join();
    EXPECT_FALSE(stop.IsSet()) << "the watchdog stopped an operation that hung";
    socket.reset();
    for (const fs::path& path : cleanUp_) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    TakeLog();
  }

  const std::string& Server() const { return std::get<0>(GetParam()); }
  int Passive() const { return std::get<1>(GetParam()); }
  // A name of this test's own: "what-pure_ftpd-active".
  std::string Own(const std::string& what) const {
    return what + "-" + test::TestNameOf(Server()) + (Passive() ? "-passive" : "-active");
  }

  // Connects in this test's mode and logs on as the test account; the log
  // starts empty after.
  void LogOn() {
    socket = std::make_unique<CFTPSocket>(&stop, Passive());
    ASSERT_TRUE(socket->Create());
    ASSERT_TRUE(socket->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose));
    ASSERT_TRUE(socket->ConnectToServer("127.0.0.1", port_)) << Show(TakeLog());
    ASSERT_TRUE(socket->Logon(user_, password_)) << Show(TakeLog());
    TakeLog();
  }

  void RequireBig() {
    if (Env("TARN_FTP_BIG").value_or("0") != "1" || !sums_.count(kBig))
      GTEST_SKIP() << "the 50 MiB fixture file is missing: start the servers with --big";
  }

  std::string Sum(const std::string& fixturePath) const {
    auto found = sums_.find(fixturePath);
    return found == sums_.end() ? std::string() : found->second;
  }
  uint64_t FixtureSize(const std::string& fixturePath) const {
    return static_cast<uint64_t>(fs::file_size(fs::path(fixture_) / fixturePath));
  }

  // Where a server path of the (chrooted) test account lies on disk. The
  // path is removed before the test uses it and again after it.
  fs::path OnDisk(const std::string& serverPath) {
    fs::path path = fs::path(home_) / serverPath.substr(serverPath.find_first_not_of('/'));
    std::error_code ignored;
    fs::remove_all(path, ignored);
    cleanUp_.push_back(path);
    return path;
  }

  // The data connection went the way of this test's mode.
  void ExpectModeUsed(const Lines& log) const {
    EXPECT_EQ(CountStarting(log, "PASV\r\n"), Passive() ? 1u : 0u) << Show(log);
    EXPECT_EQ(CountStarting(log, "PORT 127,0,0,1,"), Passive() ? 0u : 1u) << Show(log);
  }

  // Downloads the fixture file `fixturePath` (relative, "pub/...") into a
  // new local file and checks it byte for byte by its SHA-256.
  void ExpectDownloadMatches(const std::string& fixturePath) {
    SCOPED_TRACE(fixturePath);
    uint64_t size = FixtureSize(fixturePath);
    std::string local = scratch_ / fs::path(fixturePath).filename().string();
    auto item = test::DownloadItem("/" + fixturePath, size, local);
    ASSERT_EQ(item->ascii, 0);
    RecordingProgress progress;
    TakeLog();

    EXPECT_TRUE(RunTransfer(*socket, *item, &stop, &progress.cancel, &progress).Ok());
    Lines log = TakeLog();
    EXPECT_EQ(item->State(), TransferState::Complete) << Show(log);
    EXPECT_EQ(item->StartOffset(), 0u);
    EXPECT_EQ(test::Sha256OfFile(local), Sum(fixturePath));
    EXPECT_EQ(progress.last, size);
    EXPECT_EQ(socket->IsBusy(), 0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "TYPE I\r\n") << Show(log);
    EXPECT_TRUE(Holds(log, "RETR /" + fixturePath + "\r\n")) << Show(log);
    EXPECT_EQ(CountStarting(log, "REST"), 0u) << "no local file, so nothing to resume\n" << Show(log);
    ExpectModeUsed(log);
    EXPECT_TRUE(log.back().starts_with(item->name + " transfer complete.  Received " + std::to_string(size) +
                                       " bytes in "))
        << Show(log);
    // The remote date is stamped on the file.
    struct stat st {};
    timespec expected{};
    ASSERT_EQ(stat(local.c_str(), &st), 0);
    ASSERT_TRUE(item->GetFileTime(expected));
    EXPECT_EQ(st.st_mtim.tv_sec, expected.tv_sec);
  }

  // Uploads the local file to /incoming/ and checks what arrived on disk.
  void ExpectUploadArrives(const std::string& local, const std::string& sum) {
    std::string name = LocalFileName(local);
    SCOPED_TRACE(name);
    fs::path onDisk = OnDisk("/incoming/" + name);
    CTransferItem item(CProfile("test"), local, "/incoming/");
    ASSERT_EQ(item.ascii, 0);
    uint64_t size = item.size;
    ASSERT_EQ(size, fs::file_size(local));
    RecordingProgress progress;
    TakeLog();

    EXPECT_TRUE(RunTransfer(*socket, item, &stop, &progress.cancel, &progress).Ok());
    Lines log = TakeLog();
    EXPECT_EQ(item.State(), TransferState::Complete) << Show(log);
    EXPECT_EQ(progress.last, size);
    EXPECT_EQ(socket->IsBusy(), 0);
    ASSERT_TRUE(fs::is_regular_file(onDisk)) << onDisk << "\n" << Show(log);
    EXPECT_EQ(fs::file_size(onDisk), size);
    EXPECT_EQ(test::Sha256OfFile(onDisk.string()), sum);
    EXPECT_TRUE(Holds(log, "TYPE I\r\n")) << Show(log);
    EXPECT_TRUE(Holds(log, "STOR " + name + "\r\n")) << Show(log);
    ExpectModeUsed(log);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with(name + " transfer complete.  Received " + std::to_string(size) + " bytes in "))
        << Show(log);
  }

  test::TempRegistry registry;
  Event stop;
  std::unique_ptr<CFTPSocket> socket;
  test::ScratchFolder scratch_;
  int port_ = 0;
  std::string user_, password_, home_, fixture_;
  std::map<std::string, std::string> sums_;

 private:
  std::vector<fs::path> cleanUp_;
  Event finished_;
  std::thread watchdog_;
};

// --------------------------------------------------------------- listing

TEST_P(RealServerTransferTest, ListsTheFolderIntoAFileThatStartsWithTheSystLine) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  ASSERT_EQ(socket->SystLine(), "SYST=215 UNIX Type: L8\r\n\r\n");
  ASSERT_TRUE(socket->ChangeFolder("/pub"));
  TakeLog();
  const ListedFolder folder = ListAsTheFolderViewDoes(*socket, "/pub/", scratch_ / "dirlist.txt");
  EXPECT_EQ(folder.listed, 1);
  Lines log = TakeLog();
  EXPECT_EQ(socket->IsBusy(), 0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "TYPE A\r\n") << Show(log);
  EXPECT_TRUE(Holds(log, "LIST\r\n")) << Show(log);
  EXPECT_TRUE(log.back().starts_with("226")) << Show(log);
  ExpectModeUsed(log);

  const std::string& text = folder.text;
  ASSERT_TRUE(text.starts_with(socket->SystLine())) << text;
  // The listing as the folder view reads it: every fixture entry, with the
  // file sizes of the fixture.
  auto find = [&](const std::string& name) { return folder.Find(name); };
  for (const char* name : {"readme.txt", "file with spaces.txt", "data-1m.bin", "big-50m.bin"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "big-50m.bin" && !sums_.count(kBig)) continue;
    const CFTPItem* entry = find(name);
    ASSERT_NE(entry, nullptr) << text;
    EXPECT_FALSE(entry->IsFolder());
    EXPECT_EQ(entry->Size(), FixtureSize(std::string("pub/") + name));
  }
  for (const char* name : {"sub", "empty"}) {
    SCOPED_TRACE(name);
    const CFTPItem* entry = find(name);
    ASSERT_NE(entry, nullptr) << text;
    EXPECT_TRUE(entry->IsFolder());
  }
  EXPECT_NE(find("readme-link.txt"), nullptr) << text;
  EXPECT_NE(find("sub-link"), nullptr) << text;
}

// With the server's features asked for, the servers that offer MLSD list
// with it (vsftpd offers none and is listed with LIST); either way the
// entries are the fixture's, and MLSD gives the exact UTC times.
TEST_P(RealServerTransferTest, ListsWithMlsdWhereOfferedAndFindsTheFixture) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  EXPECT_TRUE(socket->NegotiateFeatures());
  const bool offered = Server() != "vsftpd";
  EXPECT_EQ(socket->Features().mlsd, offered);
  ASSERT_TRUE(socket->ChangeFolder("/pub"));
  TakeLog();
  const ListedFolder folder = ListAsTheFolderViewDoes(*socket, "/pub/", scratch_ / "dirlist.txt");
  EXPECT_EQ(folder.listed, 1);
  EXPECT_EQ(socket->LastListingWasMlsd(), offered);
  Lines log = TakeLog();
  EXPECT_TRUE(Holds(log, offered ? "MLSD\r\n" : "LIST\r\n")) << Show(log);
  const std::string& text = folder.text;
  auto find = [&](const std::string& name) { return folder.Find(name); };
  const OleDate fixtureTime = test::FixtureTime();
  for (const char* name : {"readme.txt", "file with spaces.txt", "data-1m.bin"}) {
    SCOPED_TRACE(name);
    const CFTPItem* entry = find(name);
    ASSERT_NE(entry, nullptr) << text;
    EXPECT_FALSE(entry->IsFolder());
    EXPECT_EQ(entry->Size(), FixtureSize(std::string("pub/") + name));
    if (offered) {
      EXPECT_EQ(entry->Date(), fixtureTime) << text;
    }
  }
  for (const char* name : {"sub", "empty"}) {
    const CFTPItem* entry = find(name);
    ASSERT_NE(entry, nullptr) << name << "\n" << text;
    EXPECT_TRUE(entry->IsFolder()) << name;
  }
  EXPECT_NE(find("readme-link.txt"), nullptr) << text;
  EXPECT_EQ(find("."), nullptr);
  EXPECT_EQ(find(".."), nullptr);
}

// --------------------------------------------------------------- downloads

TEST_P(RealServerTransferTest, DownloadsSmallFilesByteForByte) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  for (const char* path : {"pub/sub/nested.bin", "pub/data-1m.bin"}) ExpectDownloadMatches(path);
}

TEST_P(RealServerTransferTest, DownloadsThe50MiBFileByteForByte) {
  ASSERT_NO_FATAL_FAILURE(RequireBig());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(LogOn());
  ExpectDownloadMatches(kBig);
}

// What a server does with text in ASCII mode (TYPE A), as seen on these
// servers: vsftpd, as configured here, sends a file's bytes as they are and
// stores what arrives as it arrives; the others send LF line ends as CR LF
// and store CR LF as LF.
bool ConvertsAsciiText(const std::string& server) { return server != "vsftpd"; }

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

TEST_P(RealServerTransferTest, DownloadsATextFileInAsciiModeByteForByte) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  // A text file in ASCII mode; the name holds spaces.
  const std::string fixturePath = "pub/file with spaces.txt";
  std::string original = test::ReadAll((fs::path(fixture_) / fixturePath).string());
  ASSERT_NE(original.find('\n'), std::string::npos);
  ASSERT_EQ(original.find('\r'), std::string::npos);
  std::string local = scratch_ / "file with spaces.txt";
  // A partial file of an earlier try is replaced, not resumed.
  test::WriteAll(local, original.substr(0, 5));
  auto item = test::DownloadItem("/" + fixturePath, original.size(), local);
  // The flag the program's list of ASCII extensions gives a ".txt" file.
  item->ascii = 1;

  EXPECT_TRUE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  Lines log = TakeLog();
  EXPECT_EQ(item->State(), TransferState::Complete) << Show(log);
  EXPECT_EQ(item->StartOffset(), 0u);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "TYPE A\r\n") << Show(log);
  EXPECT_TRUE(Holds(log, "file with spaces.txt: ASCII transfers cannot resume; starting again from the beginning\r\n"))
      << Show(log);
  EXPECT_EQ(CountStarting(log, "REST"), 0u) << Show(log);
  EXPECT_TRUE(Holds(log, "RETR /" + fixturePath + "\r\n")) << Show(log);
  EXPECT_EQ(test::ReadAll(local), original);
  // The count is of the bytes on the wire, in the server's ASCII form.
  const size_t onTheWire = ConvertsAsciiText(Server()) ? WithCrLf(original).size() : original.size();
  EXPECT_TRUE(log.back().starts_with("file with spaces.txt transfer complete.  Received " + std::to_string(onTheWire) +
                                     " bytes in "))
      << Show(log);

  // A retrieval into an open file (viewing, description files) likewise.
  const std::string readme = test::ReadAll((fs::path(fixture_) / "pub/readme.txt").string());
  ASSERT_NE(readme.find('\n'), std::string::npos);
  const std::string viewed = scratch_ / "readme.txt";
  LocalFile file;
  ASSERT_TRUE(file.Open(viewed, LocalFile::Mode::CreateOrTruncate));
  EXPECT_TRUE(socket->RetrieveToFile(file, "/pub/readme.txt", 1)) << Show(TakeLog());
  file.Close();
  EXPECT_EQ(test::ReadAll(viewed), readme);
}

// A text file with LF line ends goes as CR LF in ASCII mode: vsftpd stores
// those bytes, the others turn them back into the file as it was. In binary
// mode every server stores the file byte for byte.
TEST_P(RealServerTransferTest, UploadsATextFileWithCrLfInAsciiModeAndAsItIsInBinaryMode) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += "Line " + std::to_string(i) + " of the text.\n";
  for (int ascii : {1, 0}) {
    SCOPED_TRACE(ascii ? "ascii" : "binary");
    const std::string name = Own(ascii ? "up-ascii" : "up-binary") + ".txt";
    const std::string local = scratch_ / name;
    test::WriteAll(local, text);
    fs::path onDisk = OnDisk("/incoming/" + name);
    CTransferItem item(CProfile("test"), local, "/incoming/");
    item.ascii = ascii;
    RecordingProgress progress;
    TakeLog();

    EXPECT_TRUE(RunTransfer(*socket, item, &stop, &progress.cancel, &progress).Ok());
    Lines log = TakeLog();
    EXPECT_EQ(item.State(), TransferState::Complete) << Show(log);
    EXPECT_TRUE(Holds(log, ascii ? "TYPE A\r\n" : "TYPE I\r\n")) << Show(log);
    // Progress and the log count the local file's bytes.
    EXPECT_EQ(progress.last, text.size());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with(name + " transfer complete.  Received " + std::to_string(text.size()) +
                                       " bytes in "))
        << Show(log);
    const std::string stored = test::ReadAll(onDisk.string());
    const bool crlfOnDisk = ascii && !ConvertsAsciiText(Server());
    EXPECT_EQ(stored.size(), crlfOnDisk ? WithCrLf(text).size() : text.size());
    EXPECT_TRUE(stored == (crlfOnDisk ? WithCrLf(text) : text)) << "the stored file differs";
  }
}

// A text file that has CR LF line ends already goes as it is in ASCII
// mode, never as CR CR LF: vsftpd stores exactly those bytes, the others
// store the text with LF line ends.
TEST_P(RealServerTransferTest, UploadsACrLfTextFileInAsciiModeAsCrLfText) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  std::string lf;
  for (int i = 0; lf.size() < 200000; ++i) lf += "Line " + std::to_string(i) + " of the text.\n";
  const std::string crLf = WithCrLf(lf);
  const std::string name = Own("up-crlf") + ".txt";
  const std::string local = scratch_ / name;
  test::WriteAll(local, crLf);
  fs::path onDisk = OnDisk("/incoming/" + name);
  CTransferItem item(CProfile("test"), local, "/incoming/");
  item.ascii = 1;
  RecordingProgress progress;
  TakeLog();

  EXPECT_TRUE(RunTransfer(*socket, item, &stop, &progress.cancel, &progress).Ok());
  Lines log = TakeLog();
  EXPECT_EQ(item.State(), TransferState::Complete) << Show(log);
  EXPECT_EQ(progress.last, crLf.size());
  const std::string stored = test::ReadAll(onDisk.string());
  EXPECT_EQ(stored.find("\r\r"), std::string::npos) << "a CR doubled on the way";
  EXPECT_TRUE(stored == (ConvertsAsciiText(Server()) ? lf : crLf)) << "the stored file differs";
}

TEST_P(RealServerTransferTest, ResumesAPartialDownloadFromItsLength) {
  ASSERT_NO_FATAL_FAILURE(RequireBig());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(LogOn());
  std::string local = scratch_ / "big-50m.bin";
  {
    std::string whole = test::ReadAll((fs::path(fixture_) / kBig).string());
    ASSERT_EQ(whole.size(), kBigSize);
    test::WriteAll(local, whole.substr(0, kMiB));
  }
  ASSERT_EQ(LocalFileSize(local), static_cast<int64_t>(kMiB));
  auto item = test::DownloadItem(std::string("/") + kBig, kBigSize, local);
  RecordingProgress progress;

  EXPECT_TRUE(RunTransfer(*socket, *item, &stop, &progress.cancel, &progress).Ok());
  Lines log = TakeLog();
  EXPECT_EQ(item->State(), TransferState::Complete) << Show(log);
  EXPECT_EQ(item->StartOffset(), kMiB);
  EXPECT_EQ(test::Sha256OfFile(local), Sum(kBig));
  // Counting starts at the kept part.
  EXPECT_GT(progress.first, kMiB);
  EXPECT_EQ(progress.last, kBigSize);
  size_t rest = IndexOf(log, "REST 1048576\r\n");
  ASSERT_LT(rest, log.size()) << Show(log);
  EXPECT_TRUE(StartsWith(log, rest + 1, "350")) << Show(log);
  EXPECT_GT(IndexOf(log, "RETR /pub/big-50m.bin\r\n"), rest) << Show(log);
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("big-50m.bin transfer complete.  Received 52428800 bytes in ")) << Show(log);
}

TEST_P(RealServerTransferTest, RetrOfAMissingFileEndsInErrorAndTheConnectionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  std::string remote = "/pub/" + Own("no-such-file") + ".bin";
  std::string local = scratch_ / "missing.bin";
  auto item = test::DownloadItem(remote, 10, local);

  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  Lines log = TakeLog();
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_EQ(socket->IsBusy(), 0);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
  size_t retr = IndexOf(log, "RETR " + remote + "\r\n");
  ASSERT_LT(retr, log.size()) << Show(log);
  EXPECT_EQ(retr + 2, log.size()) << "the refusal is the last line\n" << Show(log);
  EXPECT_TRUE(StartsWith(log, retr + 1, "550")) << Show(log);
  // The data connection never started, so no transfer line and no ABOR.
  EXPECT_EQ(CountStarting(log, "missing.bin transfer"), 0u) << Show(log);
  EXPECT_EQ(CountStarting(log, item->name + " transfer"), 0u) << Show(log);
  EXPECT_EQ(CountStarting(log, "ABOR"), 0u) << Show(log);
  // Nor was a local file made for it.
  EXPECT_FALSE(LocalFileExists(local));

  tarn::Reply reply;
  EXPECT_TRUE(socket->Command("NOOP\r\n", 0, {"200"}, &reply)) << reply.Final();
  EXPECT_EQ(socket->CurrentFolder(), "/");
}

TEST_P(RealServerTransferTest, CancelInTheMiddleAbortsAndClosesTheConnection) {
  ASSERT_NO_FATAL_FAILURE(RequireBig());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(LogOn());
  std::string local = scratch_ / "big-50m.bin";
  auto item = test::DownloadItem(std::string("/") + kBig, kBigSize, local);
  RecordingProgress progress;
  progress.cancelAfter = 8 * kMiB;

  const tarn::Result result = RunTransfer(*socket, *item, &stop, &progress.cancel, &progress);
  EXPECT_EQ(result.kind, tarn::Result::Kind::Cancelled) << result.Describe();
  Lines log = TakeLog();
  EXPECT_EQ(item->State(), TransferState::Cancelled) << Show(log);
  EXPECT_EQ(socket->IsBusy(), 0);
  // The server is told to stop, and its answers are never waited for: the
  // connection is closed, and the next transfer needs a new one.
  EXPECT_EQ(socket->IsConnected(), 0) << Show(log);
  EXPECT_FALSE(socket->IsOpen());
  size_t incomplete = IndexOf(log, "big-50m.bin transfer incomplete");
  size_t abor = IndexOf(log, "ABOR\r\n");
  ASSERT_LT(incomplete, log.size()) << Show(log);
  ASSERT_LT(abor, log.size()) << Show(log);
  EXPECT_GT(abor, incomplete) << Show(log);
  EXPECT_LT(IndexOf(log, "Connection closed: Cancelled\r\n"), log.size()) << Show(log);
  EXPECT_EQ(IndexOf(log, "NOOP\r\n"), log.size()) << Show(log);
  // What arrived is the start of the file, and the cancel came well before
  // its end.
  int64_t kept = LocalFileSize(local);
  EXPECT_GE(kept, static_cast<int64_t>(8 * kMiB));
  EXPECT_LT(kept, static_cast<int64_t>(kBigSize));
  if (kept > 0) {
    std::optional<std::string> prefix =
        test::Sha256OfFile((fs::path(fixture_) / kBig).string(), static_cast<uint64_t>(kept));
    EXPECT_EQ(test::Sha256OfFile(local), prefix);
  }

  // On a new connection the next download works.
  ASSERT_NO_FATAL_FAILURE(LogOn());
  ExpectDownloadMatches("pub/sub/nested.bin");
}

// --------------------------------------------------------------- uploads

TEST_P(RealServerTransferTest, UploadsASmallFileByteForByte) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 131 + i / 7) & 0xFF);
  std::string local = scratch_ / (Own("up-small") + ".bin");
  test::WriteAll(local, bytes);
  ExpectUploadArrives(local, test::Sha256Hex(bytes));
}

TEST_P(RealServerTransferTest, UploadsThe50MiBFileByteForByte) {
  ASSERT_NO_FATAL_FAILURE(RequireBig());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(LogOn());
  // The fixture file itself, under a name of this test's own.
  std::string local = scratch_ / (Own("up-big") + ".bin");
  fs::create_symlink(fs::path(fixture_) / kBig, local);
  ExpectUploadArrives(local, Sum(kBig));
}

// Binary transfers of a plain connection to and from a regular file are
// moved by the kernel (splice, sendfile), byte for byte like the others.
TEST_P(RealServerTransferTest, BinaryTransfersAreMovedByTheKernelByteForByte) {
  ASSERT_NO_FATAL_FAILURE(LogOn());
  ExpectDownloadMatches("pub/data-1m.bin");
  EXPECT_TRUE(socket->LastTransferKernelMoved());
  std::string local = scratch_ / (Own("up-kernel") + ".bin");
  fs::copy_file(fs::path(fixture_) / "pub/data-1m.bin", local);
  ExpectUploadArrives(local, Sum("pub/data-1m.bin"));
  EXPECT_TRUE(socket->LastTransferKernelMoved());
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTransferTest,
                         ::testing::Combine(::testing::ValuesIn(test::ServersToTest()), ::testing::Values(1, 0)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return test::TestNameOf(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_Passive" : "_Active");
                         });

// --------------------------------------------------------------- SHA-256

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(test::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(test::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(test::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million "a" added in uneven pieces crosses every block boundary case.
  test::Sha256 hash;
  std::string piece(997, 'a');
  size_t left = 1000000;
  for (; left >= piece.size(); left -= piece.size()) hash.Add(piece);
  hash.Add(std::string(left, 'a'));
  EXPECT_EQ(hash.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, FilePrefixAndMissingFile) {
  test::ScratchFolder scratch;
  std::string path = scratch / "f";
  test::WriteAll(path, "abcdef");
  EXPECT_EQ(test::Sha256OfFile(path, 3), test::Sha256Hex("abc"));
  EXPECT_EQ(test::Sha256OfFile(path), test::Sha256Hex("abcdef"));
  EXPECT_EQ(test::Sha256OfFile(path, 7), std::nullopt);
  EXPECT_EQ(test::Sha256OfFile(scratch / "none"), std::nullopt);
}

}  // namespace
}  // namespace tarn
