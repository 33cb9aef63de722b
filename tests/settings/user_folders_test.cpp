/*
 * Tests how DesktopDownloadFolder and DesktopFolder read the user's folders from user-dirs.dirs in
 * XDG_CONFIG_HOME. While each test runs, ScopedEnv points HOME and XDG_CONFIG_HOME at a scratch
 * home, and every result ends in a slash.
 */
#include "settings/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

TEST(UserFoldersTest, TheDownloadFolderComesFromTheUserDirsFile) {
  test::TempDir home;
  const fs::path config = home.path() / "config";
  fs::create_directories(config);
  fs::create_directories(home.path() / "Herunterladen");
  ScopedEnv homeEnv("HOME", home.path().string());
  ScopedEnv configEnv("XDG_CONFIG_HOME", config.string());
  const std::string homeSlash = home.path().string() + "/";
  struct Case {
    const char* file;  // the user-dirs file's text; nullptr: no file
    std::string expected;
  };
  // $HOME in a value is replaced by the HOME variable, and each entry that is rejected falls back
  // to HOME with a trailing slash.
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", homeSlash + "Herunterladen/"},
      {nullptr, homeSlash},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Missing\"\n", homeSlash},     // a folder that does not exist
      {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", homeSlash},     // not absolute
      {"XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\n", homeSlash},  // no closing quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // Removed before each case so that the nullptr case really has no file.
    fs::remove(config / "user-dirs.dirs");
    if (c.file) std::ofstream(config / "user-dirs.dirs") << c.file;
    EXPECT_EQ(DesktopDownloadFolder(), c.expected);
  }
}

TEST(UserFoldersTest, TheDesktopFolderComesFromTheUserDirsFile) {
  test::TempDir home;
  const fs::path config = home.path() / "config";
  fs::create_directories(config);
  ScopedEnv homeEnv("HOME", home.path().string());
  ScopedEnv configEnv("XDG_CONFIG_HOME", config.string());
  // Without a setting the usual folder, made when a shortcut is saved.
  EXPECT_EQ(DesktopFolder(), home.path().string() + "/Desktop/");
  std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // Unlike the download folder, the desktop folder is returned even though it does not exist.
  EXPECT_EQ(DesktopFolder(), home.path().string() + "/Schreibtisch/");
}

}  // namespace
}  // namespace tarn
