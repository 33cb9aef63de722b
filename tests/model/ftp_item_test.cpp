/*
 * Tests CFTPItem's size and row texts, link handling, extension and binary-name rules, the cache
 * record, and how FullPath and Extension follow SetFullPath and Rename. They also test the
 * TextPool that lets entries share repeated texts. Most entries come from Parse, which runs a
 * listing line through the parser under the fixture's fixed locale and clock. Serialize writes to
 * an ArchiveWriter, and given an ArchiveReader it reads back and reports success, so one method
 * covers both directions.
 */
#include "model/FTPItem.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "model/Archive.h"
#include "tests/model/listing_fixture.h"

namespace tarn {
namespace {

using testing_support::Parse;
using testing_support::TestLocale;

// A name-size line "f <size> d" gives a file whose size is exactly the given number.
std::unique_ptr<CFTPItem> FileOfSize(uint64_t size) {
  return Parse(ServerKind::NameSizeList, "f " + std::to_string(size) + " d");
}

TEST(FTPItemTest, SizeTextRoundsUpToWholeKilobytes) {
  const struct {
    uint64_t size;
    const char* text;
  } cases[] = {{0, "0KB"},    {1, "1KB"},       {1023, "1KB"},
               {1024, "1KB"}, {1025, "2KB"},    {1048576, "1024KB"},
               {5368709120ull, "5242880KB"},    {5368709121ull, "5242881KB"}};
  // Sizes round up to whole kilobytes. 1025 bytes is one byte over 1024, so 2KB. 0 stays 0KB.
  // 5368709121 is 5242880 KB plus one byte, so 5242881KB.
  for (const auto& c : cases) EXPECT_EQ(FileOfSize(c.size)->SizeText(), c.text) << c.size;
  // A trailing slash makes a folder, and a folder shows no size text.
  EXPECT_EQ(Parse(ServerKind::NameSizeList, "dir/ 1025 d")->SizeText(), "");
}

TEST(FTPItemTest, RowTextsFollowTheColumns) {
  auto item = Parse(ServerKind::Unix, "-rw-r--r-- 1 ftp staff 1500 Aug 21  1996 a.txt");
  item->SetDescription("A file");
  // The eight texts are name, description, size, type (empty until looked up), date in the
  // locale's short form, permissions, owner and group.
  const auto row = item->RowTexts(TestLocale());
  EXPECT_EQ(row, (std::array<std::string, 8>{"a.txt", "A file", "2KB", "", "8/21/1996",
                                             "-rw-r--r--", "ftp", "staff"}));
  auto odd = Parse(ServerKind::Unix, "-rw-r--r-- 1 ftp staff 1 Xyz 99 99:99 odd");
  // A date the parser could not read shows as a single blank rather than an empty text.
  EXPECT_EQ(odd->DateText(TestLocale()), " ");
}

TEST(FTPItemTest, ToggleAndCopyFromLinkTarget) {
  auto link = Parse(ServerKind::Unix, "lrwxrwxrwx 1 a a 6 Aug 21  1996 readme -> README");
  // A link whose name has no dot counts as a folder until it is resolved.
  ASSERT_TRUE(link->IsFolder());
  // Turning it into a file clears the image and type, so a later lookup can fill them. Turning it
  // back restores the folder type text.
  link->ToggleFolderFile();
  EXPECT_FALSE(link->IsFolder());
  EXPECT_EQ(link->ImageIndex(), -1);
  EXPECT_EQ(link->TypeText(), "");
  link->ToggleFolderFile();
  EXPECT_TRUE(link->IsFolder());
  EXPECT_EQ(link->TypeText(), "Folder");

  auto target = Parse(ServerKind::Unix, "-rw-r--r-- 1 a a 777 Jan  3  1995 README");
  target->SetImageIndex(5);
  target->SetTypeText("Text Document");
  // The link takes the target's image, type, size and date, keeps its own name, and remembers the
  // target object.
  link->CopyFromLinkTarget(*target);
  EXPECT_EQ(link->LinkedItem(), target.get());
  EXPECT_EQ(link->ImageIndex(), 5);
  EXPECT_EQ(link->TypeText(), "Text Document");
  EXPECT_EQ(link->Size(), 777u);
  EXPECT_EQ(link->Date(), OleDate::FromParts(1995, 1, 3));
  EXPECT_EQ(link->Name(), "readme");
}

TEST(FTPItemTest, GetExtensionTakesTheLastDotOfTheLastComponent) {
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {{"/pub/a.tar.gz", ".gz"}, {"/pub.d/readme", ""}, {"readme", ""},
               {"dir\\file.TXT", ".TXT"}, {".profile", ".profile"}, {"a.", "."}, {"", ""}};
  // Both slash kinds end a component. A leading dot counts, so .profile is its own extension, and
  // a trailing dot gives just the dot.
  for (const auto& c : cases) EXPECT_EQ(CFTPItem::GetExtension(c.path), c.ext) << c.path;
}

TEST(FTPItemTest, IsBinaryNameIgnoresCase) {
  for (const char* yes : {"a.zip", "A.ZIP", "/x/y.Z", "y.z", "p.JpG", "lib.dll", "x.tgz",
                          "a.gz", "t.tga", "w.xls", "b.arj", "v.avi"})
    EXPECT_TRUE(CFTPItem::IsBinaryName(yes)) << yes;
  // Only the last component's extension matters, so a .zip folder in the path or a .zipx name is
  // not binary.
  for (const char* no : {"a.txt", "zip", "a.zipx", "/x.zip/readme", "", "a.png"})
    EXPECT_FALSE(CFTPItem::IsBinaryName(no)) << no;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

void Append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The fixed-size fields come first, as four-byte little-endian numbers plus the eight-byte date.
// Then come the texts, each led by a one-byte length: description, group, name, owner, full path,
// permissions and type text. Parsed in folder /, the full path is /a.
TEST(FTPItemTest, CacheRecordBytes) {
  auto item = Parse(ServerKind::Unix, "-rw-r--r-- 1 own grp 5 Aug 21  1996 a", "/");
  ArchiveWriter out;
  item->Serialize(out);

  std::vector<uint8_t> expected = Bytes({0, 0, 0, 0,                          // isLink
                                         5, 0, 0, 0,                          // size
                                         0xFF, 0xFF, 0xFF, 0xFF,              // image index
                                         0, 0, 0, 0,                          // date status
                                         0, 0, 0, 0, 0x40, 0x3C, 0xE1, 0x40,  // 35298.0
                                         0,                                   // description
                                         3});
  Append(expected, "grp");
  expected.push_back(1);
  Append(expected, "a");
  expected.push_back(3);
  Append(expected, "own");
  expected.push_back(2);
  Append(expected, "/a");
  expected.push_back(10);
  Append(expected, "-rw-r--r--");
  expected.push_back(0);  // type text
  EXPECT_EQ(out.Bytes(), expected);
}

TEST(FTPItemTest, CacheRecordRoundTrip) {
  auto item = Parse(ServerKind::Unix,
                    "lrwxrwxrwx 1 owner group 5368709120 Aug 21 10:25 link -> target");
  // A 300-byte description and a 70000-byte path have lengths past 255 and 65535, and must still
  // read back whole.
  item->SetDescription(std::string(300, 'd'));
  item->SetFullPath(std::string(70000, 'p'));
  item->SetImageIndex(7);
  ArchiveWriter out;
  item->Serialize(out);
  auto folder = Parse(ServerKind::Unix, "drwxr-xr-x 1 o g 0 Aug 21  1996 sub");
  // Two records in one buffer check that each read stops exactly at its record's end.
  folder->Serialize(out);

  const std::vector<uint8_t> bytes = out.Take();
  ArchiveReader in(bytes);
  CFTPItem back, backFolder;
  ASSERT_TRUE(back.Serialize(in));
  ASSERT_TRUE(backFolder.Serialize(in));
  EXPECT_TRUE(in.AtEnd());

  EXPECT_TRUE(back.IsLink());
  // The parsed size is 5368709120, and the record keeps at most kMaxStoredSize.
  EXPECT_EQ(back.Size(), CFTPItem::kMaxStoredSize);  // larger sizes are clamped
  EXPECT_EQ(back.ImageIndex(), -1);                  // icons are looked up anew
  EXPECT_EQ(back.Date(), item->Date());
  EXPECT_EQ(back.Name(), "link");
  EXPECT_EQ(back.Description(), item->Description());
  EXPECT_EQ(back.FullPath(), item->FullPath());
  EXPECT_EQ(back.Owner(), "owner");
  EXPECT_EQ(back.Group(), "group");
  EXPECT_EQ(back.Permissions(), "lrwxrwxrwx");
  // The name link has no dot, so the parsed link is a folder, and that type text is stored and
  // read back.
  EXPECT_EQ(back.TypeText(), "Folder");
  EXPECT_EQ(back.LinkTarget(), "");  // links are not kept
  EXPECT_EQ(back.Parent(), nullptr);

  EXPECT_TRUE(backFolder.IsFolder());
  EXPECT_EQ(backFolder.Name(), "sub");
}

TEST(FTPItemTest, ReadingFailsOnEveryTruncationOfARecord) {
  auto item = Parse(ServerKind::Unix, "-rw-r--r-- 1 own grp 5 Aug 21  1996 abc");
  ArchiveWriter out;
  item->Serialize(out);
  const std::vector<uint8_t> bytes = out.Take();
  // Every prefix shorter than the full record, the empty one included, must fail and leave the
  // reader not Ok.
  for (size_t n = 0; n < bytes.size(); ++n) {
    ArchiveReader in(std::span(bytes.data(), n));
    CFTPItem back;
    EXPECT_FALSE(back.Serialize(in)) << n;
    EXPECT_FALSE(in.Ok());
  }
}

TEST(FTPItemTest, AnUnknownDateStatusReadsAsInvalid) {
  // Writes a record by hand in the order the reader expects: isLink, size, image index, date
  // status, date, then seven empty texts. 77 matches no known status.
  ArchiveWriter out;
  out.WriteI32(0);
  out.WriteU32(1);
  out.WriteI32(-1);
  out.WriteI32(77);
  out.WriteF64(35298.0);
  for (int i = 0; i < 7; ++i) out.WriteText("");
  const std::vector<uint8_t> bytes = out.Take();
  ArchiveReader in(bytes);
  CFTPItem back;
  ASSERT_TRUE(back.Serialize(in));
  EXPECT_EQ(back.Date().GetStatus(), OleDate::Status::Invalid);
  EXPECT_EQ(back.DateText(TestLocale()), " ");
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST(FTPItemPathTest, TheFullPathIsTheFolderAndTheNameUntilSetOtherwise) {
  auto item = testing_support::Parse(ServerKind::Unix, "-rw-r--r-- 1 a a 1 Jan  1  2020 a.txt");
  // Parse places entries in /pub/, so the path starts as that folder plus the name.
  EXPECT_EQ(item->FullPath(), "/pub/a.txt");
  const struct {
    const char* set;      // a full path to set, or null
    const char* rename;   // a name to give, or null
    const char* path;     // the full path then
    const char* extension;
  } steps[] = {
      {"/other/a.txt", nullptr, "/other/a.txt", ".txt"},
      // A rename changes the name only: the path follows when it is set.
      {nullptr, "b.tar.gz", "/other/a.txt", ".txt"},
      {"/other/b.tar.gz", nullptr, "/other/b.tar.gz", ".gz"},
      {"C:\\dir\\b.tar.gz", nullptr, "C:\\dir\\b.tar.gz", ".gz"},
      // Paths that do not end in the name as a whole component.
      {"/x/yb.tar.gz", nullptr, "/x/yb.tar.gz", ".gz"},
      {"/x/b.tar.gz.old/", nullptr, "/x/b.tar.gz.old/", ""},
      {"b.tar.gz", nullptr, "b.tar.gz", ".gz"},
      {nullptr, "gz", "b.tar.gz", ".gz"},
      {"/x/tar.gz", nullptr, "/x/tar.gz", ".gz"},
  };
  // Steps run in order on one item. In every step Extension matches GetExtension of the current
  // full path, so a rename alone leaves it unchanged.
  for (const auto& step : steps) {
    if (step.set) item->SetFullPath(step.set);
    if (step.rename) item->Rename(step.rename);
    EXPECT_EQ(item->FullPath(), step.path) << (step.set ? step.set : step.rename);
    EXPECT_EQ(item->Extension(), step.extension) << (step.set ? step.set : step.rename);
    EXPECT_EQ(item->Extension(), CFTPItem::GetExtension(item->FullPath()));
  }
}

TEST(FTPItemPathTest, EntriesOfOneListingShareTheTextsTheyRepeat) {
  // Parsed with one context, equal permissions, owner and group columns come back as one shared
  // object, which SameAs checks, not just as equal strings.
  const ListingContext context(testing_support::TestLocale(), testing_support::TestNow(), 2024);
  ServerKind kind = ServerKind::Unix;
  auto a = ParseListingLine(kind, "/pub/", "-rw-r--r-- 1 bob users 1 Jan  1  2020 a", nullptr, context);
  auto b = ParseListingLine(kind, "/pub/", "-rw-r--r-- 1 bob users 2 Jan  1  2020 b", nullptr, context);
  auto c = ParseListingLine(kind, "/pub/", "-rwxr-xr-x 1 ann users 2 Jan  1  2020 c", nullptr, context);
  for (int column : {CFTPItem::kPermissions, CFTPItem::kOwner, CFTPItem::kGroup})
    EXPECT_TRUE(a->SortText(column).SameAs(b->SortText(column))) << column;
  EXPECT_TRUE(a->SortText(CFTPItem::kGroup).SameAs(c->SortText(CFTPItem::kGroup)));
  EXPECT_FALSE(a->SortText(CFTPItem::kOwner).SameAs(c->SortText(CFTPItem::kOwner)));
  EXPECT_EQ(c->Owner(), "ann");
  EXPECT_EQ(b->FullPath(), "/pub/b");
}

TEST(TextPoolTest, SharesEachSetOfPermissionsOwnerAndGroupOnce) {
  TextPool pool;
  const auto attributes = [&pool](const char* permissions, const char* owner, const char* group) {
    // Interns each text and then the triple itself, so equal triples share one attributes object
    // and any differing part gives another.
    return pool.Intern(EntryAttributes{pool.Intern(permissions), pool.Intern(owner), pool.Intern(group)});
  };
  const SharedAttributes first = attributes("-rw-r--r--", "bob", "users");
  EXPECT_TRUE(attributes("-rw-r--r--", "bob", "users").SameAs(first));
  for (const auto& other : {attributes("-rw-r--r--", "ann", "users"), attributes("-rwxr-xr-x", "bob", "users"),
                            attributes("-rw-r--r--", "bob", "staff"), attributes("", "bob", "users")})
    EXPECT_FALSE(other.SameAs(first));
  EXPECT_EQ(first.get()->owner.str(), "bob");
  // A triple of empty texts interns to the empty handle.
  EXPECT_TRUE(attributes("", "", "").empty());
}

TEST(TextPoolTest, SharesEqualTextsUpToItsBoundAndHandsOutTheRestUnshared) {
  TextPool pool;
  const SharedText first = pool.Intern("staff");
  EXPECT_TRUE(pool.Intern("staff").SameAs(first));
  // The empty text gives an empty handle that still reads as an empty string.
  EXPECT_TRUE(pool.Intern("").empty());
  EXPECT_EQ(pool.Intern("").str(), "");
  // With staff already pooled, this fills the pool to kMaxTexts distinct texts.
  for (size_t i = 1; i < TextPool::kMaxTexts; ++i) (void)pool.Intern("t" + std::to_string(i));
  const SharedText over = pool.Intern("one more");
  EXPECT_EQ(over.str(), "one more");
  // Past the bound, each new request gets its own unshared copy, while texts already pooled stay
  // shared.
  EXPECT_FALSE(pool.Intern("one more").SameAs(over));
  EXPECT_TRUE(pool.Intern("staff").SameAs(first));
  // A text outlives the pool and every other holder.
  SharedText kept;
  {
    TextPool scoped;
    // The handle keeps its text after the pool that made it is destroyed.
    kept = scoped.Intern(std::string(100, 'x'));
  }
  EXPECT_EQ(kept.str(), std::string(100, 'x'));
}

}  // namespace
}  // namespace tarn
