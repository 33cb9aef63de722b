// The SFTP client against OpenSSH's sftp-server, over pipes: the real
// server's replies, attributes and refusals, and transfers byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sftp/SftpClient.h"
#include "tests/sftp/SftpServerProcess.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using Kind = Result::Kind;

// Given to each fixture's SftpClient as its reply time-out; the channel waits in the transport
// tests use the same 10000.
constexpr int kReplyTimeoutMs = 10000;

// Builds deterministic content: the same seed always gives the same bytes, so a failing transfer
// can be repeated. Each byte keeps only the low 8 bits of one 32-bit mt19937 output.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Writes the bytes in binary mode and replaces any existing file. The temporary stream is closed
// at the end of the statement, so the file is complete before the next line stats it or sends it
// to the server.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Returns the whole file as raw bytes. A missing file gives an empty string, because the failed
// stream makes the iterator start at its end.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Transfers are compared by digest, so a mismatch in megabytes of data prints two short hex
// strings instead of the content itself.
std::string Sha(const std::string& bytes) { return test::Sha256Hex(bytes); }

class SftpServerTest : public ::testing::Test {
 protected:
  // Without the sftp-server binary the test is skipped, not failed. Init runs before every test
  // body, so each test starts on a session that has already been initialised.
  void SetUp() override {
    if (access(test::kSftpServerPath, X_OK) != 0) GTEST_SKIP() << "no " << test::kSftpServerPath;
    ASSERT_TRUE(server.Started());
    Result init = client.Init();
    ASSERT_TRUE(init.Ok()) << init.Describe();
  }

  // Absolute path inside the temp folder, which is also the folder given to the server process.
  std::string Path(const std::string& name) const { return (dir.path() / name).string(); }

  // Asks for everything from offset to the end by passing UINT64_MAX as the length. The data
  // callback always returns true, so this side never stops the transfer. When reported is given,
  // it keeps the last value passed to the progress callback.
  Result Download(const std::string& name, uint64_t offset, std::string& got, uint64_t* reported = nullptr) {
    return client.Download(Path(name), offset, UINT64_MAX, [&](std::string_view b) {
      got.append(b);
      return true;
    }, [&](uint64_t bytes) {
      if (reported) *reported = bytes;
    });
  }
  // Each call of the source callback copies at most capacity bytes of content, starting at at, and
  // advances at. Once all of content has been handed over, every later call returns 0. No progress
  // callback is passed.
  Result Upload(const std::string& name, uint64_t offset, SftpUploadMode mode, const std::string& content) {
    size_t at = 0;
    return client.Upload(Path(name), offset, mode, [&](char* buffer, size_t capacity) {
      const size_t n = std::min(capacity, content.size() - at);
      content.copy(buffer, n, at);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    }, {});
  }

  // Members are built in declaration order. dir exists before the server starts in its folder, and
  // the server exists before the client built on it. Destruction runs in the reverse order.
  test::TempDir dir;
  test::SftpServerProcess server{dir.path().string()};
  SftpClient client{server, kReplyTimeoutMs};
};

// All three are expected among the extensions the real server announces in reply to Init.
TEST_F(SftpServerTest, OffersTheOpenSshExtensions) {
  EXPECT_TRUE(client.HasExtension("posix-rename@openssh.com"));
  EXPECT_TRUE(client.HasExtension("statvfs@openssh.com"));
  EXPECT_TRUE(client.HasExtension("limits@openssh.com"));
}

// The file gets distinct access and modification times, because utimes takes times[0] as atime and
// times[1] as mtime. The listing must keep the two apart.
TEST_F(SftpServerTest, ListsAFolderWithItsAttributes) {
  WriteFile(dir.path() / "a.txt", "hello");
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink("a.txt", dir.path() / "link");
  chmod(Path("a.txt").c_str(), 0640);
  struct timeval times[2] = {{1600000000, 0}, {1700000000, 0}};
  utimes(Path("a.txt").c_str(), times);

  std::map<std::string, SftpDirEntry> seen;
  SftpListSummary summary;
  Result listed = client.ListFolder(dir.path().string() + "/", 1000000, [&](const SftpDirEntry& e) {
    seen[e.name] = e;
    return true;
  }, summary);
  ASSERT_TRUE(listed.Ok()) << listed.Describe();
  // The server also lists "." and "..". Exactly three entries, both seen by the callback and
  // counted in the summary, means the client drops those two.
  ASSERT_EQ(seen.size(), 3u) << "no \".\" or \"..\"";
  EXPECT_EQ(summary.entries, 3u);
  const SftpAttributes& a = seen["a.txt"].attributes;
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.permissions & 07777, 0640u);
  EXPECT_EQ(a.mtime, 1700000000u);
  EXPECT_EQ(a.atime, 1600000000u);
  EXPECT_EQ(a.uid, getuid());
  EXPECT_FALSE(a.IsFolder());
  EXPECT_NE(seen["a.txt"].longname.find("a.txt"), std::string::npos);
  EXPECT_TRUE(seen["sub"].attributes.IsFolder());
  // The listed entry for link reports a link, not the file it points to.
  EXPECT_TRUE(seen["link"].attributes.IsLink());
}

// Stat follows the link and reports a.txt's 5 bytes. LStat reports the link itself, and ReadLink
// returns the relative target exactly as it was created.
TEST_F(SftpServerTest, StatsResolvesAndReadsLinks) {
  WriteFile(dir.path() / "a.txt", "hello");
  fs::create_symlink("a.txt", dir.path() / "link");
  SftpAttributes attributes;
  ASSERT_TRUE(client.Stat(Path("link"), attributes).Ok());
  EXPECT_EQ(attributes.size, 5u);
  ASSERT_TRUE(client.LStat(Path("link"), attributes).Ok());
  EXPECT_TRUE(attributes.IsLink());
  std::string target;
  ASSERT_TRUE(client.ReadLink(Path("link"), target).Ok());
  EXPECT_EQ(target, "a.txt");
  std::string resolved;
  // "." resolves against the server's starting folder. The expected value is canonicalised because
  // the temp path may itself pass through a symlink.
  ASSERT_TRUE(client.RealPath(".", resolved).Ok());
  EXPECT_EQ(resolved, fs::canonical(dir.path()).string()) << "the server's starting folder";
}

// A missing path becomes Refused with code 550 and the server's own status text. A non-empty
// folder that cannot be removed is refused the same way. The final Stat shows that a refusal
// leaves later requests and replies matched.
TEST_F(SftpServerTest, RefusesWithTheServersText) {
  SftpAttributes attributes;
  Result missing = client.Stat(Path("missing"), attributes);
  EXPECT_EQ(missing.kind, Kind::Refused);
  EXPECT_EQ(missing.code, 550);
  EXPECT_EQ(missing.text, "No such file");
  EXPECT_TRUE(missing.IsPermanentRefusal());
  fs::create_directory(dir.path() / "full");
  WriteFile(dir.path() / "full" / "x", "x");
  Result notEmpty = client.RemoveFolder(Path("full"));
  EXPECT_EQ(notEmpty.kind, Kind::Refused);
  EXPECT_EQ(notEmpty.code, 550);
  EXPECT_FALSE(notEmpty.text.empty());
  EXPECT_TRUE(client.Stat(Path("full"), attributes).Ok()) << "still in step";
}

TEST_F(SftpServerTest, MakesRenamesAndRemoves) {
  ASSERT_TRUE(client.MakeFolder(Path("new")).Ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "new"));
  WriteFile(dir.path() / "new" / "one", "one");
  WriteFile(dir.path() / "two", "two");

  // A plain rename never replaces; with replace, posix-rename does.
  Result refused = client.Rename(Path("new/one"), Path("two"), false);
  // The refusal leaves the existing target untouched.
  EXPECT_EQ(refused.kind, Kind::Refused);
  EXPECT_EQ(ReadFile(dir.path() / "two"), "two");
  // With replace, the source's content overwrites two and the source itself is gone.
  ASSERT_TRUE(client.Rename(Path("new/one"), Path("two"), true).Ok());
  EXPECT_EQ(ReadFile(dir.path() / "two"), "one");
  EXPECT_FALSE(fs::exists(dir.path() / "new" / "one"));
  ASSERT_TRUE(client.Rename(Path("two"), Path("three"), false).Ok());
  EXPECT_EQ(ReadFile(dir.path() / "three"), "one");

  // A single time is set, and it comes back from Stat as the mtime.
  ASSERT_TRUE(client.SetTimes(Path("three"), 1234567890).Ok());
  SftpAttributes attributes;
  ASSERT_TRUE(client.Stat(Path("three"), attributes).Ok());
  EXPECT_EQ(attributes.mtime, 1234567890u);

  ASSERT_TRUE(client.Remove(Path("three")).Ok());
  EXPECT_FALSE(fs::exists(dir.path() / "three"));
  ASSERT_TRUE(client.RemoveFolder(Path("new")).Ok());
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
}

// The size, 3 MiB plus an odd 12345, is not a multiple of any power-of-two block size.
TEST_F(SftpServerTest, DownloadsByteForByteAndResumes) {
  const std::string content = RandomBytes(3 * 1024 * 1024 + 12345, 1);
  WriteFile(dir.path() / "big.bin", content);
  std::string got;
  uint64_t reported = 0;
  Result whole = Download("big.bin", 0, got, &reported);
  ASSERT_TRUE(whole.Ok()) << whole.Describe();
  EXPECT_EQ(Sha(got), Sha(content));
  // The last progress value equals the full file size.
  EXPECT_EQ(reported, content.size());

  // Resuming at 1048699 must deliver exactly the content from that byte to the end.
  const uint64_t offset = 1024 * 1024 + 123;
  std::string rest;
  ASSERT_TRUE(Download("big.bin", offset, rest).Ok());
  EXPECT_EQ(Sha(rest), Sha(content.substr(offset)));

  std::string none;
  // An offset equal to the file size, and an empty file, both succeed and deliver no data.
  ASSERT_TRUE(Download("big.bin", content.size(), none).Ok());
  EXPECT_TRUE(none.empty());
  WriteFile(dir.path() / "empty", "");
  ASSERT_TRUE(Download("empty", 0, none).Ok());
  EXPECT_TRUE(none.empty());
}

TEST_F(SftpServerTest, TheChannelsCancelStopsADownloadAndTheClient) {
  const std::string content = RandomBytes(8 * 1024 * 1024, 4);
  WriteFile(dir.path() / "big.bin", content);
  std::string got;
  Result cancelled = client.Download(Path("big.bin"), 0, UINT64_MAX, [&](std::string_view b) {
    got.append(b);
    return true;
  }, [&](uint64_t bytes) {
    // The progress callback sets the server process's cancel event once 1 MiB or more has arrived.
    if (bytes >= 1024 * 1024) server.CancelEvent().Set();
  });
  EXPECT_EQ(cancelled.kind, Kind::Cancelled);
  EXPECT_GE(got.size(), 1024u * 1024u);
  EXPECT_LT(got.size(), content.size());
  // The bytes received before the cancel are an exact prefix of the file.
  EXPECT_TRUE(got == content.substr(0, got.size()));
  SftpAttributes attributes;
  // After a cancel on the channel, the client reports later requests as ConnectionLost.
  EXPECT_EQ(client.Stat(Path("big.bin"), attributes).kind, Kind::ConnectionLost);
}

TEST_F(SftpServerTest, UploadsByteForByteAndResumes) {
  const std::string content = RandomBytes(3 * 1024 * 1024 + 54321, 2);
  // An older, longer file: the upload replaces it whole.
  WriteFile(dir.path() / "up.bin", RandomBytes(content.size() + 4096, 3));
  // The old file is 4096 bytes longer than content. An equal digest therefore also shows that
  // Create truncated it.
  ASSERT_TRUE(Upload("up.bin", 0, SftpUploadMode::Create, content).Ok());
  EXPECT_EQ(Sha(ReadFile(dir.path() / "up.bin")), Sha(content));

  // part.bin holds the first 2097159 bytes. Resume writes only the remainder, at that offset.
  const uint64_t offset = 2 * 1024 * 1024 + 7;
  WriteFile(dir.path() / "part.bin", content.substr(0, offset));
  Result resumed = Upload("part.bin", offset, SftpUploadMode::Resume, content.substr(offset));
  ASSERT_TRUE(resumed.Ok()) << resumed.Describe();
  EXPECT_EQ(Sha(ReadFile(dir.path() / "part.bin")), Sha(content));

  // Uploading into a folder that does not exist is refused with code 550.
  Result noFolder = Upload("missing/x.bin", 0, SftpUploadMode::Create, content);
  EXPECT_EQ(noFolder.kind, Kind::Refused);
  EXPECT_EQ(noFolder.code, 550);
}

}  // namespace
}  // namespace tarn
