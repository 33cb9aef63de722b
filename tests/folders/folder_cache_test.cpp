// Cache files: the exact archive form, round trips, damaged and forged
// files, atomic replacement and the file's place and name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "model/Archive.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "folders/FolderCache.h"
#include "folders/FolderRegistry.h"
#include "tests/folders/FolderTestSupport.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

using Bytes = std::vector<uint8_t>;
using test::RecordingSession;

// Each value is cut to its low byte, so multi-byte fields are written one little-endian byte at a
// time and 0xFF stands for 255.
void Append(Bytes& b, std::initializer_list<int> values) {
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
}
// Copies the characters only; callers write the length byte before the text themselves.
void Append(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

// The record of a file entry "a" of 5 bytes in "/": no link, size 5, image
// -1 (not looked up), a valid date, then the seven texts.
Bytes EntryRecordOfA() {
  // Four 4-byte integers and an 8-byte date come first (24 bytes), then seven texts, each a
  // one-byte length followed by its characters; an empty text is a single 0.
  Bytes b;
  Append(b, {0, 0, 0, 0});              // isLink
  Append(b, {5, 0, 0, 0});              // size
  Append(b, {0xFF, 0xFF, 0xFF, 0xFF});  // image index
  Append(b, {0, 0, 0, 0});              // date status: valid
  Append(b, {0, 0, 0, 0, 0, 0x60, 0xE1, 0x40});  // date value 35584.0
  Append(b, {0});                       // description
  Append(b, {0});                       // group
  Append(b, {1});
  Append(b, "a");                       // name
  Append(b, {0});                       // owner
  Append(b, {2});
  Append(b, "/a");                      // full path
  Append(b, {0});                       // permissions
  Append(b, {4});
  Append(b, "File");                    // type text
  return b;
}

// The example file: a site whose only known folder is "/" holding "a".
Bytes ExampleFile() {
  // The layout is a 2-byte folder count of 1; a new-class tag 0xFFFF with schema 0 and the
  // 7-character class name; the 2-byte entry count of 1; the entry's own new-class tag and name;
  // the entry record; then three one-character texts around a 4-byte zero. The damage cases treat
  // the "/" seven bytes from the end as the folder path and the last "/" as the current folder's
  // path.
  Bytes b;
  Append(b, {0x01, 0x00});
  Append(b, {0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00});
  Append(b, "CFTPDir");
  Append(b, {0x01, 0x00});
  Append(b, {0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00});
  Append(b, "CFTPItem");
  const Bytes entry = EntryRecordOfA();
  b.insert(b.end(), entry.begin(), entry.end());
  Append(b, {0x01});
  Append(b, "/");
  Append(b, {0x01});
  Append(b, "/");
  Append(b, {0x00, 0x00, 0x00, 0x00});
  Append(b, {0x01});
  Append(b, "/");
  return b;
}

// Gives null if the hand-written record does not read back, so the byte-exact test can start from
// exactly the fields the example file holds.
std::unique_ptr<CFTPItem> ItemFromRecord(const Bytes& record) {
  auto item = std::make_unique<CFTPItem>();
  ArchiveReader in(record);
  if (!item->Serialize(in)) return nullptr;
  return item;
}

// The folder has no session, and each line is parsed as a Unix listing. The stale flag is stored
// as the int 0 or 1.
std::unique_ptr<CFTPDir> Folder(const char* path, bool stale, std::initializer_list<const char*> lines) {
  auto folder = std::make_unique<CFTPDir>(nullptr, path);
  ServerKind kind = ServerKind::Unix;
  for (const char* line : lines) folder->AddListingLine(line, kind);
  folder->stale = stale ? 1 : 0;
  return folder;
}

// Three folders: the root and /pub/ fresh with entries, /pub/gnu/ stale and
// empty; /pub/ current.
void FillThreeFolders(CFolderRegistry& registry) {
  // The order of addition is the order the round trip compares by index: root, /pub, /pub/gnu.
  registry.Add(Folder("/", false,
                      {"drwxr-xr-x   2 bob  users   4096 Jan  1  2020 pub",
                       "-rw-r--r--   1 bob  users    123 Feb  3  2021 README",
                       "lrwxrwxrwx   1 bob  users      6 Feb  3  2021 readme -> README"}));
  CFTPDir* pub = registry.Add(Folder("/pub", false,
                                     {"drwxr-xr-x   2 bob  users   4096 Jan  1  2020 gnu",
                                      "-rw-r-----   1 ann  staff 5000000 Mar 14 12:30 big.tar.gz"}));
  registry.Add(Folder("/pub/gnu", true, {}));
  // The root is made current before /pub so the written registry also has a previous folder; after
  // reading, Previous() is null, which shows the previous folder is not stored.
  registry.SetCurrent(registry.Folders()[0].get());
  registry.SetCurrent(pub);
}

TEST(FolderCacheTest, TheExampleComesOutByteForByte) {
  auto root = std::make_unique<CFTPDir>(nullptr, "/");
  auto entry = ItemFromRecord(EntryRecordOfA());
  ASSERT_TRUE(entry);
  root->entries.push_back(std::move(entry));
  root->stale = 0;
  CFolderRegistry registry;
  CFTPDir* r = registry.Add(std::move(root));
  registry.SetCurrent(r);
  // The file must match the hand-written bytes exactly, so any change to field order, widths or
  // tags breaks this test.
  EXPECT_EQ(WriteFolderCache(registry), ExampleFile());
}

TEST(FolderCacheTest, LaterFoldersAndEntriesUseTheirClassIndexes) {
  CFolderRegistry registry;
  FillThreeFolders(registry);
  const Bytes bytes = WriteFolderCache(registry);
  // The second folder opens with 0x8001, the entries after the first with
  // 0x8003; no other tag kinds appear.
  const Bytes classDir = {0xFF, 0xFF, 0, 0, 7, 0};
  // The folder's class record starts right after the 2-byte folder count.
  EXPECT_TRUE(std::equal(classDir.begin(), classDir.end(), bytes.begin() + 2));
  EXPECT_EQ(bytes[8 + 7], 3);  // three entries in the root
  EXPECT_EQ(bytes[8 + 7 + 2], 0xFF);  // the first entry's class record
  const Bytes item = {0x03, 0x80};
  // Tags are little-endian, so 0x8003 appears as 03 80; 0x8001 below is found the same way.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), item.begin(), item.end()), bytes.end());
  const Bytes folder = {0x01, 0x80};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), folder.begin(), folder.end()), bytes.end());
}

TEST(FolderCacheTest, ThreeFoldersRoundTrip) {
  CFolderRegistry written;
  FillThreeFolders(written);
  const Bytes bytes = WriteFolderCache(written);

  // The session passed to the reader is attached to every folder read.
  RecordingSession session;
  auto contents = ReadFolderCache(bytes, &session);
  ASSERT_TRUE(contents);
  CFolderRegistry read;
  // Adopt moves the read folders and the current folder into a fresh registry.
  read.Adopt(std::move(*contents));

  ASSERT_EQ(read.Size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const CFTPDir& a = *written.Folders()[i];
    const CFTPDir& b = *read.Folders()[i];
    EXPECT_EQ(b.GetPath(), a.GetPath());
    EXPECT_EQ(b.FolderName(), a.FolderName());
    EXPECT_EQ(b.stale, a.stale);
    EXPECT_EQ(b.session, &session);
    // Refreshing state and tree items are not stored; every folder read starts idle and without a
    // tree item.
    EXPECT_FALSE(b.refreshing);
    EXPECT_EQ(b.treeItem, nullptr);
    ASSERT_EQ(b.entries.size(), a.entries.size());
    for (size_t j = 0; j < a.entries.size(); ++j) {
      const CFTPItem& x = *a.entries[j];
      const CFTPItem& y = *b.entries[j];
      EXPECT_EQ(y.RowTexts(), x.RowTexts());
      EXPECT_EQ(y.FullPath(), x.FullPath());
      EXPECT_EQ(y.IsFolder(), x.IsFolder());
      EXPECT_EQ(y.IsLink(), x.IsLink());
      EXPECT_EQ(y.Size(), x.Size());
      // Link targets are not stored, so the "readme" link reads back with an empty target while
      // still being a link.
      EXPECT_EQ(y.LinkTarget(), "");
      EXPECT_EQ(y.Parent(), &b);
    }
  }
  // Reading does not reset staleness: the stale source folder stays 1, and the loop above checks
  // that the copy matches.
  EXPECT_EQ(written.Folders()[2]->stale, 1);
  ASSERT_NE(read.Current(), nullptr);
  EXPECT_EQ(read.Current()->GetPath(), "/pub/");
  EXPECT_EQ(read.Previous(), nullptr);
  // What was read writes the same file again.
  EXPECT_EQ(WriteFolderCache(read), bytes);
}

// A server's listing may hold names the reader refuses ("a/b") and names
// with a line break: the first stay out of the file, the second round-trip
// (the control connection refuses to send them), and the cache survives.
TEST(FolderCacheTest, HostileNamesNeverCostTheCache) {
  CFolderRegistry written;
  CFTPDir* root = written.Add(Folder("/", false, {"-rw-r--r--   1 bob  users      5 Jan  1  2020 ok.txt"}));
  const char* names[] = {"a/b", "lf\nDELE victim"};
  for (const char* name : names) {
    // Copying the valid first entry keeps every other field well formed, so only the name and the
    // full path change.
    auto entry = std::make_unique<CFTPItem>(*root->entries[0]);
    entry->Rename(name);
    entry->SetFullPath(std::string("/") + name);
    root->entries.push_back(std::move(entry));
  }
  written.SetCurrent(root);
  RecordingSession session;
  auto contents = ReadFolderCache(WriteFolderCache(written), &session);
  ASSERT_TRUE(contents);
  ASSERT_EQ(contents->folders.size(), 1u);
  std::vector<std::string> kept;
  for (const auto& e : contents->folders[0]->entries) kept.push_back(e->Name());
  EXPECT_EQ(kept, (std::vector<std::string>{"ok.txt", "lf\nDELE victim"}));
}

TEST(FolderCacheTest, DamagedAndForgedFilesFailToLoad) {
  const Bytes good = ExampleFile();
  ASSERT_TRUE(ReadFolderCache(good, nullptr));
  // 2 bytes of folder count, 6 of class tag, 7 of "CFTPDir" and 2 of entry count put the entry's
  // class record at 17.
  const size_t itemClass = 2 + 6 + 7 + 2;        // the entry's class record
  // Its 6-byte tag and the 8 characters of "CFTPItem" put the entry body at 31.
  const size_t entryBody = itemClass + 6 + 8;    // the entry's record
  // The 24 bytes of numbers, then one length byte for each of the empty description and group
  // texts, put the name's length byte at 57.
  const size_t nameText = entryBody + 24 + 2;    // the entry's name text
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // "reference to nothing" swaps the 14-byte class record for tag 0x0050, an index never assigned.
  // "reference to the folder" swaps it for 0x0002, the index the folder object itself holds. The
  // "absurd" cases follow an 0xFF or 0xFFFF count or length with a longer one that must be
  // rejected before anything is allocated.
  const Case cases[] = {
      {"folder schema 1", [](Bytes& b) { b[4] = 1; }},
      {"entry schema 1", [&](Bytes& b) { b[itemClass + 2] = 1; }},
      {"unknown folder class", [](Bytes& b) { b[8 + 6] = 'X'; }},
      {"unknown entry class", [&](Bytes& b) { b[itemClass + 6 + 7] = 'X'; }},
      {"entry as a folder's class", [&](Bytes& b) { b[itemClass + 6 + 7] = 'r'; b.erase(b.begin() + itemClass + 6 + 7); b[itemClass + 4] = 7; std::copy_n("CFTPDir", 7, b.begin() + itemClass + 6); }},
      {"reference to nothing", [&](Bytes& b) { b.erase(b.begin() + itemClass, b.begin() + itemClass + 14); b.insert(b.begin() + itemClass, {0x50, 0x00}); }},
      {"reference to the folder", [&](Bytes& b) { b.erase(b.begin() + itemClass, entryBody + b.begin() + 0); b.insert(b.begin() + itemClass, {0x02, 0x00}); }},
      {"null folder", [](Bytes& b) { b.resize(2); Append(b, {0, 0, 0}); }},
      {"folder tag of an unknown class index", [](Bytes& b) { b[2] = 0x05; b[3] = 0x80; }},
      {"absurd folder count", [](Bytes& b) { b[0] = 0xFF; b[1] = 0xFF; b.insert(b.begin() + 2, {0xFF, 0xFF, 0xFF, 0x7F}); }},
      {"absurd entry count", [](Bytes& b) { b[8 + 7] = 0xFF; b[8 + 7 + 1] = 0xFF; b.insert(b.begin() + 17, {0xFF, 0xFF, 0xFF, 0xFF}); }},
      {"absurd text length", [&](Bytes& b) { b[nameText] = 0xFF; b.insert(b.begin() + nameText + 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}); }},
      {"wide text marker", [&](Bytes& b) { b[nameText] = 0xFF; b.insert(b.begin() + nameText + 1, {0xFE, 0xFF}); }},
      {"entry named ..", [&](Bytes& b) { b[nameText] = 2; b[nameText + 1] = '.'; b.insert(b.begin() + nameText + 1, '.'); }},
      {"entry named a/b", [&](Bytes& b) { b[nameText] = 3; b.insert(b.begin() + nameText + 2, {'/', 'b'}); }},
      {"NUL in an entry name", [&](Bytes& b) { b[nameText + 1] = 0; }},
      {"folder path without its slash", [](Bytes& b) { b[b.size() - 7] = 'x'; }},
      {"NUL in the current path", [](Bytes& b) { b.back() = 0; }},
      {"trailing byte", [](Bytes& b) { b.push_back(0); }},
      {"empty file", [](Bytes& b) { b.clear(); }},
  };
  // Each case damages its own copy of the good file, so the cases never add up.
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(ReadFolderCache(bytes, nullptr)) << c.what;
  }
}

TEST(FolderCacheTest, EveryTruncationFails) {
  CFolderRegistry registry;
  FillThreeFolders(registry);
  const Bytes bytes = WriteFolderCache(registry);
  ASSERT_TRUE(ReadFolderCache(bytes, nullptr));
  // Every proper prefix must fail, from the empty file up to one byte short, so no partial file
  // loads as a shorter valid cache.
  for (size_t length = 0; length < bytes.size(); ++length)
    EXPECT_FALSE(ReadFolderCache(std::span(bytes.data(), length), nullptr)) << length;
}

TEST(FolderCacheTest, RandomCorruptionFailsOrReadsConsistently) {
  CFolderRegistry registry;
  FillThreeFolders(registry);
  const Bytes good = WriteFolderCache(registry);
  // A fixed seed makes every run corrupt the same bytes, so a failure can be reproduced.
  std::mt19937 random(20240611);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = good;
    // random() % 4 is 0 to 3, so each round overwrites 1 to 4 bytes, each at a random position
    // with a random value.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    auto contents = ReadFolderCache(bytes, nullptr);
    if (!contents) continue;
    ++accepted;
    // Whatever is accepted is a well-formed cache: written out and read
    // again, it is a fixed point.
    const Bytes once = WriteFolderCache(contents->folders, nullptr);
    auto again = ReadFolderCache(once, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(WriteFolderCache(again->folders, nullptr), once);
  }
  // Some corruptions must be rejected; if every round were accepted, the reader would not be
  // checking anything.
  EXPECT_LT(accepted, 3000);
}

TEST(FolderCacheTest, FileNamesAreOneSafeNamePerProfile) {
  // The cases show the encoding: '/', '%', '\\' and tab become %XX with upper-case hex, and a
  // leading '.' becomes %2E. Other bytes, including non-ASCII ones, stay as they are, and ".dat"
  // is appended. Encoding '%' keeps "a/b" and "a%2Fb" apart, and the empty profile gives ".dat".
  const std::pair<const char*, const char*> cases[] = {
      {"My site", "My site.dat"},
      {"a/b", "a%2Fb.dat"},
      {"a%2Fb", "a%252Fb.dat"},
      {"..", "%2E..dat"},
      {".", "%2E.dat"},
      {"../../etc/x", "%2E.%2F..%2Fetc%2Fx.dat"},
      {".hidden", "%2Ehidden.dat"},
      {"back\\slash", "back%5Cslash.dat"},
      {"tab\there", "tab%09here.dat"},
      {"", ".dat"},
      {"caf\xc3\xa9", "caf\xc3\xa9.dat"},
  };
  std::vector<std::string> seen;
  for (const auto& [profile, file] : cases) {
    const std::string name = CacheFileName(profile);
    EXPECT_EQ(name, file) << profile;
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    // No two profiles may share a cache file.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), name), seen.end()) << profile;
    seen.push_back(name);
  }
}

// Restores the variable's earlier value when it goes out of scope, or unsets it if there was none.
// A null value unsets the variable. The name is kept as a pointer, so it must outlive the object;
// callers pass literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }
 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FolderCacheTest, TheCacheFolderIsPerUserAndPrivate) {
  test::TempDir temp;
  const std::string base = temp.path().string();
  {
    ScopedEnv xdg("XDG_CACHE_HOME", (base + "/xdg").c_str());
    // An absolute XDG_CACHE_HOME is used as the base, with the program's folder and a trailing
    // slash added.
    EXPECT_EQ(CacheFolder(), base + "/xdg/tarnwick/");
    CFolderRegistry registry;
    FillThreeFolders(registry);
    ASSERT_TRUE(SaveFolderCache(registry, "site/one"));
    struct stat st;
    ASSERT_EQ(stat((base + "/xdg/tarnwick").c_str(), &st), 0);
    // Saving creates the cache folder readable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(base + "/xdg/tarnwick/site%2Fone.dat"));

    CFolderRegistry loaded;
    RecordingSession session;
    ASSERT_TRUE(LoadFolderCache(loaded, "site/one", &session));
    EXPECT_EQ(loaded.Size(), 3u);
    EXPECT_EQ(loaded.Current()->GetPath(), "/pub/");
    // "site" has no cache file, so the load fails.
    EXPECT_FALSE(LoadFolderCache(loaded, "site", &session));
    EXPECT_EQ(loaded.Size(), 3u);  // a failed load leaves the folders alone

    EXPECT_TRUE(DeleteFolderCache("site/one"));
    EXPECT_FALSE(std::filesystem::exists(base + "/xdg/tarnwick/site%2Fone.dat"));
    EXPECT_TRUE(DeleteFolderCache("site/one"));  // nothing left is success
  }
  {
    // With a relative XDG_CACHE_HOME, the folder falls back to HOME plus "/.cache".
    ScopedEnv xdg("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
    ScopedEnv home("HOME", base.c_str());
    EXPECT_EQ(CacheFolder(), base + "/.cache/tarnwick/");
  }
}

TEST(FolderCacheTest, AFailedWriteLeavesThePreviousFileIntact) {
  test::TempDir temp;
  const std::string path = (temp.path() / "site.dat").string();
  CFolderRegistry registry;
  FillThreeFolders(registry);
  const Bytes old = WriteFolderCache(registry);
  ASSERT_TRUE(WriteFileAtomically(path, old));
  ASSERT_EQ(ReadCacheFileBytes(path), old);

  // The disk fills up half way through the new file.
  static size_t budget;
  budget = 40;
  // Writes at most the remaining budget, then fails with ENOSPC. With 40 bytes the new file stops
  // part way, and the write must fail without touching site.dat.
  auto failing = [](int fd, const void* buffer, size_t length) -> ssize_t {
    if (budget == 0) {
      errno = ENOSPC;
      return -1;
    }
    const size_t n = std::min(length, budget);
    budget -= n;
    return ::write(fd, buffer, n);
  };
  const Bytes replacement = ExampleFile();
  EXPECT_FALSE(WriteFileAtomically(path, replacement, failing));
  EXPECT_EQ(ReadCacheFileBytes(path), old);
  // Only site.dat is left, so the temporary file was removed after the failed write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);  // no temporary left

  // A folder that is gone cannot be written into; nothing is made elsewhere.
  EXPECT_FALSE(WriteFileAtomically((temp.path() / "missing" / "site.dat").string(), replacement));

  EXPECT_TRUE(WriteFileAtomically(path, replacement));
  EXPECT_EQ(ReadCacheFileBytes(path), replacement);
  // A cap of 10 bytes is smaller than the file, so the read gives nothing instead of a truncated
  // copy.
  EXPECT_FALSE(ReadCacheFileBytes(path, 10));  // beyond the cap: not read
}

}  // namespace
}  // namespace tarn
