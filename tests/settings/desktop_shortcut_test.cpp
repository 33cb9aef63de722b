#include "settings/DesktopShortcut.h"

#include "settings/CommandLine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A desktop's own reader starts each shortcut: GLib's launcher runs a script
// that writes the arguments it was given, one per line.
TEST(DesktopShortcutTest, TheDesktopStartsTheProgramWithTheArgumentsAsTheyStand) {
  ASSERT_EQ(std::system("command -v gio >/dev/null"), 0) << "gio (libglib2.0-bin) is needed";
  test::TempDir dir;
  const fs::path out = dir.path() / "argv.txt";
  const fs::path program = dir.path() / "tarn $prog";
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out.string()
                         << ".part' && mv '" << out.string() << ".part' '" << out.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::string paths[] = {
      "/pub/gnu/",
      "/a b/\"quoted\" $HOME `id` 100% \\back\\",
      "/x;rm -rf ~ &|<>*?#()'",
      "DKA0:[USERS.SMITH]",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    fs::remove(out);
    const DesktopShortcut shortcut = FolderShortcut(program.string(), "My Site", "gnu", path);
    ASSERT_TRUE(SaveDesktopShortcut(dir.path().string(), shortcut));
    const fs::path file = dir.path() / "gnu on 'My Site'.desktop";
    ASSERT_EQ(std::system(("gio launch \"" + file.string() + "\" 2>/dev/null").c_str()), 0);
    for (int i = 0; i < 100 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadAll(out), "[//My Site!" + path + "]\n");
    // The program reads the argument it was given back to the same site and folder.
    std::string received = ReadAll(out);
    received = received.substr(1, received.size() - 3);
    const CommandLine line = ParseCommandLine(JoinArguments({received}), "me@example.org");
    EXPECT_EQ(line.kind, CommandLine::Kind::Shortcut);
    EXPECT_EQ(line.name, "My Site");
    EXPECT_EQ(line.path, path);
  }
}

TEST(DesktopShortcutTest, EntryFieldsAndFileNames) {
  const DesktopShortcut folder = FolderShortcut("/usr/bin/tarn", "Site", "pub", "/pub/");
  EXPECT_EQ(folder.description, "pub on 'Site'");
  EXPECT_EQ(folder.arguments, "//Site!/pub/");
  EXPECT_EQ(DesktopEntryText(ProfileShortcut("/usr/bin/tarn", "My \"Best\" 100% Site")),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=My \"Best\" 100% Site\nComment=My \"Best\" 100% Site\n"
            "Exec=\"/usr/bin/tarn\" \"//My \\\\\"Best\\\\\" 100%% Site\"\nIcon=network-server\nTerminal=false\n");
  EXPECT_EQ(DesktopEntryText(folder),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=pub on 'Site'\nComment=pub on 'Site'\n"
            "Exec=\"/usr/bin/tarn\" \"//Site!/pub/\"\nIcon=folder-remote\nTerminal=false\n");
  // A line break in a name stays inside its value and cannot add a key.
  const std::string text = DesktopEntryText(FolderShortcut("/t", "S", "a\nExec=evil", "/a\nExec=evil"));
  EXPECT_EQ(text.find("\nExec=evil"), std::string::npos) << text;

  struct Case {
    std::string description, file;
  };
  const Case cases[] = {
      {"pub on 'Site'", "pub on 'Site'.desktop"},
      {"../../etc on 'x/y'", "_._.._etc on 'x_y'.desktop"},
      {".hidden", "_hidden.desktop"},
      {std::string(300, 'a'), std::string(240, 'a') + ".desktop"},
      {std::string(239, 'a') + "\xC3\xA9", std::string(239, 'a') + ".desktop"},  // not cut inside a character
  };
  for (const Case& c : cases) EXPECT_EQ(ShortcutFileName(c.description), c.file) << c.description;
}

TEST(DesktopShortcutTest, UnwritableFieldsAndFoldersFail) {
  test::TempDir dir;
  const DesktopShortcut withNul = FolderShortcut("/t", "S", "a", std::string("/a\0b", 4));
  const DesktopShortcut notUtf8 = FolderShortcut("/t", "S", "caf\xE9", "/caf\xE9");
  const DesktopShortcut noProgram = FolderShortcut("", "S", "a", "/a");
  for (const DesktopShortcut& bad : {withNul, notUtf8, noProgram}) {
    EXPECT_EQ(DesktopEntryText(bad), "");
    EXPECT_FALSE(SaveDesktopShortcut(dir.path().string(), bad));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A folder under a file cannot be made.
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(SaveDesktopShortcut((dir.path() / "file" / "Desktop").string(), FolderShortcut("/t", "S", "a", "/a")));
}

TEST(DesktopShortcutTest, SavingMakesTheFolderAndReplacesALinkWithoutFollowingIt) {
  test::TempDir dir;
  const fs::path desktop = dir.path() / "Desktop";
  const fs::path outside = dir.path() / "outside.txt";
  std::ofstream(outside) << "keep";
  const DesktopShortcut shortcut = FolderShortcut("/usr/bin/tarn", "S", "pub", "/pub/");
  ASSERT_TRUE(SaveDesktopShortcut(desktop.string(), shortcut));
  const fs::path file = desktop / "pub on 'S'.desktop";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  fs::remove(file);
  fs::create_symlink(outside, file);
  ASSERT_TRUE(SaveDesktopShortcut(desktop.string(), shortcut));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(ReadAll(outside), "keep");
  EXPECT_EQ(ReadAll(file), DesktopEntryText(shortcut));
  EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 1) << "no temporary left";
}

}  // namespace
}  // namespace tarn
