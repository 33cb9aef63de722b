/*
 * Checks the behaviour of Registry, a per-root tree of keys holding typed values that is stored
 * under a folder. The tests cover splitting a text path, creating missing parent keys, ASCII-only
 * case folding, and enumeration in creation order. They also cover delete rules, the depth limit,
 * writes seen by a second instance, the size limit, a store with no folder, and the default folder
 * taken from the environment. Each fixture test starts with a fresh temporary folder whose
 * "tarnwick" subfolder does not exist until something is written.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "tests/support/RegValuePrinter.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

// dir_ is declared before reg_ so it is constructed first; reg_'s initializer reads dir_.path(),
// and reordering the two would read an unconstructed member.
class RegistryTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // The subfolder is not created here, which lets the read-only test prove that reads create
  // nothing.
  Registry reg_{dir_.path() / "tarnwick"};
};

TEST(SplitRegPathTest, SplitsAtBackslashAndDropsEmptyPieces) {
  // Leading, trailing and doubled backslashes produce empty pieces that are dropped, and empty
  // text gives an empty path. A slash and a space stay inside a piece.
  struct Case {
    const char* text;
    RegPath expected;
  } cases[] = {
      {"Software\\Tarnwick\\Profiles", {"Software", "Tarnwick", "Profiles"}},
      {"Software", {"Software"}},
      {"", {}},
      {"\\Software\\\\Tarnwick\\", {"Software", "Tarnwick"}},
      {"a/b\\c d", {"a/b", "c d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitRegPath(c.text), c.expected) << c.text;
}

TEST_F(RegistryTest, FreshStoreHasNothingAndWritesNoFileForReads) {
  EXPECT_FALSE(reg_.KeyExists(kUser, {"Software"}));
  EXPECT_FALSE(reg_.QueryValue(kUser, {"Software"}, "x"));
  EXPECT_TRUE(reg_.EnumValues(kUser, {"Software"}).empty());
  EXPECT_TRUE(reg_.EnumSubkeys(kUser, {}).empty());
  // Four reads later the folder still does not exist, so lookups never create the file.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "tarnwick"));
}

TEST_F(RegistryTest, SetValueCreatesMissingKeysAndQueryReturnsTypeAndData) {
  // "Tarnwick" appears twice on purpose: equal names at different depths are separate keys.
  RegPath key = {"Software", "Tarnwick", "Tarnwick", "Settings"};
  ASSERT_EQ(reg_.SetValue(kUser, key, "MaxMRU", RegValue::MakeDword(4)), RegStatus::Ok);
  ASSERT_EQ(reg_.SetValue(kUser, key, "Email", RegValue::MakeSz("me@example.org")), RegStatus::Ok);
  ASSERT_EQ(reg_.SetValue(kUser, key, "Blob", RegValue::MakeBinary({0, 1, 255})), RegStatus::Ok);
  // Every prefix of the path, from depth 1 to 4, must exist after SetValue alone, so missing
  // parents are created on the way.
  for (size_t depth = 1; depth <= key.size(); ++depth) {
    EXPECT_TRUE(reg_.KeyExists(kUser, RegPath(key.begin(), key.begin() + depth)));
  }
  auto mru = reg_.QueryValue(kUser, key, "MaxMRU");
  ASSERT_TRUE(mru);
  EXPECT_EQ(mru->Type(), RegType::Dword);
  ASSERT_TRUE(mru->AsDword());
  EXPECT_EQ(*mru->AsDword(), 4u);
  // Asking for the wrong type gives nullptr instead of converting, so AsSz on a dword yields
  // nothing.
  EXPECT_EQ(mru->AsSz(), nullptr);
  EXPECT_EQ(reg_.QueryValue(kUser, key, "Email"), RegValue::MakeSz("me@example.org"));
  EXPECT_EQ(reg_.QueryValue(kUser, key, "Blob"), RegValue::MakeBinary({0, 1, 255}));
  // Other roots are separate.
  EXPECT_FALSE(reg_.KeyExists(RegRoot::LocalMachine, {"Software"}));
  EXPECT_FALSE(reg_.KeyExists(RegRoot::ClassesRoot, {"Software"}));
}

TEST_F(RegistryTest, ValuesAndSubkeysEnumerateInCreationOrder) {
  RegPath key = {"Software", "Order"};
  for (const char* name : {"zeta", "alpha", "Mid", "beta"}) {
    ASSERT_EQ(reg_.SetValue(kUser, key, name, RegValue::MakeSz(name)), RegStatus::Ok);
    ASSERT_EQ(reg_.CreateKey(kUser, {"Software", "Order", name}), RegStatus::Ok);
  }
  // Overwriting keeps the position; deleting and re-adding moves to the end.
  ASSERT_EQ(reg_.SetValue(kUser, key, "zeta", RegValue::MakeDword(1)), RegStatus::Ok);
  ASSERT_EQ(reg_.DeleteValue(kUser, key, "alpha"), RegStatus::Ok);
  ASSERT_EQ(reg_.SetValue(kUser, key, "alpha", RegValue::MakeSz("again")), RegStatus::Ok);
  ASSERT_EQ(reg_.DeleteKey(kUser, {"Software", "Order", "zeta"}), RegStatus::Ok);
  ASSERT_EQ(reg_.CreateKey(kUser, {"Software", "Order", "zeta"}), RegStatus::Ok);

  std::vector<RegNamedValue> expected = {
      {"zeta", RegValue::MakeDword(1)},
      {"Mid", RegValue::MakeSz("Mid")},
      {"beta", RegValue::MakeSz("beta")},
      {"alpha", RegValue::MakeSz("again")},
  };
  EXPECT_EQ(reg_.EnumValues(kUser, key), expected);
  // The subkey "zeta" was deleted and recreated, so it comes last: alpha, Mid, beta, zeta.
  EXPECT_EQ(reg_.EnumSubkeys(kUser, key),
            (std::vector<std::string>{"alpha", "Mid", "beta", "zeta"}));
}

TEST_F(RegistryTest, NamesCompareWithoutAsciiCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(reg_.SetValue(kUser, {"Software", "Tarnwick"}, "MaxMRU", RegValue::MakeDword(4)),
            RegStatus::Ok);
  // The differently cased path and name reach the same key and value, so this overwrites 4 with 7
  // and keeps the spelling "MaxMRU".
  ASSERT_EQ(reg_.SetValue(kUser, {"SOFTWARE", "tarnwick"}, "maxmru", RegValue::MakeDword(7)),
            RegStatus::Ok);
  EXPECT_EQ(reg_.EnumSubkeys(kUser, {}), std::vector<std::string>{"Software"});
  EXPECT_EQ(reg_.EnumSubkeys(kUser, {"software"}), std::vector<std::string>{"Tarnwick"});
  std::vector<RegNamedValue> expected = {{"MaxMRU", RegValue::MakeDword(7)}};
  EXPECT_EQ(reg_.EnumValues(kUser, {"Software", "Tarnwick"}), expected);
  // Only ASCII letters fold: "Ä" and "ä" are different names.
  ASSERT_EQ(reg_.CreateKey(kUser, {"\xC3\x84"}), RegStatus::Ok);
  // Folding covers only ASCII letters, so these two distinct byte sequences name different keys.
  EXPECT_FALSE(reg_.KeyExists(kUser, {"\xC3\xA4"}));
}

TEST_F(RegistryTest, DeleteValueKeyAndTree) {
  RegPath top = {"Software", "Top"};
  RegPath child = {"Software", "Top", "Child"};
  ASSERT_EQ(reg_.SetValue(kUser, child, "v", RegValue::MakeDword(1)), RegStatus::Ok);
  ASSERT_EQ(reg_.SetValue(kUser, top, "w", RegValue::MakeDword(2)), RegStatus::Ok);
  ASSERT_EQ(reg_.SetValue(kUser, {"Software", "Other"}, "x", RegValue::MakeDword(3)),
            RegStatus::Ok);

  // "W" removes "w" through case folding. A second delete, or a delete under a missing key,
  // reports NotFound instead of succeeding.
  EXPECT_EQ(reg_.DeleteValue(kUser, top, "W"), RegStatus::Ok);
  EXPECT_FALSE(reg_.QueryValue(kUser, top, "w"));
  EXPECT_EQ(reg_.DeleteValue(kUser, top, "w"), RegStatus::NotFound);
  EXPECT_EQ(reg_.DeleteValue(kUser, {"Software", "Missing"}, "w"), RegStatus::NotFound);

  // DeleteKey refuses a key that still has subkeys and leaves the child in place; only
  // DeleteKeyTree removes the whole branch.
  EXPECT_EQ(reg_.DeleteKey(kUser, top), RegStatus::HasSubkeys);
  EXPECT_TRUE(reg_.KeyExists(kUser, child));
  EXPECT_EQ(reg_.DeleteKeyTree(kUser, top), RegStatus::Ok);
  EXPECT_FALSE(reg_.KeyExists(kUser, top));
  EXPECT_FALSE(reg_.KeyExists(kUser, child));
  // Once the tree is gone, both delete calls report NotFound.
  EXPECT_EQ(reg_.DeleteKeyTree(kUser, top), RegStatus::NotFound);
  EXPECT_EQ(reg_.DeleteKey(kUser, top), RegStatus::NotFound);
  // The sibling is untouched; a key without subkeys deletes with its values.
  EXPECT_EQ(reg_.QueryValue(kUser, {"Software", "Other"}, "x"), RegValue::MakeDword(3));
  EXPECT_EQ(reg_.DeleteKey(kUser, {"Software", "Other"}), RegStatus::Ok);
  // Deleting the last child leaves the parent "Software" in place with no subkeys.
  EXPECT_EQ(reg_.EnumSubkeys(kUser, {"Software"}), std::vector<std::string>{});
}

TEST_F(RegistryTest, RejectsEmptyKeyNamesTooDeepPathsAndDeletingTheRoot) {
  // An empty piece is rejected at any depth. The empty path is the root itself, which cannot be
  // deleted.
  EXPECT_EQ(reg_.CreateKey(kUser, {"Software", ""}), RegStatus::BadArgument);
  EXPECT_EQ(reg_.SetValue(kUser, {""}, "v", RegValue::MakeDword(1)), RegStatus::BadArgument);
  EXPECT_EQ(reg_.DeleteKey(kUser, {}), RegStatus::BadArgument);
  EXPECT_EQ(reg_.DeleteKeyTree(kUser, {}), RegStatus::BadArgument);
  // Exactly kMaxDepth pieces are accepted; one more gives BadArgument and creates none of the
  // levels.
  RegPath deepest(Registry::kMaxDepth, "k");
  EXPECT_EQ(reg_.CreateKey(kUser, deepest), RegStatus::Ok);
  EXPECT_TRUE(reg_.KeyExists(kUser, deepest));
  RegPath tooDeep(Registry::kMaxDepth + 1, "k");
  EXPECT_EQ(reg_.CreateKey(kUser, tooDeep), RegStatus::BadArgument);
  EXPECT_FALSE(reg_.KeyExists(kUser, tooDeep));
}

TEST_F(RegistryTest, ValuesOnTheRootKeyItself) {
  // The empty path addresses the root key, which holds values next to its subkeys.
  ASSERT_EQ(reg_.SetValue(kUser, {}, "top", RegValue::MakeSz("level")), RegStatus::Ok);
  ASSERT_EQ(reg_.CreateKey(kUser, {"Software"}), RegStatus::Ok);
  EXPECT_EQ(reg_.QueryValue(kUser, {}, "top"), RegValue::MakeSz("level"));
  EXPECT_TRUE(reg_.KeyExists(kUser, {"Software"}));
}

// Each write by one instance is visible to the other on its very next call, and a delete by the
// other is seen by the first.
TEST_F(RegistryTest, AnotherInstanceOnTheSameFolderSeesEveryWrite) {
  Registry other(dir_.path() / "tarnwick");
  RegPath key = {"Software", "Shared"};
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_EQ(reg_.SetValue(kUser, key, "n", RegValue::MakeDword(i)), RegStatus::Ok);
    EXPECT_EQ(other.QueryValue(kUser, key, "n"), RegValue::MakeDword(i));
  }
  ASSERT_EQ(other.DeleteKeyTree(kUser, key), RegStatus::Ok);
  EXPECT_FALSE(reg_.KeyExists(kUser, key));
}

TEST_F(RegistryTest, WriteThatWouldExceedTheSizeLimitFailsAndKeepsTheFile) {
  // A 4096-byte limit: the 5000-char text cannot fit, so SetValue reports TooLarge. The earlier
  // value survives and the new one is not stored.
  Registry small(dir_.path() / "small", 4096);
  ASSERT_EQ(small.SetValue(kUser, {"K"}, "a", RegValue::MakeSz("kept")), RegStatus::Ok);
  EXPECT_EQ(small.SetValue(kUser, {"K"}, "b", RegValue::MakeSz(std::string(5000, 'x'))),
            RegStatus::TooLarge);
  EXPECT_EQ(small.QueryValue(kUser, {"K"}, "a"), RegValue::MakeSz("kept"));
  EXPECT_FALSE(small.QueryValue(kUser, {"K"}, "b"));
}

TEST(RegistryDirectoryTest, StoreWithoutAFolderReadsNothingAndRefusesWrites) {
  // With an empty folder path, writes report IoError, reads find nothing, and no file is created
  // at FilePath.
  Registry reg{std::filesystem::path()};
  EXPECT_EQ(reg.SetValue(kUser, {"A"}, "v", RegValue::MakeDword(1)), RegStatus::IoError);
  EXPECT_FALSE(reg.KeyExists(kUser, {"A"}));
  EXPECT_FALSE(std::filesystem::exists(reg.FilePath(kUser)));
}

TEST(RegistryDirectoryTest, DefaultFolderFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The getenv result is copied into a string because a later setenv may invalidate the pointer it
  // returned.
  std::string savedValue = saved ? saved : "";
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/some/config", 1);
  EXPECT_EQ(Registry::DefaultDirectory(), std::filesystem::path("/some/config/tarnwick"));
  // A relative value is ignored, as the base directory rules ask.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(Registry::DefaultDirectory(), std::filesystem::path("/home/someone/.config/tarnwick"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Registry::DefaultDirectory(), std::filesystem::path("/home/someone/.config/tarnwick"));
  // This restores the variable only if it was set before the test; otherwise it stays unset from
  // the earlier unsetenv.
  if (saved) setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace tarn
