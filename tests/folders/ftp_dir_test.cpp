// Folder objects without a server: paths, look-up, refresh requests, the
// delete walk and the local-name checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "folders/FolderRegistry.h"
#include "model/LocalNames.h"
#include "tests/folders/FolderTestSupport.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::RecordingSession;
using test::RecordingTree;

// The constructor adds a trailing slash unless the path already ends in / or a backslash, turns an
// empty path into /, and makes DKA0: into DKA0:/; the folder name is the last component, or / for
// any root. Every new folder starts with stale 1 and not refreshing.
TEST(FTPDirTest, ConstructorNormalisesThePath) {
  struct Case {
    const char* given;
    const char* path;
    const char* folderName;
  };
  const Case cases[] = {
      {"/pub/gnu", "/pub/gnu/", "gnu"},
      {"/pub/gnu/", "/pub/gnu/", "gnu"},
      {"/", "/", "/"},
      {"\\", "\\", "/"},
      {"", "/", "/"},
      {"DKA0:/", "DKA0:/", "/"},
      {"DKA0:/pub", "DKA0:/pub/", "pub"},
      {"DKA0:", "DKA0:/", "/"},
      {"pub\\sub\\", "pub\\sub\\", "sub"},
      {"/pub/a:b", "/pub/a:b/", "a:b"},  // a ":" after a "/" is part of a name
  };
  RecordingSession session;
  for (const Case& c : cases) {
    CFTPDir folder(&session, c.given);
    EXPECT_EQ(folder.GetPath(), c.path) << c.given;
    EXPECT_EQ(folder.FolderName(), c.folderName) << c.given;
    EXPECT_EQ(folder.session, &session);
    EXPECT_EQ(folder.stale, 1);
    EXPECT_FALSE(folder.refreshing);
  }
}

// SetPath gives the given text plus a / when it lacks one, so DKA0:/USERS becomes DKA0:/USERS/
// named USERS, and / stays / named /.
TEST(FTPDirTest, SetPathAppendsASlashAndDerivesTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/bob", "bob"}, {"/home/bob/", "bob"}, {"/", "/"}, {"DKA0:/USERS", "USERS"}};
  for (const auto& [given, name] : cases) {
    CFTPDir folder(nullptr, "/");
    folder.SetPath(given);
    std::string expected = given;
    if (expected.back() != '/') expected += '/';
    EXPECT_EQ(folder.GetPath(), expected);
    EXPECT_EQ(folder.FolderName(), name);
  }
}

TEST(FolderRegistryTest, FindAppendsASlashAndMatchesExactly) {
  std::vector<std::pair<int, CFTPDir*>> told;
  // The callback given here hears each Add with hint 0, the added folder and
  // ViewSkip::ContentsList.
  CFolderRegistry registry([&](int hint, CFTPDir* folder, ViewSkip skip) {
    EXPECT_EQ(skip, ViewSkip::ContentsList);
    told.emplace_back(hint, folder);
  });
  CFTPDir* root = registry.Add(std::make_unique<CFTPDir>(nullptr, "/"));
  CFTPDir* gnu = registry.Add(std::make_unique<CFTPDir>(nullptr, "/pub/gnu"));
  EXPECT_EQ(told, (std::vector<std::pair<int, CFTPDir*>>{{0, root}, {0, gnu}}));

  // Find appends a missing slash before comparing, then needs an exact, case-sensitive match; /pub
  // is not found though /pub/gnu is held.
  EXPECT_EQ(registry.Find("/pub/gnu"), gnu);
  EXPECT_EQ(registry.Find("/pub/gnu/"), gnu);
  EXPECT_EQ(registry.Find("/"), root);
  EXPECT_EQ(registry.Find("/PUB/GNU/"), nullptr);
  EXPECT_EQ(registry.Find("/pub"), nullptr);
}

TEST(FolderRegistryTest, RemovingTheCurrentFolderMakesThePreviousOneCurrent) {
  std::vector<std::tuple<int, CFTPDir*, ViewSkip>> told;
  CFolderRegistry registry;
  CFTPDir* root = registry.Add(std::make_unique<CFTPDir>(nullptr, "/"));
  CFTPDir* pub = registry.Add(std::make_unique<CFTPDir>(nullptr, "/pub"));
  // The callback is set after both Adds, so the one call recorded comes from the Remove.
  registry.SetViewUpdate([&](int hint, CFTPDir* folder, ViewSkip skip) { told.emplace_back(hint, folder, skip); });
  // Setting pub current after root makes root the previous folder.
  registry.SetCurrent(root);
  registry.SetCurrent(pub);
  EXPECT_EQ(registry.Previous(), root);

  // Removing the current folder makes the previous one current, forgets the previous, and tells
  // the view with hint 0 and ViewSkip::FolderTree.
  EXPECT_TRUE(registry.Remove(pub));
  EXPECT_EQ(registry.Current(), root);
  EXPECT_EQ(registry.Previous(), nullptr);
  EXPECT_EQ(registry.Size(), 1u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], std::make_tuple(0, root, ViewSkip::FolderTree));
  EXPECT_FALSE(registry.Remove(pub));  // no longer held
}

TEST(FolderRegistryTest, RemovingThePreviousFolderForgetsIt) {
  CFolderRegistry registry;
  CFTPDir* root = registry.Add(std::make_unique<CFTPDir>(nullptr, "/"));
  CFTPDir* pub = registry.Add(std::make_unique<CFTPDir>(nullptr, "/pub"));
  registry.SetCurrent(root);
  registry.SetCurrent(pub);
  // Removing the previous folder leaves the current one as it was.
  EXPECT_TRUE(registry.Remove(root));
  EXPECT_EQ(registry.Current(), pub);
  EXPECT_EQ(registry.Previous(), nullptr);
}

TEST(FTPDirTest, RequestRefreshPostsOneListingWhileOneIsPending) {
  RecordingSession session;
  RecordingTree tree;
  CFTPDir folder(&session, "/pub");
  folder.stale = 0;
  ServerKind kind = ServerKind::Unix;
  folder.AddListingLine("-rw-r--r--   1 bob  users   5 Jan  1  2020 a.txt", kind);
  ASSERT_EQ(folder.entries.size(), 1u);
  // A tree and a node are attached so RequestRefresh has a tree to mark busy and clear;
  // RecordingTree records each call as text.
  folder.treeCtrl = &tree;
  int node = 0;
  folder.treeItem = &node;

  // The first request posts the folder to the session, empties its entries and sets refreshing and
  // stale; the second, made while refreshing is set, returns 1 again but posts nothing.
  EXPECT_EQ(folder.RequestRefresh(true), 1);
  EXPECT_EQ(folder.RequestRefresh(true), 1);
  EXPECT_EQ(session.posted, std::vector<CFTPDir*>{&folder});
  EXPECT_TRUE(folder.refreshing);
  EXPECT_EQ(folder.stale, 1);
  EXPECT_TRUE(folder.entries.empty());
  EXPECT_EQ(tree.calls, (std::vector<std::string>{"busy /pub/", "remove /pub/"}));

  // Once the listing is done (or dropped), the next request posts again.
  FolderListing dropped;
  dropped.outcome = FolderListing::Outcome::Dropped;
  folder.AdoptListing(std::move(dropped));
  EXPECT_EQ(folder.RequestRefresh(false), 1);
  EXPECT_EQ(session.posted.size(), 2u);
  EXPECT_EQ(tree.calls.size(), 3u);  // busy again, no removal
}

TEST(FTPDirTest, FindFileEntryFindsFilesOnly) {
  CFTPDir folder(nullptr, "/pub");
  ServerKind kind = ServerKind::Unix;
  folder.AddListingLine("drwxr-xr-x   2 bob  users   4096 Jan  1  2020 docs", kind);
  folder.AddListingLine("-rw-r--r--   1 bob  users   5 Jan  1  2020 a.txt", kind);
  folder.AddListingLine("-rw-r--r--   1 bob  users   5 Jan  1  2020 docs", kind);
  ASSERT_EQ(folder.entries.size(), 3u);
  EXPECT_EQ(folder.FindFileEntry("a.txt"), folder.entries[1].get());
  EXPECT_EQ(folder.FindFileEntry("docs"), nullptr);  // the first match is a folder
  // The look-up is case-sensitive: A.TXT finds nothing.
  EXPECT_EQ(folder.FindFileEntry("A.TXT"), nullptr);
  EXPECT_EQ(folder.FindFileEntry("b"), nullptr);
}

TEST(LocalNamesTest, OnlyPlainComponentsAreSafe) {
  using namespace std::string_literals;
  // Names are refused when empty, . or .., or holding a / or an embedded NUL; a backslash, a
  // leading dot or .. inside a name is allowed. LocalPathFor gives a path just for allowed names.
  const std::pair<std::string, bool> cases[] = {
      {"a.txt", true},   {"..a", true},    {"a..b", true},   {".hidden", true}, {"back\\slash", true},
      {"", false},       {".", false},     {"..", false},    {"a/b", false},    {"/etc", false},
      {"../x", false},   {"x/..", false},  {"nul\0x"s, false}, {"/", false},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(IsSafeLocalName(name), safe) << name;
    const auto path = LocalPathFor("/home/me/dl", name);
    EXPECT_EQ(path.has_value(), safe) << name;
    if (path) {
      EXPECT_EQ(*path, "/home/me/dl/" + name);
    }
  }
  // A base already ending in / gets no second one, and an empty base gives no path.
  EXPECT_EQ(LocalPathFor("/home/me/dl/", "a"), "/home/me/dl/a");
  EXPECT_EQ(LocalPathFor("", "a"), std::nullopt);
}

TEST(LocalNamesTest, PathsUnderAFolderStayInside) {
  // LocalPathUnder maps the part of remotePath below remoteFolder onto /dl, dropping a trailing
  // slash, so /pub/a/b/ gives /dl/b. It refuses .. components, empty components, paths outside the
  // folder, the folder itself, and a remoteFolder without its trailing slash.
  const struct {
    const char* remoteFolder;
    const char* remotePath;
    std::optional<std::string> local;
  } cases[] = {
      {"/pub/a/", "/pub/a/b/c.txt", "/dl/b/c.txt"},
      {"/pub/a/", "/pub/a/b/", "/dl/b"},
      {"/pub/a/", "/pub/a/c.txt", "/dl/c.txt"},
      {"/pub/a/", "/pub/a/../../etc/passwd", std::nullopt},
      {"/pub/a/", "/pub/a/b/../../x", std::nullopt},
      {"/pub/a/", "/pub/a/b//c", std::nullopt},
      {"/pub/a/", "/pub/b/c", std::nullopt},
      {"/pub/a/", "/pub/a/", std::nullopt},
      {"/pub/a", "/pub/a/c", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalPathUnder("/dl", c.remoteFolder, c.remotePath), c.local) << c.remotePath;
}

}  // namespace
}  // namespace tarn
