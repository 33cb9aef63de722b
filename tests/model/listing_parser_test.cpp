#include "model/ListingParser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/model/listing_fixture.h"
#include "tests/support/ScopedEnv.h"

namespace tarn {
namespace {

using testing_support::Parse;
using testing_support::TestNow;

enum class Kind { File, Folder };

struct LineCase {
  ServerKind kind;
  std::string line;
  ServerKind kindAfter;
  std::string name;  // "" = no entry
  Kind type = Kind::File;
  bool isLink = false;
  uint64_t size = 0;
  OleDate date = TestNow();
  std::string owner = "", group = "", permissions = "", linkTarget = "", description = "";
};

const OleDate kInvalid = OleDate::Invalid();
OleDate D(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return OleDate::FromParts(y, mo, d, h, mi, s);
}

void Check(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    ServerKind kind = c.kind;
    auto item = testing_support::ParseWith(kind, c.line);
    EXPECT_EQ(kind, c.kindAfter);
    EXPECT_EQ(item->Name(), c.name);
    if (c.name.empty()) continue;
    EXPECT_EQ(item->FullPath(), "/pub/" + c.name);
    EXPECT_EQ(item->IsFolder(), c.type == Kind::Folder);
    EXPECT_EQ(item->ImageIndex(), c.type == Kind::Folder ? 0 : -1);
    EXPECT_EQ(item->TypeText(), c.type == Kind::Folder ? "Folder" : "");
    EXPECT_EQ(item->IsLink(), c.isLink);
    EXPECT_EQ(item->Size(), c.size);
    EXPECT_EQ(item->Date(), c.date);
    EXPECT_EQ(item->Owner(), c.owner);
    EXPECT_EQ(item->Group(), c.group);
    EXPECT_EQ(item->Permissions(), c.permissions);
    EXPECT_EQ(item->LinkTarget(), c.linkTarget);
    EXPECT_EQ(item->Description(), c.description);
  }
}

constexpr ServerKind U = ServerKind::Unix;

TEST(ParseListingLineTest, UnixLongListing) {
  Check({
      {U, "-rw-r--r--   1 ftp  staff  1234 Aug 21 10:25 readme.txt", U, "readme.txt", Kind::File,
       false, 1234, D(2024, 8, 21, 10, 25), "ftp", "staff", "-rw-r--r--"},
      // No group column: what follows the owner reads as a date.
      {U, "-rw-r--r--  1 ftp  1234 Aug 21 10:25 readme.txt", U, "readme.txt", Kind::File, false,
       1234, D(2024, 8, 21, 10, 25), "ftp", "", "-rw-r--r--"},
      {U, "drwxr-xr-x   2 ftp  staff   512 Aug 21  1996 pub", U, "pub", Kind::Folder, false, 512,
       D(1996, 8, 21), "ftp", "staff", "drwxr-xr-x"},
      {U, "lrwxrwxrwx   1 root  root  11 Aug 21  1996 bin -> usr/bin", U, "bin", Kind::Folder,
       true, 11, D(1996, 8, 21), "root", "root", "lrwxrwxrwx", "usr/bin"},
      // A link with a dot in its name is a file until resolved.
      {U, "lrwxrwxrwx 1 root root 10 Aug 21  1996 lib.so -> lib.so.1", U, "lib.so", Kind::File,
       true, 10, D(1996, 8, 21), "root", "root", "lrwxrwxrwx", "lib.so.1"},
      // The 12-character probe holds no blank: "1234" alone is not a date,
      // so the group column stays.
      {U, "-rw-r--r--   1 owner staff        1234 Aug 21 10:25 name", U, "name", Kind::File,
       false, 1234, D(2024, 8, 21, 10, 25), "owner", "staff", "-rw-r--r--"},
      {U, "-rw-r--r-- 1 ftp ftp 5368709120 Aug 21  2023 big.iso", U, "big.iso", Kind::File,
       false, 5368709120ull, D(2023, 8, 21), "ftp", "ftp", "-rw-r--r--"},
      {U, "-rw-r--r-- 1 ftp ftp 99999999999999999999999 Aug 21  2023 huge", U, "huge",
       Kind::File, false, UINT64_MAX, D(2023, 8, 21), "ftp", "ftp", "-rw-r--r--"},
      {U, "-rw-r--r-- 1 ftp ftp 12 Aug 21 10:25 my file.txt", U, "my file.txt", Kind::File,
       false, 12, D(2024, 8, 21, 10, 25), "ftp", "ftp", "-rw-r--r--"},
      {U, "crw-rw-rw- 1 root tty 0 Aug 21 10:25 tty", U, "tty", Kind::File, false, 0,
       D(2024, 8, 21, 10, 25), "root", "tty", "crw-rw-rw-"},
      {U, "srwxrwxrwx 1 root root 0 Aug 21 10:25 sock", U, "sock", Kind::File, false, 0,
       D(2024, 8, 21, 10, 25), "root", "root", "srwxrwxrwx"},
      // An unreadable date leaves the date invalid; the name still follows.
      {U, "-rw-r--r-- 1 ftp staff 12 Xyz 99 99:99 odd", U, "odd", Kind::File, false, 12,
       kInvalid, "ftp", "staff", "-rw-r--r--"},
      // Only a link is split at its arrow: other names keep theirs whole.
      {U, "-rw-r--r-- 1 ftp staff 3 Aug 21 10:25 arrow -> name.txt", U, "arrow -> name.txt", Kind::File,
       false, 3, D(2024, 8, 21, 10, 25), "ftp", "staff", "-rw-r--r--"},
      {U, "drwxr-xr-x 2 ftp staff 3 Aug 21 10:25 in -> out", U, "in -> out", Kind::Folder, false, 3,
       D(2024, 8, 21, 10, 25), "ftp", "staff", "drwxr-xr-x"},
      {U, "lrwxrwxrwx 1 ftp staff 3 Aug 21 10:25 a->b -> c", U, "a->b", Kind::Folder, true, 3,
       D(2024, 8, 21, 10, 25), "ftp", "staff", "lrwxrwxrwx", "c"},
      {U, "lrwxrwxrwx 1 ftp staff 3 Aug 21 10:25 a->c", U, "a", Kind::Folder, true, 3,
       D(2024, 8, 21, 10, 25), "ftp", "staff", "lrwxrwxrwx", "c"},
      // Named pipes are not listed.
      {U, "prw-r--r-- 1 root root 0 Aug 21 10:25 fifo", U, ""},
      // A short line keeps what it reached.
      {U, "drwx", U, ""},
  });
}

// A month or name of several bytes in UTF-8 counts as its characters, so
// the columns after it stay in place; text that is not UTF-8 counts bytes.
TEST(ParseListingLineTest, Utf8CharactersTakeOneColumnEach) {
  Check({
      {U, "-rw-r--r-- 1 j\xc3\xbcrgen staff 12 M\xc3\xa4r 05  2024 datei.txt", U, "datei.txt", Kind::File, false, 12,
       kInvalid, "j\xc3\xbcrgen", "staff", "-rw-r--r--"},
      {U, "-rw-r--r-- 1 j\xfcrgen staff 12 M\xe4r 05  2024 datei.txt", U, "datei.txt", Kind::File, false, 12,
       kInvalid, "j\xfcrgen", "staff", "-rw-r--r--"},
      {ServerKind::UnixSvr4, "-rw-r--r-- 1 owner \xc3\xa4\xc3\xb6\xc3\xbcgruppe1234567 Aug 21 10:25 name",
       ServerKind::UnixSvr4, "name", Kind::File, false, 1234567, D(2024, 8, 21, 10, 25), "owner",
       "\xc3\xa4\xc3\xb6\xc3\xbcgruppe", "-rw-r--r--"},
  });
}

TEST(ParseListingLineTest, UnixFamilyVariants) {
  Check({
      // SVR4: a group column that runs into the size is cut at 9 characters.
      {ServerKind::UnixSvr4, "-rw-r--r-- 1 owner staff1234567 Aug 21 10:25 name",
       ServerKind::UnixSvr4, "name", Kind::File, false, 567, D(2024, 8, 21, 10, 25), "owner",
       "staff1234", "-rw-r--r--"},
      {ServerKind::UnixSvr4, "-rw-r--r-- 1 owner staff 1234 Aug 21 10:25 name",
       ServerKind::UnixSvr4, "name", Kind::File, false, 1234, D(2024, 8, 21, 10, 25), "owner",
       "staff", "-rw-r--r--"},
      {ServerKind::UnixAfs, "-rw-r--r--   1 owner  1234 Aug 21 10:25 name", ServerKind::UnixAfs,
       "name", Kind::File, false, 1234, D(2024, 8, 21, 10, 25), "owner", "", "-rw-r--r--"},
      {ServerKind::UnknownL8, "drwxr-xr-x   1 owner  512 Aug 21  1996 dir", ServerKind::UnknownL8,
       "dir", Kind::Folder, false, 512, D(1996, 8, 21), "owner", "", "drwxr-xr-x"},
      {ServerKind::Mvs, "-rw-r--r--   1 ftp  staff  1234 Aug 21 10:25 readme.txt",
       ServerKind::Mvs, "readme.txt", Kind::File, false, 1234, D(2024, 8, 21, 10, 25), "ftp",
       "staff", "-rw-r--r--"},
      {ServerKind::MacOs, "drwxr-xr-x               folder         5 Aug 21 10:25 Docs",
       ServerKind::MacOs, "Docs", Kind::Folder, false, 5, D(2024, 8, 21, 10, 25), "", "",
       "drwxr-xr-x"},
      {ServerKind::MacOs, "-rw-r--r--    0     4829     4829 Aug 21 10:25 notes",
       ServerKind::MacOs, "notes", Kind::File, false, 4829, D(2024, 8, 21, 10, 25), "", "",
       "-rw-r--r--"},
  });
}

TEST(ParseListingLineTest, UnknownFirstCharacterSwitchesToNameSizeList) {
  Check({
      {U, "file.txt 1234 A text file", ServerKind::NameSizeList, "file.txt", Kind::File, false,
       1234, TestNow(), "", "", "", "", "A text file"},
      {ServerKind::MacOs, "Docs/ 0 Folder of documents", ServerKind::NameSizeList, "Docs",
       Kind::Folder, false, 0, TestNow(), "", "", "", "", "Folder of documents"},
      // A line that starts with a blank (an indented continuation) too.
      {U, " indented continuation", ServerKind::NameSizeList, ""},
      {U, "nospace", ServerKind::NameSizeList, ""},
  });
}

TEST(ParseListingLineTest, NameSizeList) {
  constexpr ServerKind N = ServerKind::NameSizeList;
  Check({
      {N, "file.txt 1234 A text file", N, "file.txt", Kind::File, false, 1234, TestNow(), "", "",
       "", "", "A text file"},
      {N, "sub/ 0 Subfolder", N, "sub", Kind::Folder, false, 0, TestNow(), "", "", "", "",
       "Subfolder"},
      // A size column that is not all digits leaves the size alone.
      {N, "file.txt 12k A text file", N, "file.txt", Kind::File, false, 0, TestNow(), "", "", "",
       "", "A text file"},
      // The size is read also when no description follows.
      {N, "file.txt 5368709120", N, "file.txt", Kind::File, false, 5368709120ull, TestNow()},
      {N, "file.txt    1234   ", N, "file.txt", Kind::File, false, 1234, TestNow()},
      {N, "nospace", N, ""},
  });
}

TEST(ParseListingLineTest, WindowsNT) {
  constexpr ServerKind W = ServerKind::WindowsNT;
  Check({
      {W, "08-21-96  10:25AM                 1234 readme.txt", W, "readme.txt", Kind::File, false,
       1234, D(1996, 8, 21, 10, 25)},
      {W, "08-21-96  03:07PM       <DIR>          My Documents", W, "My Documents", Kind::Folder,
       false, 0, D(1996, 8, 21, 15, 7)},
      {W, "01-05-24  12:00AM           5368709120 disk image.iso", W, "disk image.iso",
       Kind::File, false, 5368709120ull, D(2024, 1, 5)},
      // A line that does not start with a date is read as UNIX from here on.
      {W, "-rw-r--r--   1 ftp  staff  1234 Aug 21 10:25 readme.txt", U, "readme.txt", Kind::File,
       false, 1234, D(2024, 8, 21, 10, 25), "ftp", "staff", "-rw-r--r--"},
  });
}

TEST(ParseListingLineTest, Vms) {
  constexpr ServerKind M = ServerKind::VmsMultiNet;
  constexpr ServerKind V = ServerKind::VaxVms;
  Check({
      {M, "SUBDIR.DIR;1   1/3   21-AUG-1996 10:25:33   [USER,STAFF]   (RWE,RWE,RE,E)", M,
       "SUBDIR", Kind::Folder, false, 0, D(1996, 8, 21, 10, 25, 33), "[USER,STAFF]", "",
       "(RWE,RWE,RE,E)"},
      // Blocks count 450 bytes.
      {M, "README.TXT;3   3/4   21-AUG-1996 10:25:33   [USER,STAFF]   (RWED,RWED,RE,)  ", M,
       "README.TXT", Kind::File, false, 1350, D(1996, 8, 21, 10, 25, 33), "[USER,STAFF]", "",
       "(RWED,RWED,RE,)"},
      {M, "BIG.DAT;1   99999999999999999999 21-AUG-1996 10:25:33 [USER] (RWED)", M, "BIG.DAT",
       Kind::File, false, UINT64_MAX, D(1996, 8, 21, 10, 25, 33), "[USER]", "", "(RWED)"},
      // An error message in place of the size is no entry.
      {M, "SECRET.TXT;1   %RMS-E-PRV, insufficient privilege", M, ""},
      {M, "Directory DKA0:[USER]", M, ""},
      {M, "Total of 3 files, 12/36 blocks.", M, ""},
      // The line ends before the date: what was reached stays.
      {M, "SHORT.TXT;1   7", M, "SHORT.TXT", Kind::File},
      {V, "README.TXT;1\t3\t21-AUG-1996 [USER] (RWED,RWED,RE,)", V, "README.TXT", Kind::File,
       false, 1350, D(1996, 8, 21), "[USER]", "", "(RWED,RWED,RE,)"},
      {V, "SUBDIR.DIR;1\t1\t21-AUG-1996 [USER] (RWE,RWE,RE,E)", V, "SUBDIR", Kind::Folder, false,
       0, D(1996, 8, 21), "[USER]", "", "(RWE,RWE,RE,E)"},
  });
}

// Machine-readable listings: the facts give the type, exact size, UTC date
// (shown in local time, here five hours behind) and rights; the name is
// everything after the single blank, blanks and arrows included.
TEST(ParseListingLineTest, MlsdFacts) {
  struct ZoneReset {
    ~ZoneReset() { tzset(); }
  } reset;  // after the zone below is restored
  test::ScopedEnv zone("TZ", "EST5");
  tzset();
  constexpr ServerKind L = ServerKind::Mlsd;
  Check({
      {L, "type=file;size=5368709120;modify=20240305060708;UNIX.mode=0644;UNIX.owner=ann;UNIX.group=staff; big.iso",
       L, "big.iso", Kind::File, false, 5368709120ull, D(2024, 3, 5, 1, 7, 8), "ann", "staff", "-rw-r--r--"},
      {L, "Type=dir;Modify=20240305060708.123;UNIX.mode=755;UNIX.uid=1000;UNIX.gid=100; pub", L, "pub",
       Kind::Folder, false, 0, D(2024, 3, 5, 1, 7, 8), "1000", "100", "drwxr-xr-x"},
      {L, "type=file;size=3;modify=20240305060708;perm=adfrw; arrow -> name.txt", L, "arrow -> name.txt", Kind::File,
       false, 3, D(2024, 3, 5, 1, 7, 8), "", "", "adfrw"},
      {L, "type=file;size=1;modify=20240305060708;   two leading blanks and one after ", L,
       "  two leading blanks and one after ", Kind::File, false, 1, D(2024, 3, 5, 1, 7, 8)},
      {L, "type=OS.unix=slink:/pub/sub;modify=20240305060708;UNIX.ownername=root;UNIX.owner=0; sub-link", L,
       "sub-link", Kind::Folder, true, 0, D(2024, 3, 5, 1, 7, 8), "root", "", "", "/pub/sub"},
      // A listing that knows where a link leads says it: a folder link with a
      // dot in its name, and a file link without one.
      {L, "type=OS.unix=slink:/srv/www.d;x.linkto=dir;modify=20240305060708; www.d", L, "www.d", Kind::Folder, true,
       0, D(2024, 3, 5, 1, 7, 8), "", "", "", "/srv/www.d"},
      {L, "type=OS.unix=slink:/etc/motd;x.linkto=file;size=9;modify=20240305060708; README", L, "README", Kind::File,
       true, 9, D(2024, 3, 5, 1, 7, 8), "", "", "", "/etc/motd"},
      // A date that does not read stays invalid; unknown facts are passed over.
      {L, "type=file;size=7;modify=2024030506;x.y=z; odd", L, "odd", Kind::File, false, 7, kInvalid},
      // The folder itself, its parent, and lines without a name are no entries.
      {L, "type=cdir;modify=20240305060708; .", L, ""},
      {L, "type=pdir;modify=20240305060708; ..", L, ""},
      {L, "type=file;size=1", L, ""},
      {L, "", L, ""},
  });
}

// The permissions column from "UNIX.mode" in every octal form servers
// send (pyftpdlib writes Python's "0o755"), its first letter from the
// entry's type; owner and group by name where the server gives one, else
// by number. Fact names are case-blind.
TEST(ParseListingLineTest, MlsdModesOwnersAndGroups) {
  struct Case {
    std::string facts;  // the line before " name"
    std::string permissions, owner, group;
  };
  const std::vector<Case> cases = {
      // pyftpdlib
      {"type=dir;size=4096;perm=elcmd;modify=20240305060708;unix.mode=0o755;unix.uid=1000;unix.gid=100;unique=8g2",
       "drwxr-xr-x", "1000", "100"},
      {"type=file;size=3;perm=r;modify=20240305060708;unix.mode=0o644;unix.uid=0;unix.gid=0", "-rw-r--r--", "0", "0"},
      {"type=file;UNIX.mode=0O600", "-rw-------", "", ""},
      {"type=OS.unix=slink:/pub/x;unix.mode=0o777", "lrwxrwxrwx", "", ""},
      // the plain octal forms, as before
      {"type=dir;UNIX.mode=0755", "drwxr-xr-x", "", ""},
      {"type=file;UNIX.mode=755", "-rwxr-xr-x", "", ""},
      {"type=file;UNIX.mode=0o0640", "-rw-r-----", "", ""},
      // what is not octal stays as sent
      {"type=file;UNIX.mode=0o9", "0o9", "", ""},
      {"type=file;UNIX.mode=0o", "0o", "", ""},
      {"type=file;UNIX.mode=0x1ff", "0x1ff", "", ""},
      {"type=file;UNIX.mode=o755", "o755", "", ""},
      {"type=file;UNIX.mode=0o7777777", "0o7777777", "", ""},
      {"type=file;perm=adfrw", "adfrw", "", ""},
      // names win over numbers, whichever fact comes first
      {"type=file;UNIX.owner=ftp;UNIX.group=ftp;UNIX.uid=1000;UNIX.gid=1000", "", "ftp", "ftp"},
      {"type=file;UNIX.uid=1000;UNIX.gid=1000;UNIX.owner=ftp;UNIX.group=ftp", "", "ftp", "ftp"},
      {"type=file;UNIX.owner=1000;UNIX.ownername=ann;UNIX.group=100;UNIX.groupname=staff", "", "ann", "staff"},
      {"type=file;UNIX.owner=0;UNIX.uid=root", "", "root", ""},
      {"type=file;unix.OWNER=bob;UNIX.GID=5", "", "bob", "5"},
      {"type=file;Unix.Uid=1000;Unix.Gid=1000", "", "1000", "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.facts);
    ServerKind kind = ServerKind::Mlsd;
    auto item = testing_support::ParseWith(kind, c.facts + "; name");
    ASSERT_EQ(item->Name(), "name");
    EXPECT_EQ(item->Permissions(), c.permissions);
    EXPECT_EQ(item->Owner(), c.owner);
    EXPECT_EQ(item->Group(), c.group);
  }
}

TEST(ParseListingLineTest, EntriesKeepTheirParentFolder) {
  ServerKind kind = ServerKind::Unix;
  auto* parent = reinterpret_cast<CFTPDir*>(0x1000);
  auto item = ParseListingLine(kind, "/", "-rw-r--r-- 1 a b 1 Aug 21 10:25 x",
                               parent, testing_support::TestContext());
  EXPECT_EQ(item->Parent(), parent);
  EXPECT_EQ(item->FullPath(), "/x");
}

TEST(ParseListingLineTest, StrangeLinesNeverCrash) {
  const std::string lines[] = {
      std::string(100000, 'x'),
      "-" + std::string(100000, ' '),
      "l" + std::string(50000, '-') + "->",
      std::string("d\0\0\0 1 2 3 4", 13),
      ";;;;;;;;",
      "08-21-96  10:25AM",
      "-rw-r--r--",
  };
  for (ServerKind start : {ServerKind::Unix, ServerKind::WindowsNT, ServerKind::VmsMultiNet,
                           ServerKind::VaxVms, ServerKind::MacOs, ServerKind::UnixSvr4,
                           ServerKind::NameSizeList}) {
    for (const std::string& line : lines) {
      ServerKind kind = start;
      auto item = Parse(kind, line);
      EXPECT_LE(item->Name().size(), line.size());
    }
  }
}

}  // namespace
}  // namespace tarn
