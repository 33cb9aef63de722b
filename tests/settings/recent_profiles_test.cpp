/*
 * Exercises the list of recently used profiles. Add puts a name at the top, moves an entry that
 * matches ignoring case instead of inserting it, and drops the oldest entry past the capacity.
 * Save and Load carry the names through the recent-file section as File1, File2 and so on.
 */
#include "settings/RecentProfiles.h"

#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using Names = std::vector<std::string>;

TEST(RecentProfilesTest, AddMovesOrInsertsAtTheTop) {
  RecentProfiles list(3);
  for (const char* n : {"a", "b", "c"}) list.Add(n);
  EXPECT_EQ(list.Names(), (Names{"c", "b", "a"}));
  // The stored spelling "a" moves up; the new spelling "A" is not kept.
  list.Add("A");  // equal ignoring case: the stored entry moves up
  EXPECT_EQ(list.Names(), (Names{"a", "c", "b"}));
  list.Add("d");  // the oldest drops off
  EXPECT_EQ(list.Names(), (Names{"d", "a", "c"}));
  list.Remove(1);
  EXPECT_EQ(list.Names(), (Names{"d", "c"}));
  // An index past the end is ignored.
  list.Remove(7);
  EXPECT_EQ(list.Names(), (Names{"d", "c"}));
}

TEST(RecentProfilesTest, CapacityZeroKeepsNothing) {
  test::TempRegistry registry;
  RecentProfiles list(0);
  list.Add("a");
  EXPECT_TRUE(list.Names().empty());
  list.Save();
  EXPECT_EQ(GetProfileString(kRecentFileSection, "File1", "<none>"), "<none>");
}

TEST(RecentProfilesTest, SavesAndLoadsFileValues) {
  test::TempRegistry registry;
  WriteProfileString(kRecentFileSection, "File3", "stale");
  RecentProfiles list(4);
  list.Add("old");
  list.Add("new");
  list.Save();
  EXPECT_EQ(GetProfileString(kRecentFileSection, "File1", ""), "new");
  EXPECT_EQ(GetProfileString(kRecentFileSection, "File2", ""), "old");
  // File3 was written before Save and is gone after it, so Save also clears entries beyond those
  // it writes.
  EXPECT_EQ(GetProfileString(kRecentFileSection, "File3", "<none>"), "<none>");

  RecentProfiles loaded(4);
  loaded.Load();
  EXPECT_EQ(loaded.Names(), (Names{"new", "old"}));
}

TEST(RecentProfilesTest, MenuTextNumbersAndShortens) {
  RecentProfiles list(4);
  list.Add(std::string(40, 'x'));
  list.Add("R&D");
  // The ampersand in the name is doubled so it shows as text, while "&1" marks the menu key.
  EXPECT_EQ(list.MenuText(0), "&1 R&&D");
  // 40 x's shorten to 27 plus "...", which is 30 characters after the "&2 " prefix.
  EXPECT_EQ(list.MenuText(1), "&2 " + std::string(27, 'x') + "...");
  EXPECT_EQ(list.MenuText(2), "");
}

}  // namespace
}  // namespace tarn
