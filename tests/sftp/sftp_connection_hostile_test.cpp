// SftpConnection against the scriptable hostile SSH server: whatever a
// scenario's server does, each request ends with a clear result, nothing
// grows without bound, a stalled server is given up on or cancelled, and
// the next connection works.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/LogQueue.h"
#include "engine/TransferJob.h"
#include "model/ListingParser.h"
#include "model/ListingStream.h"
#include "platform/Event.h"
#include "platform/LocalFile.h"
#include "settings/Settings.h"
#include "sftp/SftpConnection.h"
#include "tests/sftp/SshTestHome.h"
#include "tests/support/HostileSftpProcess.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using Kind = Result::Kind;

// Short, so that a stalled server is given up on within the test's life.
constexpr int kReplyTimeoutSeconds = 3;
constexpr uint64_t kListingBytes = 64 << 20;

std::vector<std::string> TakeLog() {
  std::vector<std::string> lines;
  std::string line;
  while (TheLogQueue().Take(line)) lines.push_back(line);
  return lines;
}

bool AnyLineHolds(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of the server's request log that begin with `prefix`.
size_t RequestsLogged(const std::string& log, const std::string& prefix) {
  std::istringstream in(FileText(log));
  size_t count = 0;
  for (std::string line; std::getline(in, line);) count += line.rfind(prefix, 0) == 0;
  return count;
}

// The requests the server has left unanswered.
size_t UnansweredLogged(const std::string& log) {
  std::istringstream in(FileText(log));
  size_t count = 0;
  for (std::string line; std::getline(in, line);) count += line.find("(not answered)") != std::string::npos;
  return count;
}

// Waits (at most 30 s) until the server has left more than `before`
// requests unanswered: the client then waits for a reply that never comes.
bool ServerStalled(const std::string& log, size_t before) {
  for (int i = 0; i < 3000; ++i) {
    if (UnansweredLogged(log) > before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The bytes 0, 1, ... 255, 0, ... that the server's files hold.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  return bytes;
}

// One hostile server, a home of the test's own whose known_hosts holds the
// server's key, and a short reply time-out.
struct Rig {
  Rig(const std::string& scenario, const std::string& argument) {
    EXPECT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", kReplyTimeoutSeconds));
    test::HostileSftpProcess::Options options;
    options.scenario = scenario;
    options.argument = argument;
    options.log = (local.path() / "requests.log").string();
    options.knownHosts = (home.sshDir / "known_hosts").string();
    options.lifetimeSeconds = 240;
    server = std::make_unique<test::HostileSftpProcess>(options);
    TakeLog();
  }

  SshTarget Target() const {
    SshTarget target;
    target.host = "127.0.0.1";
    target.port = server->Port();
    target.user = "tarn";
    target.password = "tarnpass";
    target.sshDir = home.sshDir.string();
    target.timeoutMs = 20000;
    return target;
  }

  // A new, logged-on connection (null when that failed).
  std::unique_ptr<SftpConnection> Connect() {
    auto connection = std::make_unique<SftpConnection>(&stop, nullptr);
    const Result connected = connection->Connect(Target());
    EXPECT_TRUE(connected) << connected.Describe();
    return connected ? std::move(connection) : nullptr;
  }

  Result List(SftpConnection& connection, const std::string& folder, ListingStream& stream) {
    const Result entered = connection.ChangeFolder(folder);
    if (!entered) return entered;
    LocalFile file;
    if (!file.Open(listingFile.string(), LocalFile::Mode::CreateOrTruncate))
      return Result::Failure(Kind::LocalFile, listingFile.string());
    connection.BeginRequest();
    return connection.List(file, kListingBytes, &stream);
  }

  // A download of `remote`, listed with `size` bytes, to `name` in the
  // test's folder; `replace`: the user chose to replace the file there.
  TransferOutcome Retrieve(SftpConnection& connection, const std::string& remote, uint64_t size,
                           const std::string& name, bool replace = false) {
    TransferJob job;
    job.name = name;
    job.source = remote;
    job.destination = (local.path() / name).string();
    job.size = size;
    job.replace = replace;
    connection.BeginRequest();
    return connection.Retrieve(job, nullptr, nullptr, nullptr);
  }

  std::string RequestLog() const { return (local.path() / "requests.log").string(); }

  test::TempRegistry registry;
  test::SshTestHome home;
  test::TempDir local;
  fs::path listingFile = local.path() / "listing.txt";
  std::unique_ptr<test::HostileSftpProcess> server;
  Event stop;
  ListingContext context = ListingContext::ForNow();
};

// The names a whole listing of `folder` keeps.
std::vector<std::string> ListedNames(Rig& rig, SftpConnection& connection, const std::string& folder) {
  ListingStream stream(ServerKind::Mlsd, folder, nullptr, {}, rig.context, 1000);
  const Result listed = rig.List(connection, folder, stream);
  EXPECT_TRUE(listed) << listed.Describe();
  EXPECT_TRUE(stream.Finish());
  std::vector<std::string> names;
  for (const auto& entry : stream.Entries().entries) names.push_back(entry->Name());
  return names;
}

// The files in the test's folder other than the request log and listing.
std::vector<std::string> LocalFiles(const Rig& rig) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(rig.local.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "requests.log" && name != "listing.txt") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A failed request left a clear reason and a connection that is out of
// step; the next request fails at once, and a new connection works.
void ExpectBrokenThenReconnects(Rig& rig, SftpConnection& connection, Kind kind) {
  EXPECT_EQ(connection.Failure().kind, kind) << connection.Failure().Describe();
  EXPECT_FALSE(connection.Failure().text.empty() && kind != Kind::Cancelled) << connection.Failure().Describe();
  EXPECT_TRUE(connection.IsOutOfStep());
  EXPECT_FALSE(connection.IsConnected());
  connection.BeginRequest();
  EXPECT_FALSE(connection.ChangeFolder("/"));
  auto again = rig.Connect();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->ChangeFolder("/"));
}

void ManyEntries(Rig& rig) {
  auto connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  ListingStream stream(ServerKind::Mlsd, "/many/", nullptr, {}, rig.context, 1000);
  const Result listed = rig.List(*connection, "/many", stream);
  EXPECT_TRUE(listed) << listed.Describe();
  EXPECT_FALSE(stream.Finish()) << "the stream tells a cut listing";
  EXPECT_EQ(stream.Entries().entries.size(), 1000u);
  const std::string text = FileText(rig.listingFile);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001) << "one entry past the cap, then no more";
  // Ten replies of 100 names hold the cap, the eleventh the entry past it:
  // the client asks for no more of the two million.
  const size_t readdirs = RequestsLogged(rig.RequestLog(), "READDIR");
  EXPECT_GE(readdirs, 10u);
  EXPECT_LE(readdirs, 11u);
  EXPECT_FALSE(connection->IsOutOfStep());
  EXPECT_TRUE(connection->ChangeFolder("/")) << "the folder's handle was closed and the session is in step";
}

void BadNames(Rig& rig) {
  auto connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  const std::vector<std::string> names = ListedNames(rig, *connection, "/");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "..");
    EXPECT_NE(name, ".");
    EXPECT_EQ(name.find_first_of(std::string("/\r\n\0", 4)), std::string::npos);
    EXPECT_LE(name.size(), 4096u);
  }
  for (const std::string wanted : {"readme.txt", "ok.txt", "\xff\xfe-not-utf8"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(AnyLineHolds(TakeLog(), "cannot be shown"));
  EXPECT_FALSE(connection->IsOutOfStep());
}

void LyingAttributes(Rig& rig) {
  auto connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  const std::vector<std::string> names = ListedNames(rig, *connection, "/");
  for (const std::string wanted : {"huge.bin", "old.txt", "short.bin", "noattrs.txt", "self-link", "a"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  // The link to itself costs one READLINK and one STAT, no more.
  EXPECT_EQ(RequestsLogged(rig.RequestLog(), "READLINK"), 1u);
  EXPECT_EQ(RequestsLogged(rig.RequestLog(), "STAT "), 2u) << "the folder's own, and the link's";
  // a/b leads back to the top: the loop is entered and listed like any folder.
  EXPECT_EQ(ListedNames(rig, *connection, "/a/b/a/b/").size(), names.size());
  // Listed as 1 MiB, read as 1000 bytes and the end of the file.
  const TransferOutcome shortFile = rig.Retrieve(*connection, "/short.bin", 1 << 20, "short.bin");
  EXPECT_EQ(shortFile.state, TransferState::Complete);
  EXPECT_TRUE(FileText(rig.local.path() / "short.bin") == Pattern(1000));
  // Listed with the largest size there is.
  const TransferOutcome hugeFile = rig.Retrieve(*connection, "/huge.bin", UINT64_MAX, "huge.bin");
  EXPECT_EQ(hugeFile.state, TransferState::Complete);
  EXPECT_TRUE(FileText(rig.local.path() / "huge.bin") == Pattern(1000));
  EXPECT_FALSE(connection->IsOutOfStep());
}

// A server that sends more than the file's bound: the download ends in an
// error, the user's file is untouched and nothing is left under a new name.
void TooMuchData(Rig& rig, const std::string& remote, bool sessionSurvives) {
  auto connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  std::ofstream(rig.local.path() / "kept.bin") << "the user's own bytes";
  const TransferOutcome kept = rig.Retrieve(*connection, remote, 1 << 20, "kept.bin", true);
  EXPECT_EQ(kept.state, TransferState::Error);
  EXPECT_FALSE(connection->Failure().text.empty()) << connection->Failure().Describe();
  EXPECT_TRUE(FileText(rig.local.path() / "kept.bin") == "the user's own bytes");
  if (!sessionSurvives) {
    EXPECT_EQ(LocalFiles(rig), std::vector<std::string>{"kept.bin"});
    ExpectBrokenThenReconnects(rig, *connection, Kind::ConnectionLost);
    connection = rig.Connect();
    ASSERT_NE(connection, nullptr);
  } else {
    EXPECT_FALSE(connection->IsOutOfStep()) << connection->Failure().Describe();
  }
  // A new file: what stays under its name is at most a part to resume,
  // never as large as the file listed.
  const TransferOutcome fresh = rig.Retrieve(*connection, remote, 1 << 20, "new.bin");
  EXPECT_EQ(fresh.state, TransferState::Error);
  const fs::path added = rig.local.path() / "new.bin";
  if (fs::exists(added)) {
    EXPECT_LT(fs::file_size(added), 1u << 20);
  }
  std::vector<std::string> files = LocalFiles(rig);
  files.erase(std::remove(files.begin(), files.end(), "new.bin"), files.end());
  EXPECT_EQ(files, std::vector<std::string>{"kept.bin"});
  if (sessionSurvives) {
    connection->BeginRequest();
    EXPECT_TRUE(connection->ChangeFolder("/"));
  }
}

void EndlessRead(Rig& rig) { TooMuchData(rig, "/endless.bin", true); }
void OversizedRead(Rig& rig) { TooMuchData(rig, "/oversized.bin", false); }

void WrongId(Rig& rig) {
  auto connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  connection->BeginRequest();
  const Result made = connection->MakeFolder("/new");
  EXPECT_EQ(made.kind, Kind::ConnectionLost) << made.Describe();
  ExpectBrokenThenReconnects(rig, *connection, Kind::ConnectionLost);

  connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(rig.Retrieve(*connection, "/data.bin", 1 << 20, "data.bin").state, TransferState::Error);
  EXPECT_EQ(connection->Failure().kind, Kind::ConnectionLost) << connection->Failure().Describe();
  EXPECT_TRUE(connection->IsOutOfStep());
}

// The server answers nothing after a point: the download gives up after the
// reply time-out, and a cancel from another thread ends it at once.
void Stall(Rig& rig) {
  auto connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(rig.Retrieve(*connection, "/data.bin", 1 << 20, "timed-out.bin").state, TransferState::Error);
  ExpectBrokenThenReconnects(rig, *connection, Kind::TimedOut);

  // The reply time-out is long now: only the cancel can end the wait.
  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "ConnectTimeout", 600));
  connection = rig.Connect();
  ASSERT_NE(connection, nullptr);
  const size_t unanswered = UnansweredLogged(rig.RequestLog());
  std::thread canceller([&] {
    if (ServerStalled(rig.RequestLog(), unanswered)) connection->Cancel();
  });
  const TransferOutcome cancelled = rig.Retrieve(*connection, "/data.bin", 1 << 20, "cancelled.bin");
  canceller.join();
  EXPECT_EQ(cancelled.state, TransferState::Cancelled);
  ExpectBrokenThenReconnects(rig, *connection, Kind::Cancelled);
}

struct Scenario {
  const char* name;
  const char* scenario;
  const char* argument;
  std::function<void(Rig&)> check;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.scenario << " " << scenario.argument; }

class SftpConnectionHostile : public testing::TestWithParam<Scenario> {};

TEST_P(SftpConnectionHostile, EndsCleanly) {
  if (!test::HostileSftpProcess::Available()) GTEST_SKIP() << "no /usr/bin/python3 with python3-paramiko";
  Rig rig(GetParam().scenario, GetParam().argument);
  ASSERT_TRUE(rig.server->Started());
  GetParam().check(rig);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SftpConnectionHostile,
                         testing::Values(Scenario{"ManyEntries", "many-entries", "2000000", ManyEntries},
                                         Scenario{"BadNames", "bad-names", "", BadNames},
                                         Scenario{"LyingAttributes", "lying-attrs", "", LyingAttributes},
                                         Scenario{"EndlessRead", "endless-read", "", EndlessRead},
                                         Scenario{"OversizedRead", "oversized-read", "", OversizedRead},
                                         Scenario{"WrongId", "wrong-id", "", WrongId},
                                         Scenario{"StallRead", "stall", "read", Stall},
                                         Scenario{"StallOpen", "stall", "open", Stall}),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn
