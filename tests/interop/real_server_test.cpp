// The control-connection commands against real FTP servers on loopback.
//
// Run them through the server script, which starts vsftpd, pure-ftpd,
// proftpd and pyftpdlib and puts their ports in the environment:
//
//   bash tests/support/ftp-servers.sh run -- ctest --test-dir build -j1 --output-on-failure
//
// Every test runs once per server. The four servers the script knows are
// always registered, so the test names are the same with or without the
// servers; this matters because ctest keeps the list gtest_discover_tests
// found until the test program is rebuilt, and a list taken without the
// servers would otherwise make a later run with them match no test at all.
// A server named in TARN_FTP_SERVERS_UP that is not one of the four gets an
// instance of its own. An instance whose server is not up skips.
//
// All four servers share the test account's home, so each test names what it
// creates after its server and removes it again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/Settings.h"
#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "model/Listing.h"
#include "model/ServerKind.h"
#include "platform/DateLocale.h"
#include "platform/LocalFile.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

using namespace test;  // the real-server helpers

constexpr const char* kHowToRun =
    "no FTP servers are running: run these tests through "
    "`bash tests/support/ftp-servers.sh run -- ctest --test-dir build -j1 --output-on-failure`";
// Replies take far less; this only bounds a server that stops answering.
constexpr int kReplyTimeoutSeconds = 20;

class RealServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::optional<std::string> up = Env("TARN_FTP_SERVERS_UP");
    if (!up) GTEST_SKIP() << kHowToRun;
    std::vector<std::string> running = SplitList(*up);
    if (std::find(running.begin(), running.end(), GetParam()) == running.end())
      GTEST_SKIP() << GetParam() << " is not running (TARN_FTP_SERVERS_UP=" << *up << ")";

    std::string portName = "TARN_FTP_" + EnvKeyOf(GetParam()) + "_PORT";
    port_ = std::atoi(Env(portName).value_or("0").c_str());
    ASSERT_GT(port_, 0) << portName << " is not set although " << GetParam() << " is listed as up";
    user_ = Env("TARN_FTP_USER").value_or("");
    password_ = Env("TARN_FTP_PASS").value_or("");
    anonUser_ = Env("TARN_FTP_ANON_USER").value_or("");
    anonPassword_ = Env("TARN_FTP_ANON_PASS").value_or("");
    home_ = Env("TARN_FTP_HOME").value_or("");
    ASSERT_FALSE(user_.empty() || password_.empty() || anonUser_.empty() || home_.empty())
        << "the servers' status variables are incomplete";

    ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", kReplyTimeoutSeconds));
    TakeLog();
  }

  void TearDown() override {
    socket.reset();
    for (const fs::path& path : cleanUp_) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    TakeLog();
  }

  // A fresh control connection that has read the server's 220 greeting.
  void Connect() {
    socket = std::make_unique<CFTPSocket>(&stop, 1);
    ASSERT_TRUE(socket->Create());
    ASSERT_TRUE(socket->AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose));
    ASSERT_TRUE(socket->ConnectToServer("127.0.0.1", port_)) << Show(TakeLog());
  }

  // Connects and logs on as the test account; the log starts empty after.
  void LogOnAsAccount() {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(socket->Logon(user_, password_)) << Show(TakeLog());
    TakeLog();
  }

  // A name of this test's own: the servers share the account's home.
  std::string Own(const std::string& what) const { return what + "-" + TestNameOf(GetParam()); }

  // Where a server path of the (chrooted) test account lies on disk. The
  // path is removed before the test uses it and again after it.
  fs::path OnDisk(const std::string& serverPath) {
    fs::path path = fs::path(home_) / serverPath.substr(serverPath.find_first_not_of('/'));
    std::error_code ignored;
    fs::remove_all(path, ignored);
    cleanUp_.push_back(path);
    return path;
  }

  // Puts a file straight into the account's home, owned by the account, as
  // an upload would have left it. Needs root.
  void PlaceFile(const std::string& serverPath, const std::string& content) {
    if (geteuid() != 0) GTEST_SKIP() << "placing a file in the test account's home needs root";
    fs::path path = OnDisk(serverPath);
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    const passwd* account = getpwnam(user_.c_str());
    ASSERT_NE(account, nullptr) << "no system user " << user_;
    ASSERT_EQ(chown(path.c_str(), account->pw_uid, account->pw_gid), 0) << path;
  }

  test::TempRegistry registry;
  Event stop;
  std::unique_ptr<CFTPSocket> socket;
  int port_ = 0;
  std::string user_, password_, anonUser_, anonPassword_, home_;

 private:
  std::vector<fs::path> cleanUp_;
};

// --------------------------------------------------------------- log-on

TEST_P(RealServerTest, LogsOnAnonymouslyAndAsTheAccountAndClassifiesSyst) {
  struct Case {
    const char* name;
    std::string user, password;
  };
  for (const Case& c : {Case{"anonymous", anonUser_, anonPassword_}, Case{"account", user_, password_}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Connect());
    TakeLog();
    EXPECT_EQ(socket->ServerKindValue(), -1);
    EXPECT_TRUE(socket->Logon(c.user, c.password));
    std::vector<std::string> log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(socket->ServerKindValue(), static_cast<int>(ServerKind::Unix));
    EXPECT_EQ(socket->SystLine(), "SYST=215 UNIX Type: L8\r\n\r\n");
    EXPECT_EQ(log.front(), "USER " + c.user + "\r\n") << Show(log);
    EXPECT_EQ(CountStarting(log, "SYST\r\n"), 1u) << Show(log);
    EXPECT_EQ(log.back(), "215 UNIX Type: L8\r\n") << Show(log);
    EXPECT_EQ(socket->IsBusy(), 0);
    EXPECT_EQ(socket->IsConnected(), 1);
    // Once known, the kind is not asked for again.
    EXPECT_EQ(socket->QuerySystem(), static_cast<int>(ServerKind::Unix));
    EXPECT_TRUE(TakeLog().empty());
  }
}

TEST_P(RealServerTest, RefusedPasswordFailsOnThe530Reply) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TakeLog();
  EXPECT_FALSE(socket->Logon(user_, "wrong-" + password_ + "-wrong"));
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(Holds(log, "PASS\r\n")) << Show(log);
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("530")) << Show(log);
  EXPECT_EQ(CountStarting(log, "SYST"), 0u) << Show(log);
  EXPECT_EQ(socket->ServerKindValue(), -1);
  EXPECT_EQ(socket->IsBusy(), 0);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
}

TEST_P(RealServerTest, ThePasswordNeverReachesTheLog) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(socket->Logon(user_, password_));
  (void)socket->CurrentFolder();
  // A refused log-on on a second connection sends a password too.
  CFTPSocket second(&stop, 1);
  ASSERT_TRUE(second.Create());
  ASSERT_TRUE(second.AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose));
  ASSERT_TRUE(second.ConnectToServer("127.0.0.1", port_));
  EXPECT_FALSE(second.Logon(user_, password_ + "x"));

  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "PASS\r\n"), 2) << Show(log);
  for (size_t i = 0; i < log.size(); ++i)
    EXPECT_EQ(log[i].find(password_), std::string::npos) << "log line " << i << " holds the password";
}

// --------------------------------------------------------------- folders

TEST_P(RealServerTest, CurrentFolderIsInSlashFormEndingInASlash) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  EXPECT_EQ(socket->CurrentFolder(), "/");
  EXPECT_EQ(socket->KnownFolder(), "/");
  std::vector<std::string> log = TakeLog();
  ASSERT_EQ(log.size(), 2u) << Show(log);
  EXPECT_EQ(log[0], "PWD\r\n");
  EXPECT_TRUE(log[1].starts_with("257 \"/\"")) << Show(log);

  for (const char* folder : {"/pub/sub", "/pub/sub/", "/pub/empty"}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(socket->ChangeFolder(folder)) << Show(TakeLog());
    std::string expected = std::string(folder).ends_with("/") ? folder : std::string(folder) + "/";
    EXPECT_EQ(socket->CurrentFolder(), expected);
    EXPECT_EQ(socket->KnownFolder(), expected);
  }
}

TEST_P(RealServerTest, ChangeFolderIntoAFolderAndIntoAMissingOne) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  EXPECT_TRUE(socket->ChangeFolder("/pub"));
  EXPECT_EQ(socket->KnownFolder(), "/pub");
  EXPECT_EQ(socket->IsBusy(), 0);
  std::vector<std::string> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "CWD /pub\r\n");
  EXPECT_TRUE(log.back().starts_with("250")) << Show(log);

  std::string missing = "/pub/" + Own("no-such-folder");
  EXPECT_FALSE(socket->ChangeFolder(missing));
  EXPECT_EQ(socket->KnownFolder(), "/pub");
  EXPECT_EQ(socket->IsBusy(), 0);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
  log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "CWD " + missing + "\r\n");
  EXPECT_TRUE(log.back().starts_with("550")) << Show(log);
  // The server stayed where it was.
  EXPECT_EQ(socket->CurrentFolder(), "/pub/");
}

TEST_P(RealServerTest, ChangeFolderTwiceIntoTheSameFolderSendsOneCwd) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  EXPECT_TRUE(socket->ChangeFolder("/pub/sub/"));
  EXPECT_TRUE(socket->ChangeFolder("/pub/sub/"));
  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(CountStarting(log, "CWD"), 1u) << Show(log);
  // Another folder in between makes the next change send again.
  EXPECT_TRUE(socket->ChangeFolder("/pub"));
  EXPECT_TRUE(socket->ChangeFolder("/pub/sub/"));
  log = TakeLog();
  EXPECT_EQ(CountStarting(log, "CWD"), 2u) << Show(log);
}

TEST_P(RealServerTest, MakeFolderAndDeleteFolder) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  std::string folder = "/incoming/" + Own("made");
  fs::path onDisk = OnDisk(folder);

  EXPECT_TRUE(socket->MakeFolder(folder));
  EXPECT_TRUE(fs::is_directory(onDisk)) << onDisk;
  EXPECT_EQ(socket->IsBusy(), 0);
  std::vector<std::string> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "MKD " + folder + "\r\n");
  EXPECT_TRUE(log.back().starts_with("257")) << Show(log);

  // It exists now, so a second one is refused.
  EXPECT_FALSE(socket->MakeFolder(folder));
  EXPECT_EQ(socket->IsBusy(), 0);

  TakeLog();
  EXPECT_TRUE(socket->DeleteFolder(folder));
  EXPECT_FALSE(fs::exists(onDisk)) << onDisk;
  log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "RMD " + folder + "\r\n") << Show(log);
  EXPECT_EQ(CountStarting(log, "CDUP"), 0u) << Show(log);
  EXPECT_TRUE(log.back().starts_with("250")) << Show(log);

  // Gone now, so deleting it again is refused.
  EXPECT_FALSE(socket->DeleteFolder(folder));
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
}

TEST_P(RealServerTest, DeleteFolderOfTheCurrentFolderLeavesItFirst) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  std::string folder = "/incoming/" + Own("current");
  fs::path onDisk = OnDisk(folder);
  ASSERT_TRUE(socket->MakeFolder(folder)) << Show(TakeLog());
  ASSERT_TRUE(socket->ChangeFolder(folder + "/")) << Show(TakeLog());
  TakeLog();

  EXPECT_TRUE(socket->DeleteFolder(folder));
  std::vector<std::string> log = TakeLog();
  ASSERT_GE(log.size(), 4u) << Show(log);
  EXPECT_EQ(log[0], "CDUP\r\n") << Show(log);
  EXPECT_TRUE(log[1].starts_with("250")) << Show(log);
  EXPECT_EQ(log[2], "RMD " + folder + "\r\n") << Show(log);
  EXPECT_TRUE(log.back().starts_with("250")) << Show(log);
  EXPECT_EQ(socket->KnownFolder(), "");
  EXPECT_FALSE(fs::exists(onDisk)) << onDisk;
  EXPECT_EQ(socket->CurrentFolder(), "/incoming/");
}

// --------------------------------------------------------------- files

TEST_P(RealServerTest, DeleteFileRemovesAFileAndRefusesAMissingOne) {
  std::string file = "/incoming/" + Own("delete-me") + ".txt";
  ASSERT_NO_FATAL_FAILURE(PlaceFile(file, "to be deleted\n"));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  fs::path onDisk = fs::path(home_) / file.substr(1);

  EXPECT_TRUE(socket->DeleteFile(file));
  EXPECT_FALSE(fs::exists(onDisk)) << onDisk;
  std::vector<std::string> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "DELE " + file + "\r\n");
  EXPECT_TRUE(log.back().starts_with("250")) << Show(log);

  EXPECT_FALSE(socket->DeleteFile(file));
  log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("550")) << Show(log);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
}

TEST_P(RealServerTest, RenameMovesAFileAndAMissingOneSendsNoRnto) {
  std::string from = "/incoming/" + Own("rename-from") + ".txt";
  std::string to = "/incoming/" + Own("rename-to") + ".txt";
  ASSERT_NO_FATAL_FAILURE(PlaceFile(from, "renamed content\n"));
  if (IsSkipped()) return;
  fs::path toOnDisk = OnDisk(to);
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());

  EXPECT_TRUE(socket->Rename(from, to));
  std::vector<std::string> log = TakeLog();
  ASSERT_GE(log.size(), 4u) << Show(log);
  EXPECT_EQ(log[0], "RNFR " + from + "\r\n");
  EXPECT_TRUE(log[1].starts_with("350")) << Show(log);
  EXPECT_EQ(log[2], "RNTO " + to + "\r\n") << Show(log);
  EXPECT_TRUE(log.back().starts_with("250")) << Show(log);
  EXPECT_FALSE(fs::exists(fs::path(home_) / from.substr(1)));
  std::ifstream renamed(toOnDisk, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(renamed), {}), "renamed content\n");

  // The old name is gone now: RNFR is refused and RNTO never sent.
  EXPECT_FALSE(socket->Rename(from, to + ".again"));
  log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "RNFR " + from + "\r\n");
  EXPECT_TRUE(log.back().starts_with("550")) << Show(log);
  EXPECT_EQ(CountStarting(log, "RNTO"), 0u) << Show(log);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
  // The connection is still in step: the next command gets its own reply.
  EXPECT_EQ(socket->CurrentFolder(), "/");
}

// --------------------------------------------------------------- others

TEST_P(RealServerTest, SetBinaryAndSetAscii) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  struct Case {
    const char* line;
    Result (CFTPSocket::*set)();
  };
  for (const Case& c : {Case{"TYPE I\r\n", &CFTPSocket::SetBinary}, Case{"TYPE A\r\n", &CFTPSocket::SetAscii},
                        Case{"TYPE I\r\n", &CFTPSocket::SetBinary}}) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE((socket.get()->*c.set)());
    std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 2u) << Show(log);
    EXPECT_EQ(log[0], c.line);
    EXPECT_TRUE(log[1].starts_with("200")) << Show(log);
  }
}

TEST_P(RealServerTest, SendNoopLogsNothingAndConsumesItsReply) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(socket->SendNoop());
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(log.empty()) << Show(log);
  EXPECT_EQ(socket->IsConnected(), 1);
  // Had a NOOP reply been left unread, PWD would get it instead of its own.
  EXPECT_EQ(socket->CurrentFolder(), "/");
  EXPECT_EQ(socket->PendingText(), "");
}

TEST_P(RealServerTest, QuoteLogsTheWholeReplyAndForgetsTheFolder) {
  struct Case {
    const char* command;
    const char* code;
    size_t fewestLines;  // with the command line
  };
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  // Every one of the servers answers HELP with several lines; pure-ftpd
  // answers STAT with one.
  for (const Case& c : {Case{"HELP", "214", 3}, Case{"STAT", "211", 2}}) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(socket->ChangeFolder("/pub"));
    TakeLog();

    socket->Quote(c.command);
    std::vector<std::string> log = TakeLog();
    ASSERT_GE(log.size(), c.fewestLines) << "every reply line is logged\n" << Show(log);
    EXPECT_EQ(log.front(), std::string(c.command) + "\r\n");
    if (log.size() > 2) {
      EXPECT_TRUE(log[1].starts_with(std::string(c.code) + "-")) << Show(log);
    }
    EXPECT_TRUE(log.back().starts_with(std::string(c.code) + " ")) << Show(log);
    EXPECT_EQ(socket->KnownFolder(), "");

    // The folder is unknown now, so the same change is sent again.
    EXPECT_TRUE(socket->ChangeFolder("/pub"));
    log = TakeLog();
    EXPECT_EQ(CountStarting(log, "CWD /pub"), 1u) << Show(log);
  }
  EXPECT_EQ(socket->CurrentFolder(), "/pub/");
}

// A 421 reply cannot be had from these servers on demand; the fake-server
// tests of the engine cover it.

// --------------------------------------------------------------- names

// Names are bytes end to end: a UTF-8 name and a Latin-1 name, made on the
// server's disk, are listed, fetched, renamed and deleted by their bytes,
// with the server's features asked for (OPTS UTF8 ON where offered).
TEST_P(RealServerTest, Utf8AndLatin1NamesAreFetchedRenamedAndDeletedByTheirBytes) {
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {{"UTF-8", Own("gr\xc3\xbc\xc3\x9f" "e") + ".txt"}, {"Latin-1", Own("caf\xe9") + ".txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // pyftpdlib reads every name as UTF-8: it lists a Latin-1 name with "?"
    // in its place and finds no file by its bytes, for any client.
    if (GetParam() == "pyftpdlib" && std::string(c.what) == "Latin-1") continue;
    const std::string path = "/incoming/" + c.name;
    const std::string moved = "/incoming/moved-" + c.name;
    ASSERT_NO_FATAL_FAILURE(PlaceFile(path, std::string("bytes of ") + c.what + "\n"));
    if (IsSkipped()) return;
    const fs::path movedOnDisk = OnDisk(moved);
    ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
    (void)socket->NegotiateFeatures();
    ASSERT_TRUE(socket->ChangeFolder("/incoming"));

    const std::string scratch = fs::temp_directory_path() / ("tarn-names-" + std::to_string(getpid()));
    const test::ListedFolder folder = test::ListAsTheFolderViewDoes(*socket, "/incoming/", scratch);
    ASSERT_EQ(folder.listed, 1) << Show(TakeLog());
    EXPECT_NE(folder.Find(c.name), nullptr) << folder.text;

    LocalFile fetched;
    ASSERT_TRUE(fetched.Open(scratch, LocalFile::Mode::CreateOrTruncate));
    EXPECT_TRUE(socket->RetrieveToFile(fetched, path, 0)) << Show(TakeLog());
    fetched.Close();
    std::ifstream back(scratch, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>()),
              std::string("bytes of ") + c.what + "\n");
    fs::remove(scratch);

    EXPECT_TRUE(socket->Rename(path, moved)) << Show(TakeLog());
    EXPECT_TRUE(fs::exists(movedOnDisk)) << movedOnDisk;
    EXPECT_TRUE(socket->DeleteFile(moved)) << Show(TakeLog());
    EXPECT_FALSE(fs::exists(movedOnDisk)) << movedOnDisk;
  }
}

// A 5 GiB file (sparse on disk) is listed with its exact size, by MLSD
// where the server offers it and by LIST on vsftpd.
TEST_P(RealServerTest, AFileOfFiveGibibytesIsListedWithItsExactSize) {
  const std::string name = Own("sparse-5g") + ".bin";
  ASSERT_NO_FATAL_FAILURE(PlaceFile("/incoming/" + name, ""));
  if (IsSkipped()) return;
  const uint64_t size = uint64_t{5} << 30;
  fs::resize_file(fs::path(home_) / "incoming" / name, size);
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  (void)socket->NegotiateFeatures();
  ASSERT_TRUE(socket->ChangeFolder("/incoming"));
  const std::string scratch = fs::temp_directory_path() / ("tarn-sparse-" + std::to_string(getpid()));
  const test::ListedFolder folder = test::ListAsTheFolderViewDoes(*socket, "/incoming/", scratch);
  ASSERT_EQ(folder.listed, 1) << Show(TakeLog());
  EXPECT_EQ(socket->LastListingWasMlsd(), GetParam() != "vsftpd");
  const std::string& text = folder.text;
  const CFTPItem* entry = folder.Find(name);
  ASSERT_NE(entry, nullptr) << text;
  EXPECT_EQ(entry->Size(), size) << text;
}

// A folder's rights show as a long listing shows them, also where MLSD
// carries them as facts (pyftpdlib writes its mode as "0o755"), and its
// owner and group are filled.
TEST_P(RealServerTest, AFolderListedWithMlsdShowsItsRightsAsALongListingDoes) {
  ASSERT_NO_FATAL_FAILURE(LogOnAsAccount());
  (void)socket->NegotiateFeatures();
  ASSERT_TRUE(socket->ChangeFolder("/")) << Show(TakeLog());
  const std::string scratch = fs::temp_directory_path() / ("tarn-rights-" + std::to_string(getpid()));
  const test::ListedFolder folder = test::ListAsTheFolderViewDoes(*socket, "/", scratch);
  ASSERT_EQ(folder.listed, 1) << Show(TakeLog());
  EXPECT_EQ(socket->LastListingWasMlsd(), GetParam() != "vsftpd");
  const CFTPItem* incoming = folder.Find("incoming");
  ASSERT_NE(incoming, nullptr) << folder.text;
  EXPECT_TRUE(incoming->IsFolder());
  static const std::regex kRights("d[-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT]");
  EXPECT_TRUE(std::regex_match(incoming->Permissions(), kRights)) << incoming->Permissions() << "\n" << folder.text;
  EXPECT_FALSE(incoming->Owner().empty()) << folder.text;
  EXPECT_FALSE(incoming->Group().empty()) << folder.text;
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTest, ::testing::ValuesIn(ServersToTest()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return TestNameOf(info.param); });

// --------------------------------------------------------------- no server

// A loopback port with nothing listening on it: bound for a moment to learn
// a free number, then closed again without listening.
int ClosedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

TEST(ConnectToServerTest, ClosedLoopbackPortFailsAtOnceRatherThanAtTheTimeLimit) {
  test::TempRegistry registry;
  // The longest time limit there is: only the refusal itself, or the guard
  // below, can end the attempt.
  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", 9999));
  int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  TakeLog();

  Event stop;
  CFTPSocket socket(&stop, 1);
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose));
  // Ends a hung attempt through the stop event, so the test fails instead
  // of waiting for the time limit.
  Event finished;
  std::thread guard([&] {
    if (!finished.Wait(60000)) stop.Set();
  });
  const bool result = socket.ConnectToServer("127.0.0.1", port).Ok();
  finished.Set();
  guard.join();

  EXPECT_FALSE(result);
  EXPECT_FALSE(stop.IsSet()) << "the attempt ended only through the stop event";
  EXPECT_EQ(socket.IsBusy(), 0);
  std::vector<std::string> log = TakeLog();
  EXPECT_FALSE(Holds(log, "Connection attempt timed out\r\n")) << Show(log);
}

}  // namespace
}  // namespace tarn
