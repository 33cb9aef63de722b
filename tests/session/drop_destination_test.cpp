// What a drop target says about where a drag went: XDS addresses and Ark's
// folder paths turned into local folders (or refused), the check of the
// folder itself, the name offered to XDS targets, and the marker file the
// copy hook writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "session/DropDestination.h"
#include "session/DropMarker.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct UriCase {
  std::string written;
  std::string folder;  // empty: refused
};

TEST(DropDestinationTest, XdsAddressesBecomeTheFolderOfTheNamedFile) {
  const UriCase cases[] = {
      {"file:///tmp/xdsdest/a.txt", "/tmp/xdsdest/"},
      {"file://localhost/tmp/xdsdest/a.txt", "/tmp/xdsdest/"},
      {"file://LocalHost/tmp/a.txt", "/tmp/"},
      {"file://workbench/home/u/a.txt", "/home/u/"},  // this machine's own name
      {"FILE:///tmp/a.txt", "/tmp/"},
      {"file:/tmp/a.txt", "/tmp/"},
      {"file:///a.txt", "/"},
      // libfm writes the terminating NUL too.
      {"file:///tmp/xdsdest/a.txt\0"s, "/tmp/xdsdest/"},
      {"file:///tmp/a.txt\0\0"s, "/tmp/"},
      // Percent-encoded UTF-8 and spaces, as Thunar and PCManFM write them.
      {"file:///tmp/R%C3%A9sum%C3%A9%20dir/R%C3%A9sum%C3%A9%20100%25.txt", "/tmp/Résumé dir/"},
      {"file:///tmp/%e2%82%ac/x", "/tmp/€/"},
      {"file:///tmp//two//x", "/tmp/two/"},
      // Refused.
      {"", ""},
      {"\0"s, ""},
      {"file://otherhost/tmp/a.txt", ""},
      {"file://workbench.example.org/tmp/a.txt", ""},
      {"smb://server/share/a.txt", ""},
      {"ftp://127.0.0.1/pub/a.txt", ""},
      {"/tmp/a.txt", ""},  // a path is no address
      {"file:tmp/a.txt", ""},
      {"file://", ""},
      {"file://localhost", ""},
      {"file:///tmp/", ""},  // names no file
      {"file:///", ""},
      {"file:///tmp/%zz.txt", ""},
      {"file:///tmp/a%2", ""},
      {"file:///tmp/a%", ""},
      {"file:///tmp/a%00b/x", ""},  // a NUL inside the path
      {"file:///tmp/a\0b/x"s, ""},
      {"file:///tmp/../etc/x", ""},
      {"file:///tmp/%2E%2E/x", ""},
      {"file:///tmp/./x", ""},
      {"file:///tmp/a?b=1", ""},
      {"file:///tmp/a#frag", ""},
  };
  for (const UriCase& c : cases) {
    const DropFolder result = FolderFromXdsUri(c.written, "workbench");
    EXPECT_EQ(result.folder, c.folder) << "[" << c.written << "]";
    EXPECT_EQ(result.Taken(), !c.folder.empty()) << "[" << c.written << "]";
    if (!result.Taken()) {
      EXPECT_FALSE(result.refusal.empty());
    }
  }
}

TEST(DropDestinationTest, AForeignHostIsNamedInTheRefusal) {
  const DropFolder result = FolderFromXdsUri("file://fileserver/srv/a.txt", "workbench");
  EXPECT_FALSE(result.Taken());
  EXPECT_NE(result.refusal.find("fileserver"), std::string::npos) << result.refusal;
}

TEST(DropDestinationTest, AnAnswerLongerThanTheBoundIsRefusedUnread) {
  const std::string longPath = "file:///tmp/" + std::string(kMaxDropAnswer, 'a') + "/x";
  EXPECT_FALSE(FolderFromXdsUri(longPath, "h").Taken());
  EXPECT_FALSE(FolderFromArkPath("/" + std::string(kMaxDropAnswer, 'a'), "/home/u/Desktop", "h").Taken());
  // Within the bound, but longer than any local path.
  EXPECT_FALSE(FolderFromXdsUri("file:///" + std::string(8000, 'a') + "/x", "h").Taken());
}

TEST(DropDestinationTest, ArkPathsAreLocalFoldersOrTheDesktop) {
  const UriCase cases[] = {
      {"/home/u/Downloads", "/home/u/Downloads/"},
      {"/home/u/Downloads/", "/home/u/Downloads/"},
      {"/home/u/a b%20c", "/home/u/a b%20c/"},  // shown as it is, never decoded
      {"/", "/"},
      {"desktop:/", "/home/u/Desktop/"},
      {"desktop:", "/home/u/Desktop/"},
      {"desktop:/Projects", "/home/u/Desktop/Projects/"},
      {"file:///home/u/Music", "/home/u/Music/"},
      {"file:///home/u/My%20Music/", "/home/u/My Music/"},
      {"", ""},
      {"home/u", ""},
      {"trash:/", ""},
      {"smb://server/share", ""},
      {"file://otherhost/home/u", ""},
      {"/home/u/../../etc", ""},
      {"desktop:/../.ssh", ""},
      {"/home/u\0/x"s, ""},
  };
  for (const UriCase& c : cases) {
    const DropFolder result = FolderFromArkPath(c.written, "/home/u/Desktop", "workbench");
    EXPECT_EQ(result.folder, c.folder) << "[" << c.written << "]";
    EXPECT_EQ(result.Taken(), !c.folder.empty()) << "[" << c.written << "]";
  }
  EXPECT_FALSE(FolderFromArkPath("desktop:/", "", "workbench").Taken()) << "no desktop folder known";
}

TEST(DropDestinationTest, OnlyAnExistingWritableFolderTakesADrop) {
  test::TempDir dir;
  const std::string root = dir.path().string() + "/";
  fs::create_directory(root + "open");
  std::ofstream(root + "file.txt") << "x";
  fs::create_directory_symlink(root + "open", root + "link");
  // Root may write anywhere the file system lets it; /proc/sys lets no one.
  std::string readOnly = root + "locked/";
  fs::create_directory(readOnly);
  chmod(readOnly.c_str(), 0555);
  if (geteuid() == 0) readOnly = "/proc/sys/";

  EXPECT_EQ(CheckDropFolder(root + "open/"), "");
  EXPECT_EQ(CheckDropFolder(root + "link/"), "") << "a link to a folder is the user's folder";
  EXPECT_EQ(CheckDropFolder(root + "missing/"), "the folder does not exist");
  EXPECT_EQ(CheckDropFolder(root + "file.txt/"), "the folder does not exist");
  EXPECT_EQ(CheckDropFolder(root + "file.txt"), "it is not a folder");
  EXPECT_EQ(CheckDropFolder(readOnly), "the folder cannot be written");
  EXPECT_EQ(CheckDropFolder(""), "the folder does not exist");
  // The check never makes the folder.
  EXPECT_FALSE(fs::exists(root + "missing"));
  chmod((root + "locked").c_str(), 0755);
}

TEST(DropDestinationTest, TheXdsNameIsOneComponentTargetsAccept) {
  struct Case {
    std::string remote, offered;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Résumé 100%.txt", "Résumé 100%.txt"},
      {"a/b", "a_b"},
      {"/", "_"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"a\0b"s, "a_b"},
      {"caf\xe9.txt", "caf_.txt"},  // Latin-1, not UTF-8
      {std::string(300, 'n'), std::string(255, 'n')},
      // Cut at a whole character: 127 two-byte characters fit, the 128th not.
      {std::string(1, 'a') + [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "é";
         return s;
       }(),
       std::string(1, 'a') + [] {
         std::string s;
         for (int i = 0; i < 127; ++i) s += "é";
         return s;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(XdsFileName(c.remote), c.offered) << "[" << c.remote << "]";
}

TEST(DropMarkerTest, OnlyTheFinalTarndropComponentIsCut) {
  struct Case {
    std::string contents;
    std::string folder;  // empty: nothing
  };
  const Case cases[] = {
      {"/home/u/Downloads/tarndrop\r\n", "/home/u/Downloads/"},
      // A folder whose own path holds "tarndrop" keeps it.
      {"/home/u/tarndrop-old/tarndrop\r\n", "/home/u/tarndrop-old/"},
      {"/tarndrop/x/tarndrop\r\n", "/tarndrop/x/"},
      {"/tarndrop\r\n", "/"},
      {"/home/u/line\nbreak/tarndrop\r\n", "/home/u/line\nbreak/"},
      {"/home/u/tarndrop", ""},  // no line end: not written whole
      {"/home/u/tarndrop\n", ""},
      {"/home/u/tarndrop2\r\n", ""},
      {"/home/u/xtarndrop\r\n", ""},
      {"tarndrop\r\n", ""},
      {"relative/tarndrop\r\n", ""},
      {"/home/u\0/tarndrop\r\n"s, ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> folder = FolderFromMarker(c.contents);
    EXPECT_EQ(folder.value_or(""), c.folder) << "[" << c.contents << "]";
  }
}

TEST(DropMarkerTest, TheMarkerFileIsReadOnceAndNeverThroughALink) {
  test::TempDir dir;
  const std::string temp = dir.path().string() + "/";
  EXPECT_EQ(MarkerFolderIn(temp), temp + "tarndrop");
  EXPECT_EQ(MarkerFileIn(temp), temp + "tarndrop/tarndrop.dir");
  ASSERT_TRUE(PrepareMarkerFolder(temp));
  ASSERT_TRUE(PrepareMarkerFolder(temp)) << "an existing marker folder is fine";

  // A stale marker file goes when the next drag prepares.
  std::ofstream(MarkerFileIn(temp)) << "/old/tarndrop\r\n";
  ASSERT_TRUE(PrepareMarkerFolder(temp));
  EXPECT_FALSE(fs::exists(MarkerFileIn(temp)));
  EXPECT_FALSE(TakeMarkerFile(temp)) << "no marker file";

  std::ofstream(MarkerFileIn(temp)) << "/new/tarndrop\r\n";
  EXPECT_EQ(TakeMarkerFile(temp).value_or(""), "/new/tarndrop\r\n");
  EXPECT_FALSE(fs::exists(MarkerFileIn(temp))) << "read once, then deleted";

  // A link in the file's place is not followed, and goes.
  const std::string secret = temp + "secret";
  std::ofstream(secret) << "/etc/tarndrop\r\n";
  fs::create_symlink(secret, MarkerFileIn(temp));
  EXPECT_FALSE(TakeMarkerFile(temp));
  EXPECT_FALSE(fs::is_symlink(MarkerFileIn(temp)));
  EXPECT_TRUE(fs::exists(secret));

  // A file longer than any path is not read.
  std::ofstream(MarkerFileIn(temp)) << std::string(1 << 20, 'x');
  EXPECT_FALSE(TakeMarkerFile(temp));
  EXPECT_FALSE(fs::exists(MarkerFileIn(temp)));
}

TEST(DropMarkerTest, AMarkerFolderThatIsALinkOrAFileIsNotUsed) {
  test::TempDir dir;
  const std::string temp = dir.path().string() + "/";
  fs::create_directory(temp + "elsewhere");
  fs::create_directory_symlink(temp + "elsewhere", temp + "tarndrop");
  EXPECT_FALSE(PrepareMarkerFolder(temp));
  fs::remove(temp + "tarndrop");
  std::ofstream(temp + "tarndrop") << "x";
  EXPECT_FALSE(PrepareMarkerFolder(temp));
}

}  // namespace
}  // namespace tarn
