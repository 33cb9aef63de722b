/*
 * Exercises LocalFile's opening rules on real files in a temporary folder. It checks where each
 * Mode starts and whether it creates or truncates, and that FIFOs, folders and devices are
 * refused. It also checks the sharing rule: one writer excludes everyone else, while readers
 * exclude only writers. Contents and Put read and write whole files with plain streams, outside
 * LocalFile.
 */
#include "platform/LocalFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempDir.h"

namespace tarn {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // When the file cannot be opened the stream iterator starts at its end, so an empty string comes
  // back.
  return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A FIFO in a file's place (a download target, the listing file, a cache
// file) is refused at once in every mode instead of blocking the open.
TEST(LocalFileTest, AFifoIsRefusedWithoutBlocking) {
  test::TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (LocalFile::Mode mode : {LocalFile::Mode::Read, LocalFile::Mode::CreateOrTruncate, LocalFile::Mode::OpenExisting,
                               LocalFile::Mode::Append}) {
    SCOPED_TRACE(static_cast<int>(mode));
    LocalFile file;
    // A fresh LocalFile for each mode, so one failed open cannot affect the next.
    EXPECT_FALSE(file.Open(fifo, mode));
  }
}

TEST(LocalFileTest, WritingModesStartWhereTheyShould) {
  struct Case {
    const char* name;
    LocalFile::Mode mode;
    bool exists;            // the file holds "older" before the open
    bool opens;
    const char* afterWrite;  // the file after writing "new", when it opened
  };
  // OpenExisting starts at offset 0 without truncating, so "new" overwrites the first three bytes
  // of "older" and leaves "newer".
  const Case cases[] = {
      {"truncate an existing file", LocalFile::Mode::CreateOrTruncate, true, true, "new"},
      {"create a missing file", LocalFile::Mode::CreateOrTruncate, false, true, "new"},
      {"append to an existing file", LocalFile::Mode::Append, true, true, "oldernew"},
      {"append creates a missing file", LocalFile::Mode::Append, false, true, "new"},
      {"open existing keeps the bytes", LocalFile::Mode::OpenExisting, true, true, "newer"},
      {"open existing needs the file", LocalFile::Mode::OpenExisting, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string path = (dir.path() / "f.bin").string();
    if (c.exists) Put(path, "older");
    LocalFile file;
    ASSERT_EQ(file.Open(path, c.mode), c.opens);
    if (!c.opens) {
      // The failed OpenExisting must not have created the file as a side effect.
      EXPECT_FALSE(LocalFileExists(path));
      continue;
    }
    EXPECT_TRUE(file.Write("new", 3));
    file.Close();
    EXPECT_EQ(Contents(path), c.afterWrite);
  }
}

TEST(LocalFileTest, ASecondWriterIsRefusedAndTruncatesNothing) {
  test::TempDir dir;
  std::string path = (dir.path() / "held.bin").string();
  LocalFile first;
  ASSERT_TRUE(first.Open(path, LocalFile::Mode::CreateOrTruncate));
  ASSERT_TRUE(first.Write("written by the first", 20));

  LocalFile second;
  // While the first writer holds the file, both a second writer and a reader are refused, and the
  // refused CreateOrTruncate must leave the first writer's 20 bytes intact.
  EXPECT_FALSE(second.Open(path, LocalFile::Mode::CreateOrTruncate));
  EXPECT_FALSE(second.Open(path, LocalFile::Mode::Read));
  EXPECT_EQ(Contents(path), "written by the first");

  first.Close();
  ASSERT_TRUE(second.Open(path, LocalFile::Mode::Read));
  LocalFile reader;
  EXPECT_TRUE(reader.Open(path, LocalFile::Mode::Read)) << "readers share";
  // first was closed above, so here it is a new writer, blocked by the two readers still open.
  EXPECT_FALSE(first.Open(path, LocalFile::Mode::CreateOrTruncate)) << "readers deny writers";
}

TEST(LocalFileTest, OnlyRegularFilesOpen) {
  test::TempDir dir;
  LocalFile file;
  EXPECT_FALSE(file.Open(dir.path().string(), LocalFile::Mode::Read));
  // /dev/null is a device rather than a regular file, so even CreateOrTruncate is refused.
  EXPECT_FALSE(file.Open("/dev/null", LocalFile::Mode::CreateOrTruncate));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace tarn
