/*
 * Tests CFTPItem::Compare for sort keys 0 to 15, and RowOrder, which snapshots rows with a key and
 * sorts their positions, stoppable through a stop_token. Keys 8 to 15 order the same columns as 0
 * to 7, descending. Folders come first for keys 0 to 4 and last for every other key. A stable sort
 * by Compare is the reference RowOrder must equal, so ties stay in row order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/FTPItem.h"
#include "model/RowOrder.h"
#include "tests/model/listing_fixture.h"

namespace tarn {
namespace {

using testing_support::Parse;

class CompareTest : public ::testing::Test {
 protected:
  // Two folders and three files. a.txt and B.txt share size, date and permissions so ties show
  // under several keys, and the mixed-case names show which keys compare case-blind.
  CompareTest() {
    const char* lines[] = {
        "drwxr-xr-x 2 zed   staff 512 Aug 21  1996 Zeta",
        "-rw-r--r-- 1 bob   users 100 Aug 21  1996 a.txt",
        "drwxr-xr-x 2 amy   staff 512 Aug 20  1996 alpha",
        "-rwxr-xr-x 1 carl  wheel 5368709120 Aug 22  1996 c.iso",
        "-rw-r--r-- 1 Amy   staff 100 Aug 21  1996 B.txt",
    };
    for (const char* line : lines) items_.push_back(Parse(ServerKind::Unix, line));
    items_[1]->SetDescription("second");
    items_[4]->SetDescription("First");
    items_[3]->SetTypeText("Disc image");
  }

  std::vector<std::string> SortedNames(int key) {
    std::vector<const CFTPItem*> v;
    for (const auto& i : items_) v.push_back(i.get());
    // stable_sort keeps equal entries in items_ order, so the expected lists also pin where ties
    // fall.
    std::stable_sort(v.begin(), v.end(),
                     [key](const CFTPItem* a, const CFTPItem* b) { return a->Compare(*b, key) < 0; });
    std::vector<std::string> names;
    for (const CFTPItem* i : v) names.push_back(i->Name());
    return names;
  }

  std::vector<std::unique_ptr<CFTPItem>> items_;
};

using Names = std::vector<std::string>;

TEST_F(CompareTest, EachKeyOrdersColumnFolderPlacementAndTies) {
  const struct {
    int key;
    Names order;
  } cases[] = {
      {0, {"alpha", "Zeta", "a.txt", "B.txt", "c.iso"}},
      // Descriptions: empty first; folders still lead.
      {1, {"Zeta", "alpha", "c.iso", "B.txt", "a.txt"}},
      // Equal sizes fall back on the case-sensitive name ("B" before "a").
      {2, {"Zeta", "alpha", "B.txt", "a.txt", "c.iso"}},
      {3, {"alpha", "Zeta", "a.txt", "B.txt", "c.iso"}},
      {4, {"alpha", "Zeta", "a.txt", "B.txt", "c.iso"}},
      // Permissions, owner and group ascending put files before folders.
      {5, {"a.txt", "B.txt", "c.iso", "Zeta", "alpha"}},
      {6, {"B.txt", "a.txt", "c.iso", "alpha", "Zeta"}},
      {7, {"B.txt", "a.txt", "c.iso", "Zeta", "alpha"}},
      {8, {"c.iso", "B.txt", "a.txt", "Zeta", "alpha"}},
      {9, {"a.txt", "B.txt", "c.iso", "Zeta", "alpha"}},
      // Descending size: equal sizes by reversed case-insensitive name.
      {10, {"c.iso", "B.txt", "a.txt", "Zeta", "alpha"}},
      {11, {"c.iso", "B.txt", "a.txt", "Zeta", "alpha"}},
      {12, {"c.iso", "B.txt", "a.txt", "Zeta", "alpha"}},
      {13, {"c.iso", "a.txt", "B.txt", "Zeta", "alpha"}},
      {14, {"c.iso", "a.txt", "B.txt", "Zeta", "alpha"}},
      {15, {"c.iso", "a.txt", "B.txt", "Zeta", "alpha"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SortedNames(c.key), c.order) << "key " << c.key;
}

TEST_F(CompareTest, KeysWithoutTieBreakCallEqualColumnsEqualAndOtherKeysGiveZero) {
  const CFTPItem& a = *items_[1];
  const CFTPItem& b = *items_[4];
  // a.txt and B.txt have the same permissions, and this key breaks no tie by name, so the result
  // is zero although the names differ.
  EXPECT_EQ(a.Compare(b, 5), 0);   // same permissions
  EXPECT_EQ(a.Compare(b, 13), 0);
  // Keys outside 0 to 15 treat every pair as equal.
  EXPECT_EQ(a.Compare(*items_[0], 16), 0);
  EXPECT_EQ(a.Compare(*items_[0], -1), 0);
  for (int key = 0; key < 16; ++key) {
    EXPECT_EQ(a.Compare(a, key), 0) << key;
    // Swapping the sides must negate the result, or a sort by Compare would be inconsistent.
    EXPECT_EQ(a.Compare(b, key), -b.Compare(a, key)) << key;
  }
}

// The snapshot sort a large folder's list runs on a worker thread gives the
// order the entries' own comparison gives, ties kept in the rows' order.
TEST_F(CompareTest, TheSnapshotSortMatchesAStableSortOfTheEntriesForEveryKey) {
  // Adds exact duplicates, a name that differs only in case, unreadable and very old dates, and a
  // folder, so ties and odd dates reach the snapshot.
  for (const char* line : {"-rw-r--r-- 1 bob   users 100 Aug 21  1996 a.txt", "-rw-r--r-- 1 a a 1 Xyz 99 99:99 bad",
                           "-rw-r--r-- 1 a a 1 Dec 29  1899 w", "-rw-r--r-- 1 bob   users 100 Aug 21  1996 A.TXT",
                           "drwxr-xr-x 2 zed   staff 512 Aug 21  1996 zeta", "-rw-r--r-- 1 a a 1 Xyz 99 99:99 bad"})
    items_.push_back(Parse(ServerKind::Unix, line));
  items_.back()->SetDescription("second");
  std::vector<CFTPItem*> rows;
  for (const auto& item : items_) rows.push_back(item.get());
  // Reversed rows differ from items_ order, so ties must follow the rows as given, not the order
  // of creation.
  std::reverse(rows.begin(), rows.end());
  for (int key = 0; key < 16; ++key) {
    std::vector<CFTPItem*> expected = rows;
    std::stable_sort(expected.begin(), expected.end(),
                     [key](const CFTPItem* a, const CFTPItem* b) { return a->Compare(*b, key) < 0; });
    // The snapshot is taken here. The changes made below, before Sort, must not affect the result.
    RowOrder order(rows, key);
    // The entries may change once the snapshot is taken.
    items_[1]->SetDescription("changed");
    items_[1]->SetTypeText("changed");
    // Sort returns positions into rows. A default stop_token can never be stopped.
    const std::vector<uint32_t> positions = order.Sort(std::stop_token());
    ASSERT_EQ(positions.size(), rows.size()) << key;
    std::vector<CFTPItem*> sorted;
    for (uint32_t at : positions) sorted.push_back(rows[at]);
    EXPECT_EQ(sorted, expected) << "key " << key;
    // Restores the entry so the next key's expected order sees the original texts.
    items_[1]->SetDescription("second");
    items_[1]->SetTypeText("");
  }
}

// The snapshot packs each row's first name bytes into numbers: names that
// agree on their first 7, 8, 15, 16 or 24 bytes, differ only in case, or begin one
// another, and sizes, dates and texts on both sides of those numbers' limits,
// still sort as the entries' own comparison does.
TEST(SnapshotSortTest, MatchesTheEntriesComparisonWhereNamesShareLongBeginnings) {
  const char* const names[] = {"a", "A", "ab", "abcdefg", "abcdefgh", "ABCDEFGH", "abcdefgha", "abcdefgz",
                               "abcdefghijklmnop", "abcdefghijklmnoP", "abcdefghijklmnopq", "abcdefghijklmnopQ",
                               "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                               "abcdefghijklmnopqrstuvwxA", "abcdefghijklmno", "file-0000001.txt", "FILE-0000001.TXT", "file-0000001",
                               "file-00000010", "b c", "~x", "Zeta"};
  // The sizes reach 2^64 - 1, and the dates include an unreadable one and ones before the date
  // value's zero point.
  const char* const sizes[] = {"0", "1", "100", "5368709120", "18446744073709551615"};
  const char* const dates[] = {"Aug 21  1996", "Aug 21  1996", "Dec 29  1899", "Jan  1  1601", "Xyz 99 99:99"};
  const char* const owners[] = {"amy", "Amy", "bob"};
  const char* const types[] = {"", "Text Document", "text document", "Archive"};
  // A fixed seed makes the 3000 random rows the same on every run.
  std::mt19937 random(20261213);
  const auto pick = [&](const auto& table) { return table[random() % std::size(table)]; };
  std::vector<std::unique_ptr<CFTPItem>> items;
  std::vector<CFTPItem*> rows;
  for (int i = 0; i < 3000; ++i) {
    const bool folder = random() % 5 == 0;
    const std::string line = std::string(folder ? "drwxr-xr-x" : "-rw-r--r--") + " 1 " + pick(owners) + " staff " +
                             pick(sizes) + " " + pick(dates) + " " + pick(names);
    items.push_back(testing_support::Parse(ServerKind::Unix, line));
    ASSERT_NE(items.back(), nullptr) << line;
    if (random() % 3 == 0) items.back()->SetDescription(pick(types));
    items.back()->SetTypeText(pick(types));
    rows.push_back(items.back().get());
  }
  for (int key = 0; key < 16; ++key) {
    std::vector<CFTPItem*> expected = rows;
    std::stable_sort(expected.begin(), expected.end(),
                     [key](const CFTPItem* a, const CFTPItem* b) { return a->Compare(*b, key) < 0; });
    std::vector<CFTPItem*> sorted;
    for (uint32_t at : RowOrder(rows, key).Sort(std::stop_token())) sorted.push_back(rows[at]);
    EXPECT_EQ(sorted, expected) << "key " << key;
  }
}

TEST_F(CompareTest, AStoppedSnapshotSortGivesNoOrder) {
  std::vector<std::unique_ptr<CFTPItem>> many;
  std::vector<CFTPItem*> rows;
  for (int i = 0; i < 50000; ++i) {
    // Multiplying by 7919 modulo 50000 scatters the numbers, so the rows start unsorted.
    many.push_back(Parse(ServerKind::Unix, "-rw-r--r-- 1 a a 1 Jan  1  2020 f" + std::to_string(i * 7919 % 50000)));
    rows.push_back(many.back().get());
  }
  std::stop_source stop;
  stop.request_stop();
  // A token stopped before sorting gives an empty result rather than a partial order. A fresh
  // source's token lets the sort finish.
  EXPECT_TRUE(RowOrder(rows, 0).Sort(stop.get_token()).empty());
  EXPECT_EQ(RowOrder(rows, 0).Sort(std::stop_source().get_token()).size(), rows.size());
}

TEST(CompareDatesTest, UnreadableDatesSortByTheirZeroValueAndStatus) {
  auto invalid = Parse(ServerKind::Unix, "-rw-r--r-- 1 a a 1 Xyz 99 99:99 x");
  auto old = Parse(ServerKind::Unix, "-rw-r--r-- 1 a a 1 Jan  1  1900 y");
  auto before = Parse(ServerKind::Unix, "-rw-r--r-- 1 a a 1 Dec 29  1899 w");
  ASSERT_EQ(invalid->Date().GetStatus(), OleDate::Status::Invalid);
  // An unreadable date compares as the value zero. It sorts before a later date and after one
  // whose value is negative, and key 12 reverses both.
  EXPECT_LT(invalid->Compare(*old, 4), 0);
  EXPECT_GT(invalid->Compare(*before, 4), 0);
  EXPECT_GT(invalid->Compare(*old, 12), 0);

  // Dates before 1899-12-30 run forward within their day.
  auto morning = Parse(ServerKind::WindowsNT, "12-29-1899  06:00   1 m");
  auto noon = Parse(ServerKind::WindowsNT, "12-29-1899  12:00   1 n");
  ASSERT_TRUE(morning->Date().IsValid());
  EXPECT_LT(morning->Compare(*noon, 4), 0);
}

}  // namespace
}  // namespace tarn
