#include "settings/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "settings/DesktopShortcut.h"
#include "settings/Settings.h"
#include "platform/Registry.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using Kind = CommandLine::Kind;

CommandLine Make(Kind kind, std::string login, std::string password, std::string host,
                 std::string path, std::string name = {}) {
  CommandLine c;
  c.kind = kind;
  c.login = std::move(login);
  c.password = std::move(password);
  c.host = std::move(host);
  c.path = std::move(path);
  c.name = std::move(name);
  return c;
}

CommandLine Shortcut(std::string name, std::string path) {
  return Make(Kind::Shortcut, "", "", "", std::move(path), std::move(name));
}

// An address as parsed with `mail` as the default password: a login or
// password the address does not name is nullopt here.
CommandLine Address(Kind kind, std::optional<std::string> login, std::optional<std::string> password,
                    std::string host, std::string path, const std::string& mail) {
  CommandLine c = Make(kind, login.value_or("anonymous"), password.value_or(mail), std::move(host), std::move(path));
  c.loginGiven = login.has_value();
  c.passwordGiven = password.has_value();
  return c;
}

TEST(CommandLineTest, FormsTable) {
  const std::string mail = "me@home.example";
  struct Case {
    const char* text;
    CommandLine expected;
  } cases[] = {
      {"", {}},
      {"hello", {}},
      {"/UNINSTALL", Make(Kind::Uninstall, "", "", "", "")},
      {"/uninstall", Make(Kind::Uninstall, "", "", "", "")},
      {"/UnInstall now", {}},
      // The Linux spelling of the same: exactly so, and alone.
      {"--uninstall", Make(Kind::Uninstall, "", "", "", "")},
      {"--UNINSTALL", {}},
      {"--uninstall ftp://host.example", {}},
      {"ftp://host.example", Address(Kind::Address, {}, {}, "host.example", "", mail)},
      {"ftp://host.example/", Address(Kind::Address, {}, {}, "host.example", "/", mail)},
      {"ftp://joe:secret@host.example/pub/file.txt",
       Address(Kind::Address, "joe", "secret", "host.example", "/pub/file.txt", mail)},
      // A password holding "@" is split at the last "@".
      {"ftp://joe:p@ss@host.example/pub/", Address(Kind::Address, "joe", "p@ss", "host.example", "/pub/", mail)},
      {"ftp://joe@host.example", Address(Kind::Address, "joe", {}, "host.example", "", mail)},
      // A "@" in the path moves the split into the path.
      {"ftp://host.example/a@b/c", Address(Kind::Address, "host.example/a", {}, "b", "/c", mail)},
      // Capitals: scheme and host know no letter case; user, password and
      // path keep theirs.
      {"FTP://Joe:PW@Host.EXAMPLE/Pub/MiXed/", Address(Kind::Address, "Joe", "PW", "host.example", "/Pub/MiXed/", mail)},
      {"ftp://", Address(Kind::InvalidAddress, {}, {}, "", "", mail)},
      {"ftp://joe:pw@/pub", Address(Kind::InvalidAddress, "joe", "pw", "", "/pub", mail)},
      {"//My Site", Shortcut("My Site", "")},
      {"//My Site!/pub/win/", Shortcut("My Site", "/pub/win/")},
      // A name holding "!" splits at the last "!".
      {"//Bang!Name!/x", Shortcut("Bang!Name", "/x")},
      // A "!" as the first character belongs to the name.
      {"//!odd", Shortcut("!odd", "")},
      // The two options of every Linux program: exactly so, and alone.
      {"--help", Make(Kind::Help, "", "", "", "")},
      {"--version", Make(Kind::Version, "", "", "", "")},
      {"--HELP", {}},
      {"--help ftp://host.example", {}},
      {"-version", {}},
      {"ftp://host.example/--help", Address(Kind::Address, {}, {}, "host.example", "/--help", mail)},
      {"//--version", Shortcut("--version", "")},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCommandLine(c.text, mail), c.expected) << c.text;
}

TEST(CommandLineTest, TheUsageNamesEveryForm) {
  const std::string usage = UsageText();
  EXPECT_EQ(usage.rfind("Usage: tarn ", 0), 0u) << usage;
  for (const char* form : {"ftp://", "ftps://", "ftpes://", "sftp://", "//PROFILE[!FOLDER]", "/UNINSTALL", "--uninstall", "--help", "--version"})
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLineTest, JoinsArgumentsWithBlanks) {
  EXPECT_EQ(JoinArguments({}), "");
  EXPECT_EQ(JoinArguments({"//My", "Site!/pub"}), "//My Site!/pub");
}

TEST(CommandLineTest, InitialPathAndFileToFetch) {
  struct Case {
    const char* path;
    const char* initial;
    const char* file;
  } cases[] = {
      {"", "", ""},
      {"/", "", ""},
      {"/pub/", "/pub", ""},
      {"/pub/win/readme.txt", "/pub/win", "readme.txt"},
      {"/readme.txt", "", "readme.txt"},
  };
  for (const Case& c : cases) {
    CProfile p("x");
    p.initialPath = c.path;
    SplitFileToFetch(p);
    EXPECT_EQ(p.initialPath, c.initial) << c.path;
    EXPECT_EQ(p.fileToFetch, c.file) << c.path;
  }
}

class CommandLineProfileTest : public ::testing::Test {
 protected:
  test::TempRegistry registry;
};

TEST_F(CommandLineProfileTest, AddressOfUnknownHostUsesItsOwnLogon) {
  CProfile p = ProfileForCommandLine(ParseCommandLine("ftp://joe:pw@ftp.example.org/pub/a.txt", "x@y"));
  EXPECT_EQ(p.host, "ftp.example.org");
  EXPECT_EQ(p.login, "joe");
  EXPECT_EQ(p.password, "pw");
  EXPECT_EQ(p.anonymous, 1);
  EXPECT_EQ(p.initialPath, "/pub");
  EXPECT_EQ(p.fileToFetch, "a.txt");
  EXPECT_EQ(p.features, 1) << "an address, not a stored site, asks the server what it offers";
}

// A saved site's log-on goes only to its own host, port and user: an
// address with another port or another user logs on with what it names, a
// user or password in the address wins, and the path keeps its case.
TEST_F(CommandLineProfileTest, AnAddressUsesASavedSiteOnlyWhenHostPortAndUserAreItsOwn) {
  ASSERT_TRUE(WriteSampleProfile("Work", "FTP.example.org", "me", "secret", "/home/me", "work site"));
  CProfile walker("Walker's site");
  walker.host = "127.0.0.1";
  walker.port = 40122;
  walker.login = "walker";
  walker.password = "walkers-password";
  walker.anonymous = 0;
  walker.downloadPath = "/srv/walker/";
  ASSERT_TRUE(walker.Write());
  const std::string mail = "x@y";
  struct Case {
    const char* address;
    const char* name;
    const char* login;
    std::string password;
    int port;
    const char* initialPath;
  };
  const Case cases[] = {
      {"ftp://anonymous:guest@127.0.0.1:40121/", "127.0.0.1", "anonymous", "guest", 40121, ""},
      {"ftp://walker:wrongpass@127.0.0.1:40121/", "127.0.0.1", "walker", "wrongpass", 40121, ""},
      {"ftp://127.0.0.1:40121/", "127.0.0.1", "anonymous", mail, 40121, ""},
      {"ftp://127.0.0.1/", "127.0.0.1", "anonymous", mail, 21, ""},
      {"ftp://127.0.0.1:40122/", "Walker's site", "walker", "walkers-password", 40122, ""},
      {"ftp://walker@127.0.0.1:40122/", "Walker's site", "walker", "walkers-password", 40122, ""},
      {"ftp://walker:typed@127.0.0.1:40122/", "Walker's site", "walker", "typed", 40122, ""},
      {"ftp://Walker@127.0.0.1:40122/", "127.0.0.1", "Walker", mail, 40122, ""},
      {"ftp://bob:pw@127.0.0.1:40122/pub/", "127.0.0.1", "bob", "pw", 40122, "/pub"},
      {"ftp://anonymous:guest@127.0.0.1:40122/", "127.0.0.1", "anonymous", "guest", 40122, ""},
      {"ftp://ftp.example.org/Pub/MiXed/", "Work", "me", "secret", 21, "/Pub/MiXed"},
      {"FTP://Ftp.Example.ORG:21/Pub/", "Work", "me", "secret", 21, "/Pub"},
      {"ftp://joe:pw@ftp.example.org/pub/", "ftp.example.org", "joe", "pw", 21, "/pub"},
      // The server's default folder, not the saved site's initial path.
      {"ftp://ftp.example.org", "Work", "me", "secret", 21, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const CProfile p = ProfileForCommandLine(ParseCommandLine(c.address, mail));
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.login, c.login);
    EXPECT_EQ(p.password, c.password);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.initialPath, c.initialPath);
    const bool walkers = std::string(c.name) == walker.name;
    EXPECT_EQ(p.downloadPath == walker.downloadPath, walkers) << "downloads go to the saved site's folder only";
    if (std::string(c.name) == "Work") {
      EXPECT_EQ(p.features, 0) << "a site stored without it keeps its dialogue";
    }
  }
}

// Typed sites store nothing: they take passive mode from the "PasvMode"
// setting, which is passive until the user stores another choice; a site
// stored with its own choice keeps it.
TEST_F(CommandLineProfileTest, AddressesAndQuickConnectArePassiveUnlessTheSettingSaysActive) {
  CProfile activeSite("Active Site");
  activeSite.host = "active.example";
  activeSite.pasvMode = 0;
  ASSERT_TRUE(activeSite.Write());
  auto address = [](const char* text) { return ProfileForCommandLine(ParseCommandLine(text, "x@y")).pasvMode; };
  auto quick = [](const char* text) { return QuickConnectProfile(text, false, "x@y").pasvMode; };
  struct Case {
    const char* setting;  // "PasvMode" as stored, or nullptr
    int address, quickHost, quickAddress, gone, storedActive;
  };
  const Case cases[] = {
      {nullptr, 1, 1, 1, 1, 0},
      {"0", 0, 0, 0, 0, 0},
      {"1", 1, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "not stored");
    if (c.setting) WriteProfileInt(kSettingsSection, "PasvMode", std::atoi(c.setting));
    EXPECT_EQ(address("ftp://new.example/pub/"), c.address);
    EXPECT_EQ(quick("new.example"), c.quickHost);
    EXPECT_EQ(quick("ftp://new.example/pub/"), c.quickAddress);
    EXPECT_EQ(ProfileForCommandLine(ParseCommandLine("//Gone", "")).pasvMode, c.gone);
    EXPECT_EQ(address("ftp://active.example/"), c.storedActive) << "the stored site's own choice";
  }
}

TEST_F(CommandLineProfileTest, ShortcutOpensTheProfileAtItsPath) {
  ASSERT_TRUE(WriteSampleProfile("Work", "ftp.example.org", "me", "secret", "/home/me", ""));
  CProfile atPath = ProfileForCommandLine(ParseCommandLine("//Work!/pub/win/", ""));
  EXPECT_EQ(atPath.host, "ftp.example.org");
  EXPECT_EQ(atPath.initialPath, "/pub/win/");
  CProfile plain = ProfileForCommandLine(ParseCommandLine("//Work", ""));
  EXPECT_EQ(plain.initialPath, "/home/me");
  CProfile gone = ProfileForCommandLine(ParseCommandLine("//Gone!/x/", ""));
  EXPECT_EQ(gone.host, "");
  EXPECT_EQ(gone.initialPath, "/x/");
}

// A "!" may be in the folder, in the site's name, or in both: the target
// opens the saved site it names, at the whole folder.
TEST_F(CommandLineProfileTest, AShortcutFindsItsSiteWhereverTheTargetHoldsABang) {
  ASSERT_TRUE(WriteSampleProfile("Work", "work.example", "me", "secret", "/", ""));
  ASSERT_TRUE(WriteSampleProfile("Bang!Name", "bang.example", "me", "secret", "/", ""));
  struct Case {
    const char* target;
    const char* host;
    const char* path;
  } cases[] = {
      {"//Work!/pub/Hello!World/", "work.example", "/pub/Hello!World/"},
      {"//Work!/a!b!c", "work.example", "/a!b!c"},
      {"//Bang!Name!/x", "bang.example", "/x"},
      {"//Bang!Name!/x!y/", "bang.example", "/x!y/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    CProfile p = ProfileForCommandLine(ParseCommandLine(c.target, ""));
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.initialPath, c.path);
  }
  // A shortcut made for such a folder comes back to it.
  const DesktopShortcut made = FolderShortcut("tarn", "Work", "Hello!World", "/pub/Hello!World/");
  EXPECT_EQ(ProfileForCommandLine(ParseCommandLine(made.arguments, "")).initialPath, "/pub/Hello!World/");
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST(CommandLineTest, AddressesMayNameAPortAndAnIpv6Literal) {
  const std::string mail = "me@home.example";
  struct Case {
    const char* text;
    Kind kind;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"ftp://host.example:2121/pub/", Kind::Address, "host.example", 2121, "/pub/"},
      {"ftp://joe:pw@host.example:21", Kind::Address, "host.example", 21, ""},
      {"ftp://[::1]:2121/", Kind::Address, "::1", 2121, "/"},
      {"ftp://[fe80::1]/pub", Kind::Address, "fe80::1", 0, "/pub"},
      {"ftp://host.example/", Kind::Address, "host.example", 0, "/"},  // as before: no port
      {"ftp://host.example:/", Kind::InvalidAddress, "host.example", -1, "/"},
      {"ftp://host.example:99999/", Kind::InvalidAddress, "host.example", -1, "/"},
      {"ftp://host.example:ab/", Kind::InvalidAddress, "host.example", -1, "/"},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.text, mail);
    EXPECT_EQ(line.kind, c.kind) << c.text;
    EXPECT_EQ(line.host, c.host) << c.text;
    EXPECT_EQ(line.port, c.port) << c.text;
    EXPECT_EQ(line.path, c.path) << c.text;
  }
  test::TempRegistry registry;
  EXPECT_EQ(ProfileForCommandLine(ParseCommandLine("ftp://host.example:2121/pub/", mail)).port, 2121);
  EXPECT_EQ(ProfileForCommandLine(ParseCommandLine("ftp://host.example/pub/", mail)).port, 21);
}

TEST(QuickConnectTest, TheTypedTextBecomesAProfile) {
  test::TempRegistry registry;
  const std::string mail = "me@home.example";
  struct Case {
    const char* text;
    bool downloadFile;
    const char* login;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* file;
  };
  const Case cases[] = {
      {"ftp.gnu.org", false, "anonymous", mail.c_str(), "ftp.gnu.org", 21, "", ""},
      {"ftp://Joe:p@ss@Host.Example/Pub/file.TXT", true, "Joe", "p@ss", "Host.Example", 21, "/Pub", "file.TXT"},
      {"ftp://Joe:p@ss@Host.Example/Pub/file.TXT", false, "Joe", "p@ss", "Host.Example", 21, "/Pub/file.TXT", ""},
      {"ftp://host.example/pub/", true, "anonymous", mail.c_str(), "host.example", 21, "/pub/", ""},
      {"ftp://host.example:2121/pub/", false, "anonymous", mail.c_str(), "host.example", 2121, "/pub/", ""},
      {"ftp://[::1]:2121/", false, "anonymous", mail.c_str(), "::1", 2121, "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CProfile p = QuickConnectProfile(c.text, c.downloadFile, mail);
    EXPECT_EQ(p.login, c.login);
    EXPECT_EQ(p.password, c.password);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.initialPath, c.path);
    EXPECT_EQ(p.fileToFetch, c.file);
    EXPECT_EQ(p.anonymous, 1);
    EXPECT_EQ(p.features, 1);
  }
  EXPECT_TRUE(QuickConnectCanDownload("FTP://h/a.txt"));
  EXPECT_FALSE(QuickConnectCanDownload("ftp://h/pub/"));
  EXPECT_FALSE(QuickConnectCanDownload("h/a.txt"));
}

// "ftps://" is implicit TLS on port 990 unless the address names another;
// "ftpes://" requires explicit TLS on the usual port. Both work as the
// command line, in Quick Connect and with a stored site of the host.
TEST(CommandLineTest, TlsSchemesSetTheEncryptionAndImplicitTlsItsPort) {
  const std::string mail = "me@home.example";
  struct Case {
    const char* text;
    int encryption;
    int port;  // of the profile made
  };
  const Case cases[] = {
      {"ftp://host.example/", 0, 21},
      {"ftps://host.example/", 3, 990},
      {"FTPS://host.example:2141/", 3, 2141},
      {"ftpes://host.example/", 2, 21},
      {"ftpes://[::1]:2131/pub/", 2, 2131},
  };
  test::TempRegistry registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CommandLine line = ParseCommandLine(c.text, mail);
    EXPECT_EQ(line.kind, Kind::Address);
    EXPECT_EQ(line.encryption, c.encryption);
    const CProfile fromLine = ProfileForCommandLine(line);
    EXPECT_EQ(fromLine.encryption, c.encryption);
    EXPECT_EQ(fromLine.port, c.port);
    const CProfile quick = QuickConnectProfile(c.text, false, mail);
    EXPECT_EQ(quick.encryption, c.encryption);
    EXPECT_EQ(quick.port, c.port);
  }
  EXPECT_EQ(ParseCommandLine("ftpx://host.example/", mail).kind, Kind::None);
  EXPECT_TRUE(QuickConnectCanDownload("ftps://h/a.txt"));
  EXPECT_TRUE(QuickConnectCanDownload("FTPES://h/a.txt"));
  EXPECT_FALSE(QuickConnectCanDownload("ftps://h/"));
  EXPECT_EQ(WithoutPassword("ftps://bob:secret@host/"), "ftps://bob@host/");
  EXPECT_EQ(WithoutPassword("ftpes://bob:secret@host/"), "ftpes://bob@host/");

  // A stored site: an encrypting scheme wins, a plain one never turns the
  // site's encryption off.
  CProfile stored("Work");
  stored.host = "secure.example";
  stored.encryption = 2;
  ASSERT_TRUE(stored.Write());
  EXPECT_EQ(ProfileForCommandLine(ParseCommandLine("ftp://secure.example/", mail)).encryption, 2);
  const CProfile implicit = ProfileForCommandLine(ParseCommandLine("ftps://secure.example/", mail));
  EXPECT_EQ(implicit.encryption, 3);
  EXPECT_EQ(implicit.port, 990);
}

// sftp:// addresses read as curl and OpenSSH read them: the path is
// absolute on the server, "/~/" is the home folder, no path starts in the
// home folder; escapes are decoded, letter case kept, port 22 by default,
// and no anonymous log-on is made up.
TEST(CommandLineTest, SftpAddressesReadAsOpenSshReadsThem) {
  const std::string mail = "me@home.example";
  struct Case {
    const char* text;
    const char* login;
    const char* password;
    int port;
    const char* initialPath;  // of the profile made
    const char* fileToFetch;
  };
  const Case cases[] = {
      {"sftp://Host.Example", "", "", 22, "", ""},
      {"sftp://host.example/", "", "", 22, "/", ""},
      {"SFTP://bob@host.example:2222/srv/Data/", "bob", "", 2222, "/srv/Data", ""},
      {"sftp://bob:p%40ss%3Aw@host.example/", "bob", "p@ss:w", 22, "/", ""},
      {"sftp://b%20b@host.example/~/My%20Docs/", "b b", "", 22, "/~/My Docs", ""},
      {"sftp://host.example/~/notes.txt", "", "", 22, "/~", "notes.txt"},
      {"sftp://host.example/readme.txt", "", "", 22, "/", "readme.txt"},
      {"sftp://host.example/100%25%zz%0", "", "", 22, "/", "100%%zz%0"},
      {"sftp://host.example/a%00b/", "", "", 22, "/a%00b", ""},
  };
  test::TempRegistry registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CommandLine line = ParseCommandLine(c.text, mail);
    ASSERT_EQ(line.kind, Kind::Address);
    EXPECT_EQ(line.protocol, kProtocolSftp);
    EXPECT_EQ(line.host, "host.example");
    const CProfile profile = ProfileForCommandLine(line);
    EXPECT_TRUE(profile.IsSftp());
    EXPECT_EQ(profile.login, c.login);
    EXPECT_EQ(profile.password, c.password);
    EXPECT_EQ(profile.port, c.port);
    EXPECT_EQ(profile.anonymous, 0);
    EXPECT_EQ(profile.initialPath, c.initialPath);
    EXPECT_EQ(profile.fileToFetch, c.fileToFetch);
    const CProfile quick = QuickConnectProfile(c.text, true, mail);
    EXPECT_TRUE(quick.IsSftp());
    EXPECT_EQ(quick.port, c.port);
    EXPECT_EQ(quick.login, c.login);
  }
  EXPECT_EQ(WithoutPassword("sftp://bob:secret@host/"), "sftp://bob@host/");
  EXPECT_TRUE(QuickConnectCanDownload("sftp://h/a.txt"));

  // A saved FTP site on the same host never lends its log-on to SSH.
  CProfile ftp("Site");
  ftp.host = "host.example";
  ftp.port = 22;
  ftp.login = "ftpuser";
  ASSERT_TRUE(ftp.Write());
  EXPECT_EQ(ProfileForCommandLine(ParseCommandLine("sftp://host.example/", mail)).login, "");
  CProfile ssh("Box");
  ssh.host = "host.example";
  ssh.port = 22;
  ssh.protocol = kProtocolSftp;
  ssh.login = "alice";
  ASSERT_TRUE(ssh.Write());
  EXPECT_EQ(ProfileForCommandLine(ParseCommandLine("sftp://host.example/", mail)).login, "alice");
}

TEST(QuickConnectTest, TheKeptTextNeverHoldsAPassword) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {"ftp://bob:secret@host/pub/", "ftp://bob@host/pub/"},
      {"FTP://bob:p@ss:word@host:2121/", "FTP://bob@host:2121/"},
      {"ftp://bob@host/", "ftp://bob@host/"},
      {"ftp://host:2121/", "ftp://host:2121/"},
      {"host.example", "host.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutPassword(c.typed), c.kept) << c.typed;
}

}  // namespace
}  // namespace tarn
