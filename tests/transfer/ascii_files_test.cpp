/*
 * Checks how AsciiFiles turns stored registry value names into extensions, creates its three
 * defaults only when the key is missing, rewrites the whole key on save and matches extensions
 * regardless of case. The last test covers how the transfer mode is loaded from, written to and
 * switched away from the settings. Tests that touch storage hold a TempRegistry, so whatever they
 * write lands in a throwaway folder.
 */
#include "transfer/AsciiFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/Settings.h"
#include "platform/Registry.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferMode.h"

namespace tarn {
namespace {

const RegPath kAsciiKey = {"Software", "Tarnwick", "AsciiFiles"};
constexpr RegRoot kUser = RegRoot::CurrentUser;

// Lists value names in the order EnumValues returns them, and marks the test failed for any value
// that is not an empty string.
std::vector<std::string> StoredNames() {
  std::vector<std::string> names;
  for (const RegNamedValue& v : Registry::Instance().EnumValues(kUser, kAsciiKey)) {
    EXPECT_EQ(v.value, RegValue::MakeSz("")) << v.name;
    names.push_back(v.name);
  }
  return names;
}

// An ASSERT in a void helper ends only this helper on failure, not the calling test.
void Store(const std::string& name, const RegValue& value = RegValue::MakeSz("")) {
  ASSERT_EQ(Registry::Instance().SetValue(kUser, kAsciiKey, name, value), RegStatus::Ok);
}

TEST(AsciiFilesTest, NormalizeKeepsDottedNamesAndCutsOthersToTheLastDot) {
  const struct {
    const char* stored;
    const char* extension;
  } cases[] = {{".txt", ".txt"}, {".tar.gz", ".tar.gz"}, {"doc", ".doc"}, {"a.b.c", ".c"},
               {"readme.", "."},  {".", "."},             {"x", ".x"}};
  // A name that starts with a dot is kept whole, as with ".tar.gz"; otherwise the text from the
  // last dot on is kept, or a dot is put in front when there is none: "a.b.c" gives ".c", "x"
  // gives ".x", "readme." gives ".".
  for (const auto& c : cases) EXPECT_EQ(AsciiFiles::Normalize(c.stored), c.extension) << c.stored;
}

TEST(AsciiFilesTest, MissingKeyIsCreatedWithTheThreeDefaults) {
  test::TempRegistry registry;
  AsciiFiles list;
  EXPECT_TRUE(list.Load());
  const std::vector<std::string> defaults = {".txt", ".htm", ".html"};
  EXPECT_EQ(list.Extensions(), defaults);
  EXPECT_EQ(StoredNames(), defaults);
}

TEST(AsciiFilesTest, LoadNormalisesInStoredOrderAndSkipsWhatIsNoExtension) {
  test::TempRegistry registry;
  Store("doc");
  Store(".C");
  Store("a.b.c");
  Store(std::string(AsciiFiles::kMaxNameLength + 1, 'x'));  // too long for a name
  Store("");                                                 // the key's unnamed value
  Store("pl", RegValue::MakeDword(7));                       // the type is not looked at
  Store(std::string(AsciiFiles::kMaxNameLength, 'y'));
  AsciiFiles list;
  EXPECT_TRUE(list.Load());
  // Five of the seven values survive, in the order stored: the name one longer than kMaxNameLength
  // and the empty name are skipped, ".C" keeps its case, and the dword value counts by its name
  // alone.
  EXPECT_EQ(list.Extensions(), (std::vector<std::string>{
                                   ".doc", ".C", ".c", ".pl",
                                   "." + std::string(AsciiFiles::kMaxNameLength, 'y')}));
  // An existing key, even an empty one, is never filled with the defaults.
  ASSERT_EQ(Registry::Instance().DeleteKey(kUser, kAsciiKey), RegStatus::Ok);
  // Deleting and then recreating the key leaves it present but without values, which is the case
  // where Load must neither fill in defaults nor write anything.
  ASSERT_EQ(Registry::Instance().CreateKey(kUser, kAsciiKey), RegStatus::Ok);
  EXPECT_TRUE(list.Load());
  EXPECT_TRUE(list.Extensions().empty());
  EXPECT_TRUE(StoredNames().empty());
}

TEST(AsciiFilesTest, SaveReplacesEveryValueInListOrder) {
  test::TempRegistry registry;
  Store(".old");
  Store(".txt");
  AsciiFiles list;
  list.SetExtensions({".pl", ".txt", ".c"});
  EXPECT_TRUE(list.Save());
  // The stale ".old" is gone and ".txt" has moved to its place in the list, so Save drops every
  // earlier value rather than merging.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{".pl", ".txt", ".c"}));
  AsciiFiles again;
  EXPECT_TRUE(again.Load());
  // A fresh instance reads back exactly what was saved, in the same order.
  EXPECT_EQ(again.Extensions(), list.Extensions());
  // An empty list leaves the key, empty, so the defaults do not come back.
  list.SetExtensions({});
  EXPECT_TRUE(list.Save());
  EXPECT_TRUE(Registry::Instance().KeyExists(kUser, kAsciiKey));
  EXPECT_TRUE(again.Load());
  EXPECT_TRUE(again.Extensions().empty());
}

TEST(AsciiFilesTest, LookupIgnoresCase) {
  AsciiFiles list;
  list.SetExtensions({".txt", ".HTML", ".c"});
  const struct {
    const char* extension;
    bool ascii;
  } cases[] = {{".txt", true},  {".TXT", true}, {".Txt", true}, {".html", true},
               {".C", true},    {".htm", false}, {"txt", false}, {".txt ", false},
               {"", false},     {".", false}};
  // A match needs the leading dot and the same text apart from case: no dot, a trailing space, an
  // empty string or a lone dot all miss, and ".htm" does not match ".html".
  for (const auto& c : cases) EXPECT_EQ(list.IsAsciiExtension(c.extension), c.ascii) << c.extension;
}

// The mode is stored under Settings/TransferMode as 1 for ASCII and 0 for binary; LoadTransferMode
// reads it and also sets what GetTransferMode returns.
TEST(TransferModeTest, LoadSetAndSwitchToBinary) {
  test::TempRegistry registry;
  SetTransferMode(kTransferAscii);
  EXPECT_EQ(GetProfileInt("Settings", "TransferMode", -1), 1);
  WriteProfileInt("Settings", "TransferMode", 0);
  EXPECT_EQ(LoadTransferMode(), kTransferBinary);
  EXPECT_EQ(GetTransferMode(), kTransferBinary);

  const struct {
    int stored;
    int mode;
  } cases[] = {{1, kTransferAscii}, {0, kTransferBinary}, {7, kTransferBinary}, {-1, kTransferBinary}};
  for (const auto& c : cases) {
    WriteProfileInt("Settings", "TransferMode", c.stored);
    EXPECT_EQ(LoadTransferMode(), c.mode) << c.stored;
    EXPECT_EQ(GetTransferMode(), c.mode) << c.stored;
  }
  WriteProfileString("Settings", "TransferMode", nullptr);
  EXPECT_EQ(LoadTransferMode(), kTransferBinary);  // missing: the default

  EXPECT_TRUE(SetTransferMode(kTransferAscii));
  EXPECT_EQ(GetTransferMode(), kTransferAscii);
  // SwitchToBinaryMode changes only the mode in memory: the stored 1 remains, so the next load
  // goes back to ASCII, whereas SetTransferMode writes through.
  SwitchToBinaryMode();
  EXPECT_EQ(GetTransferMode(), kTransferBinary);
  EXPECT_EQ(GetProfileInt("Settings", "TransferMode", -1), 1);  // not written
  EXPECT_EQ(LoadTransferMode(), kTransferAscii);
  SetTransferMode(kTransferBinary);
  EXPECT_EQ(GetProfileInt("Settings", "TransferMode", -1), 0);
}

}  // namespace
}  // namespace tarn
