// Copying and expanding distribution files, making the destination folder,
// and the copy thread's order and reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "setup/CopyFiles.h"
#include "setup/Distribution.h"
#include "setup/ExpandCopy.h"
#include "setup/FolderPath.h"
#include "setup/SetupTexts.h"
#include "setup/DesktopIntegration.h"
#include "tests/setup/SetupTestSupport.h"

namespace tarn::test {
namespace {

// The stat result is not checked, but info starts zeroed, so a missing file reads as mode 0. The
// mask keeps the permission bits with setuid, setgid and sticky, and drops the file type bits.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Nothing but the named files: no temporary file is left behind.
std::vector<std::string> Names(const std::string& folder) {
  // The names are sorted so the lists compare whatever the directory order. Any leftover temporary
  // file shows up as an extra name.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExpandCopyTest, ExpandsCompressedFilesAndCopiesOthersUnchanged) {
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  std::string bytes;
  // This builds 70000 bytes of a repeating pattern; for example, i = 37 gives 259 & 0xFF = 3.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);  // more than one chunk
  WriteAll(d + "data", bytes);
  // A trailing underscore marks a compressed source. Checking that the bytes differ makes sure the
  // first case below really expands.
  ASSERT_TRUE(setup::CompressFile(d + "data", d + "data_"));
  EXPECT_NE(ReadAll(d + "data_"), bytes);
  struct Case {
    const char* source;
    const char* destination;
    mode_t mode;
  } cases[] = {{"data_", "expanded", 0755}, {"data", "copied", 0644}};
  for (const Case& c : cases) {
    ASSERT_TRUE(setup::ExpandCopy(d + c.source, d + c.destination, c.mode)) << c.source;
    EXPECT_EQ(ReadAll(d + c.destination), bytes) << c.source;
    EXPECT_EQ(ModeOf(d + c.destination), c.mode) << c.source;
  }
  // Only the four named files remain in the folder.
  EXPECT_EQ(Names(d), (std::vector<std::string>{"copied", "data", "data_", "expanded"}));
}

TEST(ExpandCopyTest, ReadsWhatGzipWrites) {
  const std::string gzip = setup::FindProgram("gzip");
  if (gzip.empty()) GTEST_SKIP() << "gzip is not installed";
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  WriteAll(d + "page", ".TH TARN 1\nmanual text\n");
  // The -n option keeps the name and time out of the header. gzip replaces page with page.gz,
  // which is then renamed to the underscore form that marks a compressed source.
  ASSERT_TRUE(setup::RunProgram(gzip, {"-n", "-9", d + "page"}, 10000));
  ASSERT_EQ(rename((d + "page.gz").c_str(), (d + "page_").c_str()), 0);
  ASSERT_TRUE(setup::ExpandCopy(d + "page_", d + "page", 0644));
  EXPECT_EQ(ReadAll(d + "page"), ".TH TARN 1\nmanual text\n");
}

// Each case first writes "old" to target. A failing ExpandCopy must return false and leave target
// as it was.
TEST(ExpandCopyTest, FailuresLeaveTheOldDestinationAndNoTemporaryFile) {
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  WriteAll(d + "plain_", "this was never compressed");
  WriteAll(d + "whole", std::string(5000, 'x'));
  ASSERT_TRUE(setup::CompressFile(d + "whole", d + "whole_"));
  const std::string compressed = ReadAll(d + "whole_");
  // This is the first half of valid compressed data, so the stream ends early.
  WriteAll(d + "cut_", compressed.substr(0, compressed.size() / 2));
  std::filesystem::create_directory(d + "folder_");
  struct Case {
    const char* source;
    const char* why;
  } cases[] = {{"missing", "no source"},
               {"plain_", "a compressed name on data that is not compressed"},
               {"cut_", "a truncated compressed file"},
               {"folder_", "a folder"}};
  for (const Case& c : cases) {
    WriteAll(d + "target", "old");
    EXPECT_FALSE(setup::ExpandCopy(d + c.source, d + "target", 0644)) << c.why;
    EXPECT_EQ(ReadAll(d + "target"), "old") << c.why;
  }
  // Neither "missing" nor any temporary name appears, so the failures create nothing.
  EXPECT_EQ(Names(d), (std::vector<std::string>{"cut_", "folder_", "plain_", "target", "whole", "whole_"}));
  // A destination in a missing folder cannot be written.
  EXPECT_FALSE(setup::ExpandCopy(d + "whole", d + "none/target", 0644));
}

TEST(ExpandCopyTest, EqualPathsSucceedWithoutCopying) {
  TempDir dir;
  const std::string path = dir.path().string() + "/setup";
  WriteAll(path, "program");
  chmod(path.c_str(), 0700);
  // Source and destination are one path. ExpandCopy returns true and leaves even the mode at 0700
  // rather than applying the requested 0755.
  EXPECT_TRUE(setup::ExpandCopy(path, path, 0755));
  EXPECT_EQ(ReadAll(path), "program");
  EXPECT_EQ(ModeOf(path), 0700u) << "not touched at all";
}

TEST(ExpandCopyTest, AFileInUseIsReplacedAndItsUserKeepsTheOldOne) {
  TempDir dir;
  const std::string d = dir.path().string() + "/";
  WriteAll(d + "libtarnext.so", "old library");
  WriteAll(d + "new", "new library");
  // A descriptor on the old file stays open across the replacement.
  const int open_ = open((d + "libtarnext.so").c_str(), O_RDONLY);
  ASSERT_GE(open_, 0);
  ASSERT_TRUE(setup::ExpandCopy(d + "new", d + "libtarnext.so", 0755));
  EXPECT_EQ(ReadAll(d + "libtarnext.so"), "new library");
  char buffer[32] = {};
  // After the copy, the path gives the new bytes while the old descriptor still reads the 11 bytes
  // of "old library". The destination is therefore replaced by a new file, not rewritten in place.
  EXPECT_EQ(pread(open_, buffer, sizeof buffer, 0), 11);
  EXPECT_EQ(std::string(buffer), "old library");
  close(open_);
}

TEST(FolderPathTest, MakesEveryMissingComponent) {
  TempDir dir;
  const std::string base = dir.path().string();
  // A doubled slash and a trailing slash are accepted, and every missing level (a, b and c) is
  // made.
  EXPECT_TRUE(setup::CreateFolderPath(base + "/a/b//c/"));
  EXPECT_TRUE(setup::FolderExists(base + "/a/b/c"));
  EXPECT_TRUE(setup::CreateFolderPath(base + "/a/b/c")) << "an existing folder is fine";
  WriteAll(base + "/file", "x");
  // A regular file in the path makes the call fail, and FolderExists is false for a file.
  EXPECT_FALSE(setup::CreateFolderPath(base + "/file/sub"));
  EXPECT_FALSE(setup::FolderExists(base + "/file"));
  // Relative paths are refused.
  EXPECT_FALSE(setup::CreateFolderPath("relative/path"));
}

TEST(CopyFilesTest, CopiesInOrderReportingEachFileAndFinallyDone) {
  TempDir dist, dest;
  const std::string source = dist.path().string() + "/";
  const std::string target = dest.path().string() + "/";
  const auto expected = MakeDistribution(source);
  std::vector<setup::CopyProgress> reports;
  std::atomic<bool> stop{false};
  // The callback runs for each report; stop is never set in this test.
  ASSERT_TRUE(setup::CopyFiles(source, target, [&](const setup::CopyProgress& p) { reports.push_back(p); }, stop));
  const auto& files = setup::DistributionFiles();
  // There is one report per distribution file, in DistributionFiles order, then one final report
  // marked done.
  ASSERT_EQ(reports.size(), files.size() + 1);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(reports[i].source, source + files[i].source);
    EXPECT_EQ(reports[i].destination, target + files[i].destination);
    EXPECT_FALSE(reports[i].done);
    if (i) {
      // Positions grow strictly from file to file, and the last report's position equals its
      // total.
      EXPECT_GT(reports[i].position, reports[i - 1].position);
    }
  }
  EXPECT_TRUE(reports.back().done && reports.back().success);
  EXPECT_EQ(reports.back().position, reports.back().total);
  for (const auto& [path, bytes] : expected) EXPECT_EQ(ReadAll(target + path), bytes) << path;
  // Executable files get mode 0755 and every other file gets 0644.
  for (const setup::DistributionFile& file : files)
    EXPECT_EQ(ModeOf(target + file.destination), file.executable ? 0755u : 0644u) << file.destination;
}

TEST(CopyFilesTest, AMissingSourceStopsBeforeAnythingIsCopied) {
  TempDir dist, dest;
  const std::string source = dist.path().string() + "/";
  const std::string target = dest.path().string() + "/";
  MakeDistribution(source);
  // This removes a compressed source. Every source is looked for before copying starts, so tarn,
  // which a full run copies, is absent here.
  std::remove((source + "libtarnext.so_").c_str());
  std::vector<setup::CopyProgress> reports;
  std::atomic<bool> stop{false};
  EXPECT_FALSE(setup::CopyFiles(source, target, [&](const setup::CopyProgress& p) { reports.push_back(p); }, stop));
  ASSERT_EQ(reports.size(), 1u);
  // The single report carries the error, with two CR LF breaks before the second sentence, and is
  // not marked done.
  EXPECT_EQ(reports[0].error, "Unable to find file: " + source +
                                  "libtarnext.so_\r\n\r\nThis file is required to complete the installation.");
  EXPECT_FALSE(reports[0].done);
  EXPECT_FALSE(Exists(target + "tarn"));
}

TEST(CopyFilesTest, AFailedCopyStopsThereWithItsMessage) {
  TempDir dist, dest;
  const std::string source = dist.path().string() + "/";
  const std::string target = dest.path().string() + "/";
  MakeDistribution(source);
  // Uncompressed data sits under a compressed name, so expanding tarn.1 fails partway through the
  // list.
  WriteAll(source + "tarn.1_", "damaged, not compressed");
  std::vector<setup::CopyProgress> reports;
  std::atomic<bool> stop{false};
  EXPECT_FALSE(setup::CopyFiles(source, target, [&](const setup::CopyProgress& p) { reports.push_back(p); }, stop));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().error, "Unable to copy file: " + source + "tarn.1_");
  // tarn comes before tarn.1_ in the list, so it is already copied when the copy stops.
  EXPECT_TRUE(Exists(target + "tarn"));
  EXPECT_FALSE(Exists(target + "readme.txt")) << "nothing after the failed file";
}

}  // namespace
}  // namespace tarn::test
