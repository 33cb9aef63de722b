/*
 * Tests the program's private temporary folder: making it, choosing a fallback, locking it with
 * TempLock files and clearing it at start-up. CleanUpTempFolder stops at another copy's lock and
 * removes stale locks, scratch files and empty marker folders without counting them. It counts the
 * plain files and non-empty view folders that remain and asks through the callback before deleting
 * them, unless VerifyTempDelete is 0. The fixture makes a private folder under a fresh TempDir,
 * backed by a TempRegistry, and Answer returns a callback that gives a fixed reply and records the
 * question.
 */
#include "settings/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "platform/MessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash matters because tests and functions append file names to the folder
    // directly.
    folder = (base.path() / "tarn").string() + "/";
    // Every case relies on a private folder, so SetUp fails the test if it cannot be made.
    ASSERT_TRUE(MakePrivateFolder(folder));
  }

  // Answers the clean-up question with `answer` and remembers the text.
  CleanUpQuestion Answer(int answer) {
    // Captures this, so the callback must not outlive the fixture.
    return [this, answer](const std::string& text) {
      question = text;
      return answer;
    };
  }

  test::TempRegistry registry;
  test::TempDir base;
  std::string folder;
  std::string question;
};

TEST_F(TempFolderTest, ForeignLockStopsTheCleanUp) {
  // Two locks share the folder: our own does not count against us, the other one does.
  TempLock other;  // another running copy
  ASSERT_TRUE(other.Acquire(folder));
  TempLock ours;
  ASSERT_TRUE(ours.Acquire(folder));
  Touch(folder + "download.zip");

  CleanUpResult r = CleanUpTempFolder(folder, &ours, Answer(IDYES));
  EXPECT_TRUE(r.stoppedByLock);
  EXPECT_FALSE(r.asked);
  EXPECT_TRUE(question.empty());
  EXPECT_TRUE(fs::exists(other.Path()));
  EXPECT_TRUE(fs::exists(folder + "download.zip"));
  // Stopping at the foreign lock also releases our own lock, and it removes nothing, not even the
  // other lock's file.
  EXPECT_FALSE(ours.IsHeld());
}

TEST_F(TempFolderTest, StaleLocksAndScratchFilesGoUncounted) {
  // Lock files left by copies that have ended, and the scratch files of
  // requests (the old fixed listing file among them): all go without a
  // word, since none of them is offered; the question counts only what is
  // left.
  for (const char* name : {"TMP1A2B.TMP", "TMP0001.TMP", "dirlist.txt", "dirlist-a1B2c3.txt",
                           "descriptions-Zz9yX8.tmp"})
    Touch(folder + name);
  Touch(folder + "notes.md");
  CleanUpResult r = CleanUpTempFolder(folder, nullptr, Answer(IDNO));
  EXPECT_FALSE(r.stoppedByLock);
  EXPECT_EQ(r.counted, 1);
  EXPECT_TRUE(r.asked);
  // The count goes into the text unchanged, even "1 files", with CRLF line breaks around the
  // folder path.
  EXPECT_EQ(question, "Tarnwick has detected 1 files in the path it uses for temporary files:\r\n\r\n" +
                          folder + "\r\n\r\nDo you want to delete these files?");
  std::vector<std::string> left;
  // directory_iterator gives no order, but with one entry left the order does not matter.
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.md"});
}

TEST_F(TempFolderTest, ViewFoldersAreCountedAndGoOnYes) {
  // Two looks at files of one name, each in its own folder.
  const std::string first = MakeViewFolder(folder);
  const std::string second = MakeViewFolder(folder);
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  // View folders are named "view-" followed by more characters, directly inside the temporary
  // folder.
  EXPECT_EQ(first.rfind(folder + "view-", 0), 0u) << first;
  Touch(first + "notes.md");
  Touch(second + "notes.md");
  const std::string empty = MakeViewFolder(folder);  // a look that failed
  ASSERT_FALSE(empty.empty());

  // Only the two view folders holding a file count; the empty one from the failed look does not.
  EXPECT_EQ(CleanUpTempFolder(folder, nullptr, Answer(IDNO)).counted, 2);
  EXPECT_TRUE(fs::exists(first + "notes.md"));
  CleanUpResult yes = CleanUpTempFolder(folder, nullptr, Answer(IDYES));
  EXPECT_EQ(yes.counted, 2);
  // Once everything counted is gone and nothing else remains, the folder itself is removed.
  EXPECT_TRUE(yes.folderRemoved);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TempFolderTest, CountsOtherFilesAndDeletesThemOnYes) {
  Touch(folder + "a.txt");
  Touch(folder + "b.bin");
  Touch(folder + "tmp1.tmp");  // the lock-file test is case-sensitive
  fs::create_directory(folder + "tarndrop");
  fs::create_directory(folder + "keep");
  Touch(folder + "keep/inner.txt");

  CleanUpResult no = CleanUpTempFolder(folder, nullptr, Answer(IDNO));
  // The count is 3 for a.txt, b.bin and tmp1.tmp; the folders are not counted, and even with No
  // the empty marker folder tarndrop is removed.
  EXPECT_EQ(no.counted, 3);
  EXPECT_TRUE(fs::exists(folder + "a.txt"));
  EXPECT_FALSE(fs::exists(folder + "tarndrop"));  // empty marker folder removed

  CleanUpResult yes = CleanUpTempFolder(folder, nullptr, Answer(IDYES));
  EXPECT_EQ(yes.counted, 3);
  EXPECT_FALSE(fs::exists(folder + "a.txt"));
  EXPECT_FALSE(fs::exists(folder + "tmp1.tmp"));
  // Folders are left alone, so the folder itself stays.
  EXPECT_TRUE(fs::exists(folder + "keep/inner.txt"));
  EXPECT_FALSE(yes.folderRemoved);
}

TEST_F(TempFolderTest, NothingCountedRemovesTheFolderWithoutAsking) {
  TempLock ours;
  ASSERT_TRUE(ours.Acquire(folder));
  Touch(folder + "dirlist.txt");
  // dirlist.txt is a scratch file and our own lock is not offered, so nothing is asked and the
  // whole folder goes, lock included.
  CleanUpResult r = CleanUpTempFolder(folder, &ours, Answer(IDYES));
  EXPECT_EQ(r.counted, 0);
  EXPECT_FALSE(r.asked);
  EXPECT_TRUE(r.folderRemoved);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TempFolderTest, NoQuestionWhenVerifyIsOff) {
  // With VerifyTempDelete at 0 the file goes without a question, and the folder goes with it.
  WriteProfileInt(kSettingsSection, "VerifyTempDelete", 0);
  Touch(folder + "a.txt");
  CleanUpResult r = CleanUpTempFolder(folder, nullptr, Answer(IDNO));
  EXPECT_FALSE(r.asked);
  EXPECT_TRUE(r.folderRemoved);
}

TEST_F(TempFolderTest, OnlyPrivateFoldersAreUsed) {
  const std::string open = (base.path() / "open").string() + "/";
  fs::create_directory(open);
  // Mode 0755 lets others read and enter the folder, so MakePrivateFolder refuses it.
  chmod(open.c_str(), 0755);
  EXPECT_FALSE(MakePrivateFolder(open));
  const std::string link = (base.path() / "link").string() + "/";
  // A symbolic link to a folder that is private is refused as well, while the real path is
  // accepted.
  fs::create_directory_symlink(folder, base.path() / "link");
  EXPECT_FALSE(MakePrivateFolder(link));
  EXPECT_TRUE(MakePrivateFolder(folder));
}

TEST_F(TempFolderTest, PrepareFallsBackFromAFolderOthersCanChange) {
  // Others could rename the program's folder out of this one.
  const std::string open = (base.path() / "open").string();
  fs::create_directory(open);
  // Mode 0777 lets any user change entries here, so this TmpPath is passed over.
  chmod(open.c_str(), 0777);
  WriteProfileString(kSettingsSection, "TmpPath", open.c_str());
  test::TempDir runtime;
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = previous ? previous : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  TempLock lock;
  std::string failed;
  EXPECT_TRUE(PrepareTempFolder(lock, &failed));
  const std::string expected = runtime.path().string() + "/tarn/";
  // The fallback is tarn/ inside XDG_RUNTIME_DIR, and TmpPath is rewritten to point at it.
  EXPECT_EQ(TheTempFolder(), expected);
  EXPECT_EQ(GetProfileString(kSettingsSection, "TmpPath", ""), expected);
  ASSERT_TRUE(lock.IsHeld());
  const std::string name = fs::path(lock.Path()).filename().string();
  // Lock files are named TMP followed by more characters and ".TMP", the pattern clean-up removes
  // as stale.
  EXPECT_EQ(name.substr(0, 3), "TMP");
  EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
  EXPECT_EQ(lock.Path().substr(0, expected.size()), expected);
  lock.Release(true);

  // Restores the environment so later tests see what they started with.
  if (previous) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

// A user's own folder as "TmpPath": the program works in a folder of its
// own inside it, and its clean-up never touches the user's files.
TEST_F(TempFolderTest, AUsersFolderAsTmpPathKeepsItsFiles) {
  const fs::path documents = base.path() / "Documents";
  fs::create_directory(documents);
  chmod(documents.c_str(), 0755);
  Touch(documents / "thesis.txt");
  WriteProfileString(kSettingsSection, "TmpPath", documents.c_str());
  WriteProfileInt(kSettingsSection, "VerifyTempDelete", 0);

  TempLock lock;
  ASSERT_TRUE(PrepareTempFolder(lock, nullptr));
  EXPECT_EQ(TheTempFolder(), documents.string() + "/tarn/");
  // The work folder is tarn/ inside the user's folder, while TmpPath keeps the user's folder
  // itself, now with a trailing slash.
  EXPECT_EQ(GetProfileString(kSettingsSection, "TmpPath", ""), documents.string() + "/");
  Touch(fs::path(TheTempFolder()) / "view.zip");
  const CleanUpResult r = CleanUpTempFolder(TheTempFolder(), &lock, Answer(IDYES));
  // Only view.zip is counted; thesis.txt lies outside the folder being cleaned.
  EXPECT_EQ(r.counted, 1);
  EXPECT_TRUE(r.folderRemoved);
  EXPECT_TRUE(fs::exists(documents / "thesis.txt"));

  // The next start finds the same folder again, not one nested deeper.
  TempLock again;
  // TmpPath still names the parent, so preparing again gives the same tarn/ rather than
  // tarn/tarn/.
  ASSERT_TRUE(PrepareTempFolder(again, nullptr));
  EXPECT_EQ(TheTempFolder(), documents.string() + "/tarn/");
  again.Release(true);
}

// Another user made the fallback folder first: a fresh private folder of a
// unique name is used rather than refusing to start.
TEST_F(TempFolderTest, AFallbackTakenByAnotherUserGivesAUniqueFolder) {
  // Handing a folder to another user with chown needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  test::TempDir tmp;
  const char* previousRuntime = std::getenv("XDG_RUNTIME_DIR");
  const char* previousTmp = std::getenv("TMPDIR");
  const std::string savedRuntime = previousRuntime ? previousRuntime : "";
  const std::string savedTmp = previousTmp ? previousTmp : "";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", tmp.path().c_str(), 1);
  // World-writable with the sticky bit, like a shared temporary directory.
  chmod(tmp.path().c_str(), 01777);
  // Computed after the environment change, so it names the default that PrepareTempFolder would
  // pick.
  const std::string taken = DefaultTempFolder();
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
  ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
  WriteProfileString(kSettingsSection, "TmpPath", taken.c_str());

  TempLock lock;
  std::string failed;
  EXPECT_TRUE(PrepareTempFolder(lock, &failed)) << failed;
  const std::string used = TheTempFolder();
  EXPECT_NE(used, taken);
  // The folder used begins with the taken path minus its trailing slash, so a unique suffix is
  // added to the same name.
  EXPECT_EQ(used.compare(0, taken.size() - 1, taken.substr(0, taken.size() - 1)), 0) << used;
  struct stat st;
  ASSERT_EQ(stat(used.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  // The new folder belongs to the current user and has no group or other permission bits.
  EXPECT_EQ(st.st_mode & 077, 0u);
  lock.Release(true);
  fs::remove_all(used);

  // XDG_RUNTIME_DIR is only put back if it was set; otherwise it stays unset, as it was.
  if (previousRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  if (previousTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tarn
