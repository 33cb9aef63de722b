/*
 * Checks that a ListingStream fed a listing in arbitrary pieces ends with the same entries, server
 * kind and completeness flag as AddListingText given the whole text at once. Fingerprint flattens
 * every entry's visible fields into one string, so two folders compare with a single vector
 * equality. WholeText and Streamed run the two paths with the same base path, options and cap.
 * Listings supplies awkward texts and Cuttings supplies the ways to split each one. A stream needs
 * Begin before the first Feed and Finish after the last.
 */
#include "model/ListingStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/Listing.h"
#include "tests/model/listing_fixture.h"

namespace tarn {
namespace {

using testing_support::TestContext;

// Everything a folder shows of its entries, one text per entry.
std::vector<std::string> Fingerprint(const FolderEntries& folder) {
  std::vector<std::string> rows;
  for (const auto& e : folder.entries) {
    // An unresolved link prints "-" here, so a stream that links a different entry, or none,
    // changes the fingerprint.
    const CFTPItem* linked = e->LinkedItem();
    rows.push_back(e->Name() + "|" + e->FullPath() + "|" + std::to_string(e->Size()) + "|" +
                   (e->IsFolder() ? "d" : "f") + (e->IsLink() ? "l" : "-") + "|" + e->Permissions() + "|" +
                   e->Owner() + "|" + e->Group() + "|" + e->Description() + "|" + e->TypeText() + "|" +
                   std::to_string(e->Date().Value()) + "/" +
                   std::to_string(static_cast<int>(e->Date().GetStatus())) + "|" + e->LinkTarget() + "|" +
                   (linked ? linked->Name() : "-"));
  }
  // The description file is per-folder state rather than per-entry state, so it is added as an
  // extra row and checked too.
  if (folder.descFileItem) rows.push_back("description file: " + folder.descFileItem->Name());
  return rows;
}

// kind is the server kind after parsing, which a listing can change part-way; whole is the
// parser's report of whether the cap let every entry in.
struct Parsed {
  std::vector<std::string> entries;
  ServerKind kind;
  bool whole;
};

// Both paths share these options, so any difference in results comes from how the bytes arrived.
// The DESCRIPT.ION name lets the descript.ion lines in the UNIX and MLSD listings set
// descFileItem.
const ListingOptions kOptions{false, {"00INDEX.TXT", "DESCRIPT.ION"}};

Parsed WholeText(std::string_view text, ServerKind kind, bool mlsd, size_t cap) {
  FolderEntries folder;
  // The whole-text path asks for MLSD by overriding kind, while Streamed passes the flag to Begin
  // and keeps the caller's kind. The test then checks that both report the same kind.
  // AddListingText may update kind, and the updated value is what gets returned.
  if (mlsd) kind = ServerKind::Mlsd;
  const bool whole = AddListingText(folder, text, kind, "/pub/", nullptr, kOptions, TestContext(), cap);
  return {Fingerprint(folder), kind, whole};
}

// cuts are ascending offsets below the text size, and each Feed gets the bytes between two
// neighbouring cuts. For example, size 10 with cuts {3,7} feeds [0,3), [3,7) and [7,10). With no
// cuts the whole text goes in one Feed.
Parsed Streamed(std::string_view text, const std::vector<size_t>& cuts, ServerKind kind, bool mlsd,
                size_t cap) {
  ListingStream stream(kind, "/pub/", nullptr, kOptions, TestContext(), cap);
  stream.Begin(mlsd);
  size_t at = 0;
  for (size_t cut : cuts) {
    stream.Feed(text.substr(at, cut - at));
    at = cut;
  }
  // The tail may be a line with no terminator, such as last.txt, which only Finish can complete.
  stream.Feed(text.substr(at));
  const bool whole = stream.Finish();
  return {Fingerprint(stream.Entries()), stream.Kind(), whole};
}

struct Listing {
  const char* what;
  std::string text;
  ServerKind kind;
  bool mlsd;
};

std::vector<Listing> Listings() {
  const std::string unix =
      "SYST=UNIX Type: L8\r\n\r\n"
      "total 12\r\n"
      "drwxr-xr-x   5 ftp  ftp      512 Aug 21  1996 .\r\n"
      "lrwxrwxrwx   1 ftp  ftp       10 Aug 21  1996 readme -> README.txt\r\n"
      "lrwxrwxrwx   1 root root      11 Aug 21  1996 bin -> usr/bin\r\n"
      "-rw-r--r--   1 ftp  ftp     4321 Jan  3  1995 README.txt\r\n"
      "-rw-r--r--   1 ftp  ftp      100 Aug 21 10:25 descript.ion\r\n"
      "-rw-r--r--   1 ftp  1234 Aug 21 10:25 nogroup.txt\r\n"
      "-rw-r--r--   1 ftp  ftp      100 Aug 21 10:25 crlf\r\r\n"
      "-rw-r--r--   1 ftp  ftp       99 Aug 21 10:25 br\xc3\xbc" "cke.txt\r\n"
      "-rw-r--r--   1 ftp  ftp      100 Aug 21 10:25 last.txt";  // no line end
  // The NUL is appended as a character because a literal converted to std::string would stop at
  // it.
  std::string withNul = "-rw-r--r--   1 ftp  ftp      100 Aug 21 10:25 nul";
  withNul += '\0';
  withNul += "name\r\n-rw-r--r--   1 ftp  ftp      7 Aug 21 10:25 after\r\n";
  // The 70000-byte name is longer than even the 16384-byte piece, so every cutting splits this
  // line.
  const std::string overlong = "-rw-r--r--   1 ftp  ftp      100 Aug 21 10:25 " + std::string(70000, 'x') +
                               "\r\n-rw-r--r--   1 ftp  ftp      7 Aug 21 10:25 after\r\n";
  // Each case covers a place where a cut can land badly: a final lone CR that could begin a CRLF,
  // bare LFs, CR CR LF, a NUL, a kind switch part-way through, and an MLSD last line with no
  // terminator.
  return {
      {"unix", unix, ServerKind::Unix, false},
      {"unix ending in CR", "-rw-r--r-- 1 a a 1 Aug 21  1996 one\r\n-rw-r--r-- 1 a a 2 Aug 21  1996 two\r",
       ServerKind::Unix, false},
      {"bare line feeds", "-rw-r--r-- 1 a a 1 Aug 21  1996 one\n-rw-r--r-- 1 a a 2 Aug 21  1996 two\r\n",
       ServerKind::Unix, false},
      {"NUL in a line", withNul, ServerKind::Unix, false},
      {"overlong line", overlong, ServerKind::Unix, false},
      {"switch to name-size", "-rw-r--r-- 1 a a 1 Aug 21  1996 first\r\nfile.txt 1234 A text file\r\n"
                              "dir/ 0\r\n-rw-r--r-- 1 a a 1 Aug 21  1996 third\r\n",
       ServerKind::Unix, false},
      {"windows NT", "08-21-96  10:25AM       <DIR>          sub\r\n"
                     "08-21-96  10:25AM                 1234 readme.txt\r\n",
       ServerKind::WindowsNT, false},
      {"windows NT falling back to UNIX", "08-21-96  10:25AM       <DIR>          sub\r\n"
                                          "-rw-r--r--   1 ftp  staff  1234 Aug 21 10:25 readme.txt\r\n"
                                          "08-21-96  10:25AM                 1234 later.txt\r\n",
       ServerKind::WindowsNT, false},
      {"VMS", "Directory DKA0:[000000]\r\n\r\n"
              "000000.DIR;1   1/3   21-AUG-1996 10:25:33   [SYSTEM]   (RWE,RWE,RE,E)\r\n"
              "PUB.DIR;1      1/3   21-AUG-1996 10:25:33   [SYSTEM]   (RWE,RWE,RE,E)\r\n"
              "README.TXT;2   3/4   21-AUG-1996 10:25:33   [SYSTEM]   (RWED,RWED,RE,)\r\n"
              "\r\nTotal of 3 files, 5/10 blocks.\r\n",
       ServerKind::VmsMultiNet, false},
      {"MLSD", "type=cdir;modify=20240305101010; /pub\r\n"
               "type=pdir;modify=20240305101010; /\r\n"
               "type=file;size=1234;modify=20240305101010;UNIX.mode=0644;UNIX.owner=ftp; a file.txt\r\n"
               "type=dir;modify=20240305101010;perm=flcdmpe; sub dir\r\n"
               "type=OS.unix=slink:a file.txt;modify=20240305101010; link\r\n"
               "type=file;size=5; descript.ion",
       ServerKind::Unix, true},
  };
}

// Cut points: every single cut, one byte at a time, fixed piece sizes, and
// random pieces.
std::vector<std::vector<size_t>> Cuttings(size_t size) {
  // The empty cutting is the one-piece feed.
  std::vector<std::vector<size_t>> cuttings{{}};
  // Short texts get every single cut position and the small piece sizes. The long text gets only
  // the 128- and 16384-byte pieces and the random cuttings, which keeps the run time bounded.
  const bool small = size < 2000;
  if (small)
    for (size_t cut = 1; cut < size; ++cut) cuttings.push_back({cut});
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{128}, size_t{16384}}) {
    if (!small && piece < 128) continue;
    std::vector<size_t> cuts;
    // For example, piece 3 on a 10-byte text gives cuts 3, 6 and 9.
    for (size_t at = piece; at < size; at += piece) cuts.push_back(at);
    cuttings.push_back(cuts);
  }
  // The fixed seed makes a failing random cutting repeat on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> cuts;
    // Random pieces are 1 to 40 bytes long.
    for (size_t at = 1 + random() % 40; at < size; at += 1 + random() % 40) cuts.push_back(at);
    cuttings.push_back(cuts);
  }
  return cuttings;
}

TEST(ListingStreamTest, EveryCuttingGivesTheEntriesOfTheWholeText) {
  for (const Listing& listing : Listings()) {
    const Parsed whole = WholeText(listing.text, listing.kind, listing.mlsd, SIZE_MAX);
    // A non-empty reference keeps the equality below from passing on two empty results.
    ASSERT_FALSE(whole.entries.empty()) << listing.what;
    for (const auto& cuts : Cuttings(listing.text.size())) {
      const Parsed streamed = Streamed(listing.text, cuts, listing.kind, listing.mlsd, SIZE_MAX);
      // A cutting with n cuts feeds n + 1 pieces.
      ASSERT_EQ(streamed.entries, whole.entries) << listing.what << ", " << cuts.size() + 1 << " pieces";
      ASSERT_EQ(streamed.kind, whole.kind) << listing.what;
      // SIZE_MAX imposes no cap, so every streamed run must report a whole listing.
      ASSERT_TRUE(streamed.whole) << listing.what;
    }
  }
}

TEST(ListingStreamTest, TheEntryCapCutsAtTheSameEntryHoweverTheBytesCame) {
  const std::string text =
      "-rw-r--r-- 1 u g 1 Mar 05  2024 a\r\ntotal 3\r\n-rw-r--r-- 1 u g 1 Mar 05  2024 b\r\n"
      "drwxr-xr-x 2 u g 1 Mar 05  2024 ..\r\n-rw-r--r-- 1 u g 1 Mar 05  2024 c\r\n";
  for (size_t cap : {size_t{1}, size_t{2}, size_t{3}}) {
    const Parsed whole = WholeText(text, ServerKind::Unix, false, cap);
    // The five lines hold three entries, a, b and c, because "total 3" and ".." are dropped. Cap 3
    // therefore takes all of them and reports whole, while caps 1 and 2 stop early and report that
    // entries were left out.
    EXPECT_EQ(whole.whole, cap >= 3);
    for (const auto& cuts : Cuttings(text.size())) {
      const Parsed streamed = Streamed(text, cuts, ServerKind::Unix, false, cap);
      ASSERT_EQ(streamed.entries, whole.entries) << "cap " << cap;
      ASSERT_EQ(streamed.whole, whole.whole) << "cap " << cap;
    }
  }
}

TEST(ListingStreamTest, ANewAttemptDropsWhatTheLastOneDelivered) {
  // MLSD broke off mid-line; the LIST that follows starts afresh.
  ListingStream stream(ServerKind::Unix, "/pub/", nullptr, kOptions, TestContext());
  // Begin(true) selects MLSD parsing for this attempt.
  stream.Begin(true);
  stream.Feed("type=file;size=1; mlsd.txt\r\ntype=file;size=2; half");
  // A second Begin drops both the kept entry mlsd.txt and the unterminated "half" line still held
  // from the first attempt.
  stream.Begin(false);
  stream.Feed("SYST=UNIX Type: L8\r\n\r\n-rw-r--r-- 1 u g 1 Mar 05  2024 listed\r\n");
  EXPECT_TRUE(stream.Finish());
  // Begin(false) parses with the kind given to the constructor.
  EXPECT_EQ(stream.Kind(), ServerKind::Unix);
  ASSERT_EQ(stream.Entries().entries.size(), 1u);
  EXPECT_EQ(stream.Entries().entries[0]->Name(), "listed");
}

}  // namespace
}  // namespace tarn
