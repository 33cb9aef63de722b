// The desktop entries, the ftp association in mimeapps.list and the
// registry entries setup writes.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "setup/DesktopIntegration.h"
#include "setup/Registration.h"
#include "tests/setup/SetupTestSupport.h"

namespace tarn::test {
namespace {

using setup::WithDefaultApplications;

// desktop-file-validate's verdict, or nothing when it is not installed.
std::optional<bool> Validates(const std::string& path, std::string* output) {
  // An empty path from FindProgram means the tool is missing, and nullopt then lets each caller
  // skip instead of fail. Otherwise the verdict is RunProgram's result, with the tool's text put
  // in output.
  const std::string tool = setup::FindProgram("desktop-file-validate");
  if (tool.empty()) return std::nullopt;
  return setup::RunProgram(tool, {path}, 30000, output);
}

TEST(DesktopEntryTest, NamesTheProgramQuotedWithTheSchemesAndTheUninstallAction) {
  // The folder holds a space, a dollar sign and double quotes, and its trailing slash is joined
  // straight to the program name tarn.
  const std::string text = setup::ApplicationEntryText("/home/a b/$opt \"x\"/Tarnwick/", false);
  // The whole program path must be inside double quotes. Each $ and each double quote gets a
  // backslash, and that backslash is written twice, as the desktop entry format requires inside a
  // string value. The %u field passes a single URL.
  EXPECT_NE(text.find("\nExec=\"/home/a b/\\\\$opt \\\\\"x\\\\\"/Tarnwick/tarn\" %u\n"), std::string::npos) << text;
  // All four schemes are listed, each ending in a semicolon, the last one included.
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/ftp;x-scheme-handler/ftps;x-scheme-handler/ftpes;x-scheme-handler/sftp;\n"),
            std::string::npos);
  // The uninstall action runs the same quoted program with /uninstall in place of %u.
  EXPECT_NE(text.find("\nActions=Uninstall;\n\n[Desktop Action Uninstall]\nName=Uninstall Tarnwick\n"
                      "Exec=\"/home/a b/\\\\$opt \\\\\"x\\\\\"/Tarnwick/tarn\" /uninstall\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nIcon=tarnwick\n"), std::string::npos);
  // NoDisplay appears only when the second argument asks for a hidden entry.
  EXPECT_EQ(text.find("NoDisplay"), std::string::npos);
  EXPECT_NE(setup::ApplicationEntryText("/opt/Tarnwick/", true).find("\nNoDisplay=true\n"), std::string::npos);
  // A folder that is not valid UTF-8 gives an empty text rather than any entry.
  EXPECT_EQ(setup::ApplicationEntryText(std::string("/opt/\xff/"), false), "") << "not UTF-8";
}

// Both folders are tried, shown and hidden, so four entries are each written over the same file
// before validation. A missing validator skips the whole test at the first pass.
TEST(DesktopEntryTest, EntriesPassTheValidator) {
  TempDir dir;
  for (const char* folder : {"/opt/Tarnwick/", "/home/u/odd $name%/Tarn wick/"}) {
    for (bool hidden : {false, true}) {
      const std::string path = dir.path().string() + "/tarnwick.desktop";
      WriteAll(path, setup::ApplicationEntryText(folder, hidden));
      std::string output;
      const std::optional<bool> valid = Validates(path, &output);
      if (!valid) GTEST_SKIP() << "desktop-file-validate is not installed";
      EXPECT_TRUE(*valid) << folder << "\n" << output;
    }
  }
}

// WithDefaultApplications returns the new mimeapps.list text. The given types are written at the
// top of [Default Applications], earlier lines for exactly those types are dropped, and every
// other line and section is kept.
TEST(MimeappsTest, TheDefaultApplicationsSectionNamesTarnwickForEveryScheme) {
  const std::vector<std::string> types = {"x-scheme-handler/ftp", "x-scheme-handler/ftps"};
  const std::string ours = "x-scheme-handler/ftp=tarnwick.desktop;\nx-scheme-handler/ftps=tarnwick.desktop;\n";
  // In the third case the ftps line without its semicolon is still replaced, while the ftp line
  // under [Removed Associations] stays, because only [Default Applications] is rewritten. The
  // fourth case shows that types match as whole keys, so ftpx is not taken for ftp.
  struct Case {
    const char* why;
    std::string before;
    std::string after;
  } cases[] = {
      {"no file", "", "[Default Applications]\n" + ours},
      {"another section only", "[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours},
      {"old handlers are replaced, other types stay",
       "[Default Applications]\nx-scheme-handler/ftp=filezilla.desktop;\ntext/html=firefox.desktop;\n"
       "x-scheme-handler/ftps=other.desktop\n[Removed Associations]\nx-scheme-handler/ftp=gone.desktop;\n",
       "[Default Applications]\n" + ours +
           "text/html=firefox.desktop;\n[Removed Associations]\nx-scheme-handler/ftp=gone.desktop;\n"},
      {"a longer type of the same start stays",
       "[Default Applications]\nx-scheme-handler/ftpx=else.desktop;\n",
       "[Default Applications]\n" + ours + "x-scheme-handler/ftpx=else.desktop;\n"},
  };
  // Each result fed back in must come out unchanged, so a second run adds no duplicate lines.
  for (const Case& c : cases) {
    EXPECT_EQ(WithDefaultApplications(c.before, types, "tarnwick.desktop"), c.after) << c.why;
    EXPECT_EQ(WithDefaultApplications(c.after, types, "tarnwick.desktop"), c.after) << c.why << ": twice";
  }
}

// Applications and icons follow the data folder. It is /usr/local/share/ when the effective uid is
// 0 and the home's .local/share/ otherwise. The desktop folder and mimeapps.list stay in the
// scratch home either way.
TEST(DesktopPlacesTest, FollowTheXdgFoldersPerUserAndShareAsRoot) {
  ScratchDesktop desktop;
  const setup::DesktopPlaces places = setup::CurrentDesktopPlaces();
  const std::string data = geteuid() == 0 ? "/usr/local/share/" : desktop.Home() + ".local/share/";
  EXPECT_EQ(places.applications, data + "applications/");
  EXPECT_EQ(places.icons, data + "icons/hicolor/scalable/apps/");
  EXPECT_EQ(places.desktop, desktop.Home() + "Desktop/");
  EXPECT_EQ(places.mimeapps, desktop.Home() + ".config/mimeapps.list");
}

TEST(RegistrationTest, WritesTheCopyHookTheUninstallEntryAndOnRequestTheFtpProtocol) {
  // Each pass makes its own TempRegistry before registering, once without the association and once
  // with it.
  for (bool associate : {false, true}) {
    TempRegistry scratch;
    Registry& registry = Registry::Instance();
    ASSERT_TRUE(setup::Register(registry, "/opt/Tarnwick/", associate));
    // Reads a string value, or gives "(none)" when the value is missing or is not a string. A
    // failed lookup then shows up as a mismatch and no empty optional is dereferenced.
    auto sz = [&](RegRoot root, const RegPath& key, const char* name) {
      const auto value = registry.QueryValue(root, key, name);
      return value && value->AsSz() ? *value->AsSz() : std::string("(none)");
    };
    // The same CLSID names the extension's class key and is the value that both the copy hook
    // handler and the Approved list point at.
    const std::string clsid = "{eb9ebda0-b3e7-11cf-81c9-0000c0aa665f}";
    EXPECT_EQ(sz(RegRoot::ClassesRoot, {"CLSID", clsid}, ""), "Tarnwick Shell Extension");
    // The server path is the installation folder plus lib/tarnwick/libtarnext.so.
    EXPECT_EQ(sz(RegRoot::ClassesRoot, {"CLSID", clsid, "InProcServer32"}, ""),
              "/opt/Tarnwick/lib/tarnwick/libtarnext.so");
    EXPECT_EQ(sz(RegRoot::ClassesRoot, {"CLSID", clsid, "InProcServer32"}, "ThreadingModel"), "Apartment");
    EXPECT_EQ(sz(RegRoot::ClassesRoot, {"Directory", "shellex", "CopyHookHandlers", "Tarnwick"}, ""), clsid);
    const RegPath windows = {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"};
    // Both paths start from the CurrentVersion key, and each gets its own two further components.
    RegPath approved = windows, uninstall = windows;
    approved.insert(approved.end(), {"Shell Extensions", "Approved"});
    uninstall.insert(uninstall.end(), {"Uninstall", "Tarnwick"});
    EXPECT_EQ(sz(RegRoot::LocalMachine, approved, clsid.c_str()), "Tarnwick Shell Extension");
    EXPECT_EQ(sz(RegRoot::LocalMachine, uninstall, "DisplayName"), "Tarnwick");
    EXPECT_EQ(sz(RegRoot::LocalMachine, uninstall, "UninstallString"), "/opt/Tarnwick/tarn /uninstall");
    // The ftp key exists exactly when associate was asked for.
    EXPECT_EQ(registry.KeyExists(RegRoot::ClassesRoot, {"ftp"}), associate);
    if (associate) {
      EXPECT_EQ(sz(RegRoot::ClassesRoot, {"ftp"}, ""), "URL:File Transfer Protocol");
      // URL Protocol must be present with an empty string, which sz tells apart from "(none)".
      EXPECT_EQ(sz(RegRoot::ClassesRoot, {"ftp"}, "URL Protocol"), "");
      const auto flags = registry.QueryValue(RegRoot::ClassesRoot, {"ftp"}, "EditFlags");
      ASSERT_TRUE(flags && flags->AsBinary());
      // EditFlags is a binary value and is compared byte for byte.
      EXPECT_EQ(*flags->AsBinary(), (std::vector<uint8_t>{2, 0, 0, 0}));
      EXPECT_EQ(sz(RegRoot::ClassesRoot, {"ftp", "DefaultIcon"}, ""), "/opt/Tarnwick/tarn, 0");
      EXPECT_EQ(sz(RegRoot::ClassesRoot, {"ftp", "shell", "Open", "command"}, ""), "/opt/Tarnwick/tarn %1");
    }
  }
}

}  // namespace
}  // namespace tarn::test
