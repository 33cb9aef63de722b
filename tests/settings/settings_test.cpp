/*
 * Tests the profile functions that read and write named entries in sections, backed by the
 * registry emulation. Each section maps to a key under the current user's Software path, with
 * integers stored as DWORD values and texts as SZ values. The fixture points the Registry
 * singleton at a fresh directory in SetUp and restores the previous directory in TearDown, so each
 * test starts from an empty store. The cases cover defaults, round trips, values of the wrong
 * type, deletion through null arguments, refused null sections or entries, and reading changes
 * made by a second Registry on the same directory.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/Registry.h"
#include "tests/support/RegValuePrinter.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;
// The key that kSettingsSection maps to, queried directly to see how values are stored.
const RegPath kSettingsKey = {"Software", "Tarnwick", "Tarnwick", "Settings"};
// The key that kRecentFileSection maps to, checked when a whole section is deleted.
const RegPath kRecentKey = {"Software", "Tarnwick", "Tarnwick", "Recent File List"};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept so TearDown can point the singleton back and leave other tests undisturbed.
    saved_ = Registry::Instance().Directory();
    // The "tarnwick" subdirectory is not made here, so its absence later shows that reads and
    // refused writes create nothing.
    Registry::Instance().SetDirectory(dir_.path() / "tarnwick");
  }
  void TearDown() override { Registry::Instance().SetDirectory(saved_); }

  Registry& reg() { return Registry::Instance(); }

  test::TempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(SettingsTest, FreshUserGetsEveryDefaultAndFirstWriteCreatesTheSettingsKey) {
  struct IntCase {
    const char* entry;
    int def;
  } ints[] = {{"MaxMRU", 4}, {"VSplitWidth", 200}, {"TManLeft", -1}, {"MaxFtpLogSize", 16384}};
  for (const IntCase& c : ints) EXPECT_EQ(GetProfileInt(kSettingsSection, c.entry, c.def), c.def);
  EXPECT_EQ(GetProfileString(kSettingsSection, "Email"), "");
  EXPECT_EQ(GetProfileString(kSettingsSection, "FirewallHost", "fw"), "fw");
  // A null default reads back as the empty string.
  EXPECT_EQ(GetProfileString(kRecentFileSection, "File1", nullptr), "");
  // Reading creates nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "tarnwick"));

  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "SaveSizePos", 1));
  // One write builds the whole chain of keys, one level at a time.
  EXPECT_EQ(reg().EnumSubkeys(kUser, {}), std::vector<std::string>{"Software"});
  EXPECT_EQ(reg().EnumSubkeys(kUser, {"Software"}), std::vector<std::string>{"Tarnwick"});
  EXPECT_EQ(reg().EnumSubkeys(kUser, {"Software", "Tarnwick"}),
            std::vector<std::string>{"Tarnwick"});
  EXPECT_EQ(reg().EnumSubkeys(kUser, {"Software", "Tarnwick", "Tarnwick"}),
            std::vector<std::string>{"Settings"});
  EXPECT_EQ(reg().QueryValue(kUser, kSettingsKey, "SaveSizePos"), RegValue::MakeDword(1));
}

TEST_F(SettingsTest, IntegersRoundTripAsDwordsIncludingNegatives) {
  struct Case {
    int value;
    uint32_t stored;
  } cases[] = {{0, 0}, {1, 1}, {-1, 0xFFFFFFFFu}, {INT_MAX, 0x7FFFFFFFu}, {INT_MIN, 0x80000000u}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteProfileInt(kSettingsSection, "TManTop", c.value));
    EXPECT_EQ(reg().QueryValue(kUser, kSettingsKey, "TManTop"), RegValue::MakeDword(c.stored));
    EXPECT_EQ(GetProfileInt(kSettingsSection, "TManTop", 12345), c.value);
  }
}

TEST_F(SettingsTest, TextsRoundTripAsSz) {
  // Covers an empty text, a path with backslashes, non-ASCII bytes, quotes and an equals sign;
  // none is altered on the way through.
  for (const char* text : {"", "/home/me/Downloads/", "C:\\TARN\\",
                           "Gr\xC3\xBC\xC3\x9F"
                           "e \"q\"=1"}) {
    ASSERT_TRUE(WriteProfileString(kSettingsSection, "DownloadPath", text));
    EXPECT_EQ(reg().QueryValue(kUser, kSettingsKey, "DownloadPath"), RegValue::MakeSz(text));
    EXPECT_EQ(GetProfileString(kSettingsSection, "DownloadPath", "default"), text);
  }
}

TEST_F(SettingsTest, ValueOfTheWrongTypeGivesTheDefault) {
  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "AnInt", 5));
  ASSERT_TRUE(WriteProfileString(kSettingsSection, "AText", "17"));
  // A four-byte binary value would fit a DWORD, yet it answers neither GetProfileInt nor
  // GetProfileString.
  ASSERT_EQ(reg().SetValue(kUser, kSettingsKey, "ABlob", RegValue::MakeBinary({1, 0, 0, 0})),
            RegStatus::Ok);
  EXPECT_EQ(GetProfileString(kSettingsSection, "AnInt", "def"), "def");
  // The text "17" is not converted to an integer.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "AText", -3), -3);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "ABlob", 9), 9);
  EXPECT_EQ(GetProfileString(kSettingsSection, "ABlob", "def"), "def");
  // The right type still reads.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "AnInt", 0), 5);
  EXPECT_EQ(GetProfileString(kSettingsSection, "AText", ""), "17");
}

TEST_F(SettingsTest, NullValueDeletesTheValue) {
  ASSERT_TRUE(WriteProfileString(kSettingsSection, "QuickConnect", "ftp.example.org"));
  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "Sort", 2));
  // A null value deletes only that value; Sort in the same section stays.
  EXPECT_TRUE(WriteProfileString(kSettingsSection, "QuickConnect", nullptr));
  EXPECT_FALSE(reg().QueryValue(kUser, kSettingsKey, "QuickConnect"));
  EXPECT_EQ(GetProfileString(kSettingsSection, "QuickConnect", "gone"), "gone");
  EXPECT_EQ(GetProfileInt(kSettingsSection, "Sort", 0), 2);
  // Removing a value that is not there changes nothing and succeeds.
  EXPECT_TRUE(WriteProfileString(kSettingsSection, "QuickConnect", nullptr));
  // Deleting in a section that was never written succeeds without creating its key.
  EXPECT_TRUE(WriteProfileString("No Such Section", "x", nullptr));
  EXPECT_FALSE(reg().KeyExists(kUser, {"Software", "Tarnwick", "Tarnwick", "No Such Section"}));
}

TEST_F(SettingsTest, NullEntryDeletesTheWholeSection) {
  ASSERT_TRUE(WriteProfileString(kRecentFileSection, "File1", "Alpha"));
  ASSERT_TRUE(WriteProfileString(kRecentFileSection, "File2", "Beta"));
  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "MaxMRU", 4));
  // A null entry with a null value removes the section's whole key, while values in other sections
  // stay.
  EXPECT_TRUE(WriteProfileString(kRecentFileSection, nullptr, nullptr));
  EXPECT_FALSE(reg().KeyExists(kUser, kRecentKey));
  EXPECT_EQ(GetProfileString(kRecentFileSection, "File1", ""), "");
  EXPECT_EQ(GetProfileInt(kSettingsSection, "MaxMRU", 0), 4);
  // Deleting the section again, now that its key is missing, still succeeds.
  EXPECT_TRUE(WriteProfileString(kRecentFileSection, nullptr, nullptr));
  // An empty section would name the application key itself; that stays.
  EXPECT_FALSE(WriteProfileString("", nullptr, nullptr));
  EXPECT_TRUE(reg().KeyExists(kUser, kSettingsKey));
}

TEST_F(SettingsTest, NullSectionOrEntryReadsTheDefaultAndWritesNothing) {
  EXPECT_EQ(GetProfileInt(nullptr, "MaxMRU", 4), 4);
  EXPECT_EQ(GetProfileInt(kSettingsSection, nullptr, 4), 4);
  EXPECT_EQ(GetProfileString(nullptr, "Email", "e"), "e");
  EXPECT_EQ(GetProfileString(kSettingsSection, nullptr, "e"), "e");
  // Writes with a null section or entry return false, and the directory is still not created.
  EXPECT_FALSE(WriteProfileInt(nullptr, "MaxMRU", 4));
  EXPECT_FALSE(WriteProfileInt(kSettingsSection, nullptr, 4));
  EXPECT_FALSE(WriteProfileString(nullptr, "Email", "e"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "tarnwick"));
}

TEST_F(SettingsTest, ReadsSeeWritesMadeElsewhereAtOnce) {
  // Stands for another process writing the same directory.
  Registry elsewhere(dir_.path() / "tarnwick");  // another process would write the same file
  // This read comes before the other write, so a value kept from it would show up below as a stale
  // 0.
  ASSERT_EQ(GetProfileInt(kSettingsSection, "ListStyle", 0), 0);
  ASSERT_EQ(elsewhere.SetValue(kUser, kSettingsKey, "ListStyle", RegValue::MakeDword(3)),
            RegStatus::Ok);
  // The singleton sees the other object's write and delete on its next read.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "ListStyle", 0), 3);
  ASSERT_EQ(elsewhere.DeleteValue(kUser, kSettingsKey, "ListStyle"), RegStatus::Ok);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "ListStyle", 0), 0);
}

}  // namespace
}  // namespace tarn
