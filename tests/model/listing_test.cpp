/*
 * Tests AddListingText and AddListingLine on fixed listings: which lines become entries and in
 * what order, and the per-entry and per-folder state that results. List parses a text under the
 * base path "/pub/" and returns the folder together with the server kind, which parsing may
 * change. Names and Entry read that result back. The tests cover link resolution, description-file
 * choice, line splitting, mid-listing kind switches, VMS output, single-line parsing and the entry
 * cap.
 */
#include "model/Listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/model/listing_fixture.h"

namespace tarn {
namespace {

using testing_support::TestContext;

struct Result {
  FolderEntries folder;
  ServerKind kind;
};

Result List(std::string_view text, ServerKind kind, ListingOptions options = {}) {
  // AddListingText can change r.kind, so tests read the kind from the result.
  Result r{{}, kind};
  AddListingText(r.folder, text, r.kind, "/pub/", nullptr, options, TestContext());
  return r;
}

std::vector<std::string> Names(const FolderEntries& folder) {
  std::vector<std::string> names;
  for (const auto& e : folder.entries) names.push_back(e->Name());
  return names;
}

// On a missing name this records a failure but still returns the first entry so the test can go
// on. That fallback needs a non-empty folder.
const CFTPItem& Entry(const FolderEntries& folder, std::string_view name) {
  for (const auto& e : folder.entries)
    if (e->Name() == name) return *e;
  ADD_FAILURE() << "no entry " << name;
  return *folder.entries.front();
}

// The listing holds a SYST header, a total line, the dot entries, a blank line, a FIFO, a
// self-link and an unterminated last line.
const char kUnixListing[] =
    "SYST=UNIX Type: L8\r\n"
    "total 12\r\n"
    "drwxr-xr-x   5 ftp  ftp      512 Aug 21  1996 .\r\n"
    "drwxr-xr-x   9 ftp  ftp      512 Aug 21  1996 ..\r\n"
    "-rw-r--r--   1 ftp  ftp      220 Aug 21  1996 .profile\r\n"
    "lrwxrwxrwx   1 ftp  ftp       10 Aug 21  1996 readme -> README.txt\r\n"
    "lrwxrwxrwx   1 root root      11 Aug 21  1996 bin -> usr/bin\r\n"
    "\r\n"
    "-rw-r--r--   1 ftp  ftp     4321 Jan  3  1995 README.txt\r\n"
    "lrwxrwxrwx   1 root root       8 Aug 21  1996 lib.so -> lib.so.1\r\n"
    "lrwxrwxrwx   1 root root       3 Aug 21  1996 www -> pub\r\n"
    "drwxr-xr-x   2 ftp  ftp      512 Aug 21  1996 pub\r\n"
    "lrwxrwxrwx   1 root root       3 Aug 21  1996 self -> self\r\n"
    "prw-r--r--   1 root root       0 Aug 21  1996 fifo\r\n"
    "-rw-r--r--   1 ftp  ftp      100 Aug 21 10:25 last.txt";  // no terminator

TEST(ListingTest, KeepsListingOrderAndDropsHeadersDotsAndPipes) {
  Result r = List(kUnixListing, ServerKind::Unix);
  // Of the 12 entry lines, ".", ".." and the FIFO are dropped, leaving 9 in listing order.
  EXPECT_EQ(Names(r.folder), (std::vector<std::string>{".profile", "readme", "bin", "README.txt",
                                                       "lib.so", "www", "pub", "self",
                                                       "last.txt"}));
  EXPECT_EQ(r.kind, ServerKind::Unix);
  // FullPath is the base path followed by the name.
  for (const auto& e : r.folder.entries) EXPECT_EQ(e->FullPath(), "/pub/" + e->Name());
}

TEST(ListingTest, HideDotsDropsEveryNameBeginningWithADot) {
  ListingOptions options;
  options.hideDots = true;
  Result r = List(kUnixListing, ServerKind::Unix, options);
  EXPECT_EQ(Names(r.folder).front(), "readme");
  // With hideDots set, .profile also goes, leaving 8 entries.
  EXPECT_EQ(r.folder.entries.size(), 8u);
}

TEST(ListingTest, ResolvesLinksToFilesOfTheSameFolder) {
  Result r = List(kUnixListing, ServerKind::Unix);
  const CFTPItem& target = Entry(r.folder, "README.txt");
  const CFTPItem& readme = Entry(r.folder, "readme");
  EXPECT_FALSE(readme.IsFolder());
  // The link resolves to README.txt in the same folder and takes that entry's size, date and type
  // text, yet stays a link.
  EXPECT_EQ(readme.LinkedItem(), &target);
  EXPECT_EQ(readme.Size(), 4321u);
  EXPECT_EQ(readme.Date(), OleDate::FromParts(1995, 1, 3));
  EXPECT_EQ(readme.TypeText(), target.TypeText());
  EXPECT_TRUE(readme.IsLink());

  // A target outside the folder, or a folder, changes nothing.
  const CFTPItem& bin = Entry(r.folder, "bin");
  EXPECT_TRUE(bin.IsFolder());
  EXPECT_EQ(bin.LinkedItem(), nullptr);
  EXPECT_EQ(bin.Size(), 11u);
  const CFTPItem& www = Entry(r.folder, "www");
  EXPECT_TRUE(www.IsFolder());
  EXPECT_EQ(www.LinkedItem(), nullptr);
  const CFTPItem& lib = Entry(r.folder, "lib.so");
  EXPECT_FALSE(lib.IsFolder());
  EXPECT_EQ(lib.LinkedItem(), nullptr);
  EXPECT_EQ(lib.Size(), 8u);
  // A link to itself, a folder by its name, finds itself: still a folder.
  EXPECT_TRUE(Entry(r.folder, "self").IsFolder());
}

TEST(ListingTest, TheFirstEntryOfANameIsTheLinkTarget) {
  Result r = List(
      "lrwxrwxrwx 1 a a 1 Aug 21  1996 cur -> v\r\n"
      "-rw-r--r-- 1 a a 111 Aug 21  1996 v\r\n"
      "-rw-r--r-- 1 a a 222 Aug 21  1996 v\r\n",
      ServerKind::Unix);
  // With two entries named v, the link resolves to the first one, so it takes size 111 rather than
  // 222.
  EXPECT_EQ(r.folder.entries[0]->Size(), 111u);
  EXPECT_EQ(r.folder.entries[0]->LinkedItem(), r.folder.entries[1].get());
}

TEST(ListingTest, RecognisesTheLastDescriptionFileInTheListing) {
  ListingOptions options;
  options.descriptionFileNames = {"00INDEX.TXT", "DESCRIPT.ION", "index.txt"};
  // kUnixListing has none of the three names, so no description file is set.
  Result none = List(kUnixListing, ServerKind::Unix, options);
  EXPECT_EQ(none.folder.descFileItem, nullptr);

  Result r = List(
      "-rw-r--r-- 1 a a 1 Aug 21  1996 Index.TXT\r\n"
      "-rw-r--r-- 1 a a 1 Aug 21  1996 other\r\n"
      "-rw-r--r-- 1 a a 1 Aug 21  1996 descript.ion\r\n"
      "-rw-r--r-- 1 a a 1 Aug 21  1996 descript.ions\r\n",
      ServerKind::Unix, options);
  ASSERT_NE(r.folder.descFileItem, nullptr);
  // Index.TXT and descript.ion both match a configured name when case is ignored, and the later
  // one wins. descript.ions does not match because the whole name must match.
  EXPECT_EQ(r.folder.descFileItem->Name(), "descript.ion");
}

TEST(ListingTest, LinesSplitOnlyAtCarriageReturnLineFeed) {
  Result r = List(
      "-rw-r--r-- 1 a a 1 Aug 21  1996 one\n-rw-r--r-- 1 a a 2 Aug 21  1996 two\r\n",
      ServerKind::Unix);
  ASSERT_EQ(r.folder.entries.size(), 1u);
  // A bare LF is not a line end, so both texts form one entry whose name runs across the LF.
  EXPECT_EQ(r.folder.entries[0]->Name(), "one\n-rw-r--r-- 1 a a 2 Aug 21  1996 two");
}

TEST(ListingTest, TheSwitchToNameSizeListLastsForTheRestOfTheListing) {
  Result r = List(
      "-rw-r--r-- 1 a a 1 Aug 21  1996 first\r\n"
      "file.txt 1234 A text file\r\n"
      "-rw-r--r-- 1 a a 1 Aug 21  1996 third\r\n",
      ServerKind::Unix);
  // The name-size line switches the kind for good. The third line is then read in that format:
  // "-rw-r--r--" becomes the name, the next field "1" the size, and the rest the description.
  EXPECT_EQ(r.kind, ServerKind::NameSizeList);
  EXPECT_EQ(Names(r.folder),
            (std::vector<std::string>{"first", "file.txt", "-rw-r--r--"}));
  EXPECT_EQ(r.folder.entries[2]->Size(), 1u);
  EXPECT_EQ(r.folder.entries[2]->Description(), "a a 1 Aug 21  1996 third");
}

TEST(ListingTest, WindowsNTFallsBackToUnixForTheRestOfTheListing) {
  Result r = List(
      "08-21-96  10:25AM       <DIR>          sub\r\n"
      "-rw-r--r--   1 ftp  staff  1234 Aug 21 10:25 readme.txt\r\n"
      "drwxr-xr-x   1 ftp  staff   512 Aug 21 10:25 dir\r\n",
      ServerKind::WindowsNT);
  // The UNIX-style second line switches the kind to Unix, and the third line is parsed as UNIX, so
  // its owner is ftp.
  EXPECT_EQ(r.kind, ServerKind::Unix);
  EXPECT_EQ(Names(r.folder), (std::vector<std::string>{"sub", "readme.txt", "dir"}));
  EXPECT_EQ(r.folder.entries[2]->Owner(), "ftp");
}

TEST(ListingTest, VmsDropsTheRootEntryAndHeaderLines) {
  Result r = List(
      "Directory DKA0:[000000]\r\n"
      "\r\n"
      "000000.DIR;1   1/3   21-AUG-1996 10:25:33   [SYSTEM]   (RWE,RWE,RE,E)\r\n"
      "PUB.DIR;1      1/3   21-AUG-1996 10:25:33   [SYSTEM]   (RWE,RWE,RE,E)\r\n"
      "README.TXT;2   3/4   21-AUG-1996 10:25:33   [SYSTEM]   (RWED,RWED,RE,)\r\n"
      "\r\n"
      "Total of 3 files, 5/10 blocks.\r\n",
      ServerKind::VmsMultiNet);
  // The root entry 000000.DIR is dropped, and the ".DIR" suffix and ";version" are removed from
  // names, so "PUB.DIR;1" becomes "PUB".
  EXPECT_EQ(Names(r.folder), (std::vector<std::string>{"PUB", "README.TXT"}));
  EXPECT_EQ(r.folder.entries[1]->Size(), 1350u);

  // A UNIX folder named 000000 is an ordinary entry.
  Result u = List("drwxr-xr-x 2 a a 512 Aug 21  1996 000000\r\n", ServerKind::Unix);
  EXPECT_EQ(Names(u.folder), (std::vector<std::string>{"000000"}));
}

TEST(ListingTest, AddListingLineReportsWhetherTheEntryWasKept) {
  FolderEntries folder;
  ServerKind kind = ServerKind::Unix;
  const ListingOptions options;
  EXPECT_TRUE(AddListingLine(folder, "-rw-r--r-- 1 a a 1 Aug 21  1996 x", kind, "/", nullptr,
                             options, TestContext()));
  // The function returns false for a ".." line, which adds no entry.
  EXPECT_FALSE(AddListingLine(folder, "drwxr-xr-x 1 a a 1 Aug 21  1996 ..", kind, "/", nullptr,
                              options, TestContext()));
  EXPECT_EQ(folder.entries.size(), 1u);
  EXPECT_TRUE(IsSkippedListingLine("total 0"));
  EXPECT_TRUE(IsSkippedListingLine("SYST=Windows_NT"));
  EXPECT_TRUE(IsSkippedListingLine(""));
  // "tota" does not match, because the skipped-line test needs the whole "total" prefix.
  EXPECT_FALSE(IsSkippedListingLine("tota"));
}

TEST(ListingCapTest, EntriesStopAtTheCapAndSayWhetherTheListingWasWhole) {
  const ListingOptions options{};
  auto list = [&](std::string_view text, size_t cap, FolderEntries& folder) {
    ServerKind kind = ServerKind::Unix;
    return AddListingText(folder, text, kind, "/pub/", nullptr, options, TestContext(), cap);
  };
  const std::string three =
      "-rw-r--r-- 1 u g 1 Mar 05  2024 a\r\n-rw-r--r-- 1 u g 1 Mar 05  2024 b\r\n"
      "-rw-r--r-- 1 u g 1 Mar 05  2024 c\r\n";
  FolderEntries cut;
  // With cap 2, the parse stops after b and returns false.
  EXPECT_FALSE(list(three, 2, cut));
  EXPECT_EQ(Names(cut), (std::vector<std::string>{"a", "b"}));
  FolderEntries whole;
  // A cap equal to the entry count keeps every entry and returns true.
  EXPECT_TRUE(list(three, 3, whole));
  EXPECT_EQ(whole.entries.size(), 3u);
  // Lines that would be dropped anyway do not cut a full folder.
  FolderEntries full;
  EXPECT_TRUE(list(three + "drwxr-xr-x 2 u g 1 Mar 05  2024 ..\r\ntotal 3\r\n", 3, full));
  EXPECT_EQ(full.entries.size(), 3u);
}

}  // namespace
}  // namespace tarn
