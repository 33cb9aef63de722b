// A damaged, truncated or oversized registry file is moved aside, reads as
// empty, and the next write starts a fresh file. Also the folder and file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/Registry.h"
#include "tests/support/RegValuePrinter.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
constexpr RegRoot kUser = RegRoot::CurrentUser;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Lists the current user's files that were moved aside, named after the file with a ".damaged-"
// suffix.
std::vector<fs::path> DamagedFiles(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("HKEY_CURRENT_USER.reg.damaged-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Masks to the permission bits, set-id and sticky included, so file-type bits stay out of the
  // comparison.
  return st.st_mode & 07777;
}

// The file holds text; the store must read it as empty, keep the text in a
// file moved aside, and accept a write afterwards. readFirst chooses whether
// a read or a write meets the damage first.
void ExpectMovedAsideAndRecovered(const std::string& text, bool readFirst,
                                  size_t maxFileBytes = Registry::kDefaultMaxFileBytes) {
  test::TempDir dir;
  // maxFileBytes lets a caller lower the size limit.
  Registry reg(dir.path(), maxFileBytes);
  fs::path file = reg.FilePath(kUser);
  WriteWholeFile(file, text);
  if (readFirst) {
    // Every kind of read must see an empty root.
    EXPECT_TRUE(reg.EnumSubkeys(kUser, {}).empty());
    EXPECT_TRUE(reg.EnumValues(kUser, {}).empty());
    EXPECT_FALSE(reg.KeyExists(kUser, {"A"}));
    // The first read has already moved the file aside, before any write.
    EXPECT_FALSE(fs::exists(file));
  }
  // The write starts a fresh file instead of failing on the damaged one.
  ASSERT_EQ(reg.SetValue(kUser, {"New"}, "v", RegValue::MakeDword(7)), RegStatus::Ok);
  EXPECT_EQ(reg.EnumSubkeys(kUser, {}), std::vector<std::string>{"New"});
  EXPECT_EQ(reg.QueryValue(kUser, {"New"}, "v"), RegValue::MakeDword(7));
  auto damaged = DamagedFiles(dir.path());
  // Exactly one moved-aside file, whether a read or the write met the damage, and it holds the
  // text unchanged.
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(ReadWholeFile(damaged[0]), text);
}

TEST(RegistryDamageTest, DamagedFilesAreMovedAsideAndReadAsEmpty) {
  const std::string header = "tarnwick-registry 1\n";
  const std::string deep = [] {
    std::string line = "key";
    // The loop runs kMaxDepth + 1 times, so the line names one key level more than allowed.
    for (size_t i = 0; i <= Registry::kMaxDepth; ++i) line += " \"k\"";
    return line + "\n";
  }();
  // Cases: empty file, binary bytes, missing or wrong header, CRLF line ends, missing or repeated
  // end, text after end, names differing only in case, bad escapes and control bytes, malformed or
  // out-of-range numbers and hex, an unknown type, trailing words and an indented comment.
  const std::string cases[] = {
      "",
      std::string("garbage\0\xFF\n", 10),
      header,
      "tarnwick-registry 2\nend\n",
      "tarnwick-registry 1\r\nend\r\n",
      header + "end",
      header + "end\nkey \"A\"\n",
      header + "end\nend\n",
      header + "key \"A\" \"B\"\nend\n",
      header + "key \"A\"\nkey \"a\"\nend\n",
      header + "key \"A\"\n  dword \"v\" 1\n  sz \"V\" \"x\"\nend\n",
      header + "key \"\"\nend\n",
      header + "key\nend\n",
      header + "key \"A\\q\"\nend\n",
      header + "key \"A\\x4\"\nend\n",
      header + "key \"unterminated\nend\n",
      header + "key \"raw\x01control\"\nend\n",
      header + "key \"A\"\n  dword \"v\" 4294967296\nend\n",
      header + "key \"A\"\n  dword \"v\" -1\nend\n",
      header + "key \"A\"\n  dword \"v\"\nend\n",
      header + "key \"A\"\n  binary \"b\" abc\nend\n",
      header + "key \"A\"\n  binary \"b\" zz\nend\n",
      header + "key \"A\"\n  qword \"v\" 1\nend\n",
      header + "key \"A\"\n  dword \"v\" 1 trailing\nend\n",
      header + "key \"A\" junk\nend\n",
      header + "  #not a comment when indented\nend\n",
      header + deep + "end\n",
  };
  for (const std::string& text : cases) {
    for (bool readFirst : {true, false}) {
      // Puts readFirst and the text into the failure output of the case that fails.
      SCOPED_TRACE(::testing::Message() << "readFirst=" << readFirst << " text=" << text);
      ExpectMovedAsideAndRecovered(text, readFirst);
    }
  }
}

TEST(RegistryDamageTest, EveryTruncationOfAValidFileIsDetected) {
  test::TempDir source;
  Registry reg(source.path());
  ASSERT_EQ(reg.SetValue(kUser, {"Software", "Tarnwick"}, "n", RegValue::MakeDword(42)),
            RegStatus::Ok);
  ASSERT_EQ(reg.SetValue(kUser, {"Software", "Tarnwick"}, "t", RegValue::MakeSz("text")),
            RegStatus::Ok);
  ASSERT_EQ(reg.SetValue(kUser, {"Software", "Other"}, "b", RegValue::MakeBinary({1, 2})),
            RegStatus::Ok);
  // A valid file with nested keys and three value types, so the truncations cut through each kind
  // of line.
  std::string full = ReadWholeFile(reg.FilePath(kUser));
  ASSERT_TRUE(full.ends_with("end\n"));
  // Every length from 0 up to one byte short; even the prefix missing only the final newline of
  // "end\n" must count as damaged. The parity of the length decides whether a read or the write
  // meets the damage first.
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    ExpectMovedAsideAndRecovered(full.substr(0, length), length % 2 == 0);
  }
}

TEST(RegistryDamageTest, RandomlyCorruptedFilesNeverBreakTheStore) {
  test::TempDir source;
  Registry reg(source.path());
  // A backslash and quotes in the key names make the file hold escapes, which the edits can break.
  for (const char* name : {"A", "B\\x", "C\"q\""}) {
    ASSERT_EQ(reg.SetValue(kUser, {"Software", name}, "n", RegValue::MakeDword(7)), RegStatus::Ok);
    ASSERT_EQ(reg.SetValue(kUser, {"Software", name}, "t", RegValue::MakeSz("t\n\xff")),
              RegStatus::Ok);
    ASSERT_EQ(reg.SetValue(kUser, {"Software", name}, "b", RegValue::MakeBinary({0, 9})),
              RegStatus::Ok);
  }
  const std::string valid = ReadWholeFile(reg.FilePath(kUser));
  // A fixed seed makes every round the same on each run.
  std::mt19937 random(12345);
  const char interesting[] = {'"', '\\', '\n', ' ', 'x', '0', 'f', '\0', '\xff', 'k'};
  for (int round = 0; round < 300; ++round) {
    std::string text = valid;
    // 1 to 4 edits per round, by round % 4.
    for (int edits = 1 + round % 4; edits > 0; --edits) {
      size_t at = random() % text.size();
      switch (random() % 3) {
        // Each edit replaces a byte, erases 1 to 8 bytes or inserts one byte, drawing from a set
        // of quote, backslash, spacing, digit, letter, zero and high bytes.
        case 0: text[at] = interesting[random() % sizeof interesting]; break;
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, 1, interesting[random() % sizeof interesting]); break;
      }
      // Keeps the text non-empty, since the next edit takes random() % text.size().
      if (text.empty()) text = "x";
    }
    SCOPED_TRACE(text);
    test::TempDir dir;
    Registry target(dir.path());
    WriteWholeFile(target.FilePath(kUser), text);
    // Either the edit left a valid file or the file is moved aside; the store
    // keeps working either way.
    std::vector<std::string> keys = target.EnumSubkeys(kUser, {"Software"});
    // The file is gone exactly when the read found no keys, that is when it was moved aside.
    EXPECT_TRUE(keys.empty() == !fs::exists(target.FilePath(kUser)));
    EXPECT_EQ(DamagedFiles(dir.path()).size(), keys.empty() ? 1u : 0u);
    // In both outcomes the store still accepts writes.
    ASSERT_EQ(target.SetValue(kUser, {"After"}, "v", RegValue::MakeDword(1)), RegStatus::Ok);
    EXPECT_EQ(target.QueryValue(kUser, {"After"}, "v"), RegValue::MakeDword(1));
  }
}

TEST(RegistryDamageTest, FileLargerThanTheLimitIsDamaged) {
  const size_t limit = 1024;
  auto fileWithText = [](size_t textLength) {
    return "tarnwick-registry 1\nkey \"A\"\n  sz \"v\" \"" + std::string(textLength, 'x') +
           "\"\nend\n";
  };
  // fileWithText(0) is the fixed overhead, so this text brings the file to exactly limit bytes.
  std::string atLimit = fileWithText(limit - fileWithText(0).size());
  ASSERT_EQ(atLimit.size(), limit);
  test::TempDir dir;
  Registry reg(dir.path(), limit);
  WriteWholeFile(reg.FilePath(kUser), atLimit);
  // A file of exactly the limit still reads, so the limit is inclusive.
  EXPECT_TRUE(reg.KeyExists(kUser, {"A"}));

  // With limit bytes of text the file is over the limit by the overhead, and it counts as damaged.
  ExpectMovedAsideAndRecovered(fileWithText(limit), true, limit);
  ExpectMovedAsideAndRecovered(fileWithText(limit), false, limit);
}

TEST(RegistryDamageTest, UnreadableFileIsLeftAloneAndWritesFail) {
  test::TempDir dir;
  Registry reg(dir.path());
  // A folder in the file's place cannot be read as a file.
  fs::create_directory(reg.FilePath(kUser));  // a folder where the file belongs
  EXPECT_FALSE(reg.KeyExists(kUser, {"A"}));
  // The write fails without moving the folder aside or replacing it.
  EXPECT_EQ(reg.SetValue(kUser, {"A"}, "v", RegValue::MakeDword(1)), RegStatus::IoError);
  EXPECT_TRUE(fs::is_directory(reg.FilePath(kUser)));
  EXPECT_TRUE(DamagedFiles(dir.path()).empty());
}

// A FIFO where the file, its temporary or its lock file belongs would block
// an ordinary open until somebody opens the other end, at start-up too.
TEST(RegistryDamageTest, AFifoInAnyOfTheFilesPlacesNeverBlocks) {
  // The empty suffix is the file itself; the others are the temporary and lock files kept next to
  // it.
  for (const char* suffix : {"", ".tmp", ".lock"}) {
    SCOPED_TRACE(std::string("file") + suffix);
    test::TempDir dir;
    Registry reg(dir.path());
    fs::path fifo = reg.FilePath(kUser);
    fifo += suffix;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both the read and the write return instead of blocking, and the FIFO stays where it was.
    EXPECT_FALSE(reg.KeyExists(kUser, {"A"}));
    EXPECT_EQ(reg.SetValue(kUser, {"A"}, "v", RegValue::MakeDword(1)), RegStatus::IoError);
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

TEST(RegistryFileModeTest, FolderIs0700AndFilesAre0600WhateverTheUmask) {
  test::TempDir dir;
  fs::path folder = dir.path() / "config" / "tarnwick";
  Registry reg(folder);
  // With umask 0 the creation modes pass through unmasked, so 0700 and 0600 show that the store
  // sets them itself.
  mode_t savedMask = umask(0);
  RegStatus status = reg.SetValue(kUser, {"A"}, "v", RegValue::MakeDword(1));
  // Restored right after the write, before an ASSERT can end the test with umask 0 still set.
  umask(savedMask);
  ASSERT_EQ(status, RegStatus::Ok);
  EXPECT_EQ(ModeOf(folder), 0700u);
  // The store also created the parent "config" folder, with the same mode.
  EXPECT_EQ(ModeOf(dir.path() / "config"), 0700u);
  EXPECT_EQ(ModeOf(reg.FilePath(kUser)), 0600u);
  fs::path lock = reg.FilePath(kUser);
  lock += ".lock";
  // The lock file is private too.
  EXPECT_EQ(ModeOf(lock), 0600u);

  // A file made readable by others is private again after the next write.
  ASSERT_EQ(chmod(reg.FilePath(kUser).c_str(), 0644), 0);
  ASSERT_EQ(reg.SetValue(kUser, {"A"}, "v", RegValue::MakeDword(2)), RegStatus::Ok);
  EXPECT_EQ(ModeOf(reg.FilePath(kUser)), 0600u);
}

}  // namespace
}  // namespace tarn
