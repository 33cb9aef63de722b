#include "settings/ProfileImport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "settings/HostRec.h"
#include "settings/Profile.h"
#include "settings/Settings.h"
#include "settings/WsFtpIni.h"
#include "model/CuteFtpHosts.h"
#include "model/SiteImport.h"
#include "platform/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/RenameCounter.h"
#include "tests/support/TempRegistry.h"
#include "platform/Event.h"

namespace tarn {
namespace {

std::string Put(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
  std::string path = (dir.path() / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string Put(const test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  return Put(dir, name, std::string(bytes.begin(), bytes.end()));
}

CProfile Stored(const std::string& name) {
  CProfile profile(name);
  EXPECT_TRUE(profile.Read()) << name;
  return profile;
}

std::optional<RegValue> StoredValue(const std::string& name, const char* value) {
  return Registry::Instance().QueryValue(RegRoot::CurrentUser, {"Software", "Tarnwick", "Profiles", name}, value);
}

// The encoded form of a WS_FTP password, built from the rule: character i
// is stored as two hexadecimal digits of (c + i) modulo 256.
std::string EncodeWsFtp(const std::string& clear) {
  std::string out;
  for (size_t i = 0; i < clear.size(); ++i) {
    char piece[3];
    std::snprintf(piece, sizeof piece, "%02X", static_cast<unsigned>((static_cast<unsigned char>(clear[i]) + i) % 256));
    out += piece;
  }
  return out;
}

// ---------------------------------------------------------------- WS_FTP

const std::string kWsFtpIni =
    "; WS_FTP site list\r\n"
    "[_config_]\r\n"
    "HOST=not.a.site\r\n"
    "[WS_FTP]\r\n"
    "DIR=C:\\WSFTP\r\n"
    "\r\n"
    "[Public]\r\n"
    "HOST=ftp.example.org\r\n"
    "UID=anonymous\r\n"
    "PWD=me@example.org\r\n"
    "DIR=/pub\r\n"
    "PASVMODE=1\r\n"
    "[ Private ]\r\n"
    "  host =  files.example.net \r\n"
    "Uid=bob\r\n"
    "; PWD=000000\r\n"
    "pwd=616365\r\n"  // 'a' + 0, 'b' + 1, 'c' + 2
    "PWD=6A6B6C\r\n"  // the first of a name counts
    "COMMENT=\"Bob's files\"\r\n"
    "LOCDIR=/home/bob/dl\r\n"
    "PASVMODE=2\r\n"
    "[Capital]\r\n"
    "UID=Anonymous\r\n"
    "PWD=416F71\r\n"  // "Ano"
    "[PRIVATE]\r\n"   // the same profile name again: passed over
    "HOST=other.example\r\n"
    "[_CONFIG_]\n"    // only the exact spelling is the configuration
    "HOST=shouting.example\n";

TEST(WsFtpIniTest, ReadsEverySiteSectionInFileOrderWithItsKeys) {
  test::TempRegistry registry;
  CProfile defaults;
  defaults.retries = 7;
  defaults.downloadPath = "/setting/dl";
  const SiteList<CProfile> list = ReadWsFtpProfiles(kWsFtpIni, defaults);
  ASSERT_EQ(list.status, SiteListStatus::Ok);

  struct Expected {
    std::string name, host, login;
    int anonymous;
    std::string password, initialPath, description, downloadPath;
    int pasvMode;
  };
  const std::vector<Expected> expected = {
      {"Public", "ftp.example.org", "anonymous", 1, "me@example.org", "/pub", "", "", 1},
      {"Private", "files.example.net", "bob", 0, "abc", "", "Bob's files", "/home/bob/dl", 0},
      {"Capital", "", "Anonymous", 0, "Ano", "", "", "", 0},
      {"_CONFIG_", "shouting.example", "", 0, "", "", "", "", 0},
  };
  ASSERT_EQ(list.sites.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const CProfile& p = list.sites[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(p.name, e.name);
    EXPECT_EQ(p.host, e.host);
    EXPECT_EQ(p.login, e.login);
    EXPECT_EQ(p.anonymous, e.anonymous);
    EXPECT_EQ(p.password, e.password);
    EXPECT_EQ(p.initialPath, e.initialPath);
    EXPECT_EQ(p.description, e.description);
    EXPECT_EQ(p.downloadPath, e.downloadPath);
    EXPECT_EQ(p.pasvMode, e.pasvMode);
    EXPECT_EQ(p.retries, 7);  // what the file does not name comes from the defaults
    EXPECT_EQ(p.port, 21);
  }
}

TEST(WsFtpIniTest, PasswordDecoding) {
  const struct {
    std::string encoded, clear;
  } cases[] = {
      {"", ""},
      {"616365", "abc"},
      {"616365" + std::string("6"), "abc"},  // an odd last character ends it
      {"61zz65", "a"},                       // so does a piece that is not hexadecimal
      {"61 365", "a"},
      {"6101", "a"},                         // 0x01 - 1 is a NUL, which ends a C text
      {"4100", "A\xFF"},                     // 0x00 - 1 wraps round 256
      {"ff", "\xFF"},                        // either letter case
      {EncodeWsFtp(std::string(300, 'x')), std::string(259, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWsFtpPassword(c.encoded), c.clear) << c.encoded;
}

TEST(WsFtpIniTest, TextValuesKeepAtMost259Characters) {
  test::TempRegistry registry;
  const std::string long300(300, 'h'), long259(259, 'h');
  const std::string text = "[Long]\nHOST=" + long300 + "\nUID=anonymous\nPWD=" + long300 + "\nDIR=" + long259 +
                           "\nCOMMENT=" + long300 + "\n[LongCoded]\nUID=u\nPWD=" + EncodeWsFtp(long300) + "\n";
  const SiteList<CProfile> list = ReadWsFtpProfiles(text, CProfile());
  ASSERT_EQ(list.sites.size(), 2u);
  EXPECT_EQ(list.sites[0].host, long259);
  EXPECT_EQ(list.sites[0].password, long259);
  EXPECT_EQ(list.sites[0].initialPath, long259);
  EXPECT_EQ(list.sites[0].description, long259);
  // 259 characters of PWD hold 129 whole pieces.
  EXPECT_EQ(list.sites[1].password, std::string(129, 'h'));
}

TEST(WsFtpIniTest, ALeadingByteOrderMarkIsPassedOver) {
  test::TempRegistry registry;
  const SiteList<CProfile> list = ReadWsFtpProfiles("\xEF\xBB\xBF[First]\r\nHOST=a\r\n", CProfile());
  ASSERT_EQ(list.sites.size(), 1u);
  EXPECT_EQ(list.sites[0].name, "First");
  EXPECT_EQ(list.sites[0].host, "a");
}

TEST(WsFtpIniTest, RefusesTextWithNulAndListsOfMoreThanTheSiteLimit) {
  test::TempRegistry registry;
  EXPECT_EQ(ReadWsFtpProfiles(std::string("[A]\nHOST=a\0b\n", 13), CProfile()).status, SiteListStatus::Damaged);
  std::string many;
  for (size_t i = 0; i < kMaxImportSites; ++i) many += "[s" + std::to_string(i) + "]\n";
  EXPECT_EQ(ReadWsFtpProfiles(many, CProfile()).sites.size(), kMaxImportSites);
  many += "[S0]\n[_config_]\n";  // neither is another site
  EXPECT_EQ(ReadWsFtpProfiles(many, CProfile()).status, SiteListStatus::Ok);
  many += "[one more]\n";
  const SiteList<CProfile> refused = ReadWsFtpProfiles(many, CProfile());
  EXPECT_EQ(refused.status, SiteListStatus::TooManySites);
  EXPECT_TRUE(refused.sites.empty());
}

TEST(ProfileImportTest, WsFtpImportCountsTheProfilesWritten) {
  const struct {
    std::string ini;
    std::string message;
    std::vector<std::string> stored;
  } cases[] = {
      {"[_config_]\r\nUID=x\r\n[WS_FTP]\r\n", "0 profiles imported", {}},
      {"[One]\r\nHOST=one.example\r\n", "1 profile imported", {"One"}},
      {"[One]\r\nHOST=a\r\n[Bad\\Name]\r\nHOST=b\r\n[Bad/Name]\r\n[]\r\n[  ]\r\n[Tab\tName]\r\n[" +
           std::string(256, 'n') + "]\r\n[" + std::string(255, 'n') + "]\r\n[Two]\r\n",
       "3 profiles imported",
       {"One", std::string(255, 'n'), "Two"}},
  };
  for (const auto& c : cases) {
    test::TempRegistry registry;
    test::TempDir dir;
    const ImportOutcome outcome = ImportProfiles(Put(dir, "ws_ftp.ini", c.ini));
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.icon, MessageIcon::Information);
    EXPECT_EQ(outcome.imported, static_cast<int>(c.stored.size()));
    EXPECT_EQ(ProfileNames(), c.stored);
  }
}

TEST(ProfileImportTest, WsFtpImportStoresTheSitesAndOverwritesAProfileOfTheSameName) {
  test::TempRegistry registry;
  test::TempDir dir;
  WriteProfileString(kSettingsSection, "Email", "me@home.example");
  CProfile old("Private");
  old.host = "old.example";
  old.port = 2121;
  old.description = "old";
  old.retries = 5;
  ASSERT_TRUE(old.Write());

  const ImportOutcome outcome = ImportProfiles(Put(dir, "WS_FTP.INI", kWsFtpIni));
  EXPECT_EQ(outcome.message, "4 profiles imported");
  EXPECT_EQ(outcome.imported, 4);
  EXPECT_EQ(ProfileNames(), (std::vector<std::string>{"Private", "Public", "Capital", "_CONFIG_"}));

  const CProfile priv = Stored("Private");
  EXPECT_EQ(priv.host, "files.example.net");
  EXPECT_EQ(priv.password, "abc");
  EXPECT_EQ(priv.anonymous, 0);
  EXPECT_EQ(priv.description, "Bob's files");
  EXPECT_EQ(priv.port, 21);
  EXPECT_EQ(priv.retries, 1);
  EXPECT_FALSE(StoredValue("Private", "Port"));
  EXPECT_FALSE(StoredValue("Private", "Retries"));

  const CProfile pub = Stored("Public");
  EXPECT_EQ(pub.anonymous, 1);
  EXPECT_EQ(pub.password, "me@home.example");
  EXPECT_FALSE(StoredValue("Public", "Type"));
  EXPECT_EQ(pub.pasvMode, 1);
}

TEST(ProfileImportTest, KindsUnknownNamesAndFilesThatCannotBeOpened) {
  const struct {
    std::string path;
    ImportFileKind kind;
  } kinds[] = {
      {"/home/u/ws_ftp.ini", ImportFileKind::WsFtp}, {"Ws_Ftp.Ini", ImportFileKind::WsFtp},
      {"/c/TREE.DAT", ImportFileKind::CuteFtp},       {"/tree.dat/x.ini", ImportFileKind::Unknown},
      {"/x/tree.dat.bak", ImportFileKind::Unknown},   {"/x/", ImportFileKind::Unknown},
  };
  for (const auto& k : kinds) EXPECT_EQ(ImportKindOf(k.path), k.kind) << k.path;

  test::TempRegistry registry;
  test::TempDir dir;
  const std::string other = Put(dir, "Sites.txt", "[A]\nHOST=a\n");
  std::filesystem::create_directory(dir.path() / "ws_ftp.ini");
  const std::string folder = (dir.path() / "ws_ftp.ini").string();
  const std::string missingIni = (dir.path() / "gone" / "ws_ftp.ini").string();
  const std::string missingDat = (dir.path() / "gone" / "tree.dat").string();
  const struct {
    std::string path, message;
  } cases[] = {
      {other, "Unknown file type: SITES.TXT"},
      {missingIni, "Unable to open input file: " + missingIni},
      {folder, "Unable to open input file: " + folder},
      {missingDat, "Unable to open input file: " + missingDat},
  };
  for (const auto& c : cases) {
    const ImportOutcome outcome = ImportProfiles(c.path);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.icon, MessageIcon::Stop);
    EXPECT_EQ(outcome.imported, 0);
  }
  EXPECT_TRUE(ProfileNames().empty());
}

TEST(ProfileImportTest, FilesAreReadOnlyUpToTheSizeLimit) {
  test::TempRegistry registry;
  test::TempDir dir;
  const std::string header = "[Big]\nHOST=b\n";
  std::string text(kMaxImportFileBytes, '\n');
  text.replace(0, header.size(), header);
  EXPECT_EQ(ImportProfiles(Put(dir, "ws_ftp.ini", text)).message, "1 profile imported");

  text += "\n";
  const std::string path = Put(dir, "ws_ftp.ini", text);
  const ImportOutcome outcome = ImportProfiles(path);
  EXPECT_EQ(outcome.message, "The file '" + path + "' could not be read: it is larger than 16 MiB.");
  EXPECT_EQ(outcome.icon, MessageIcon::Stop);

  std::string many;
  for (size_t i = 0; i <= kMaxImportSites; ++i) many += "[s" + std::to_string(i) + "]\n";
  const std::string manyPath = Put(dir, "ws_ftp.ini", many);
  EXPECT_EQ(ImportProfiles(manyPath).message,
            "The file '" + manyPath + "' could not be read: it names more than 5000 sites.");
  EXPECT_EQ(ProfileNames(), std::vector<std::string>{"Big"});
}

// ---------------------------------------------------------------- tree.dat

// Bytes of an object archive, written from the format by hand.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& Byte(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& Word(uint16_t v) { return Byte(v & 0xFF).Byte(v >> 8); }
  Bytes& Dword(uint32_t v) { return Word(v & 0xFFFF).Word(v >> 16); }
  Bytes& Words(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) Word(w);
    return *this;
  }
  Bytes& Chars(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A text below 255 characters: its length as a BYTE.
  Bytes& Text(std::string_view s) { return Byte(static_cast<uint8_t>(s.size())).Chars(s); }
  // The longer form: 0xFF, then the length as a WORD.
  Bytes& LongText(std::string_view s) { return Byte(0xFF).Word(static_cast<uint16_t>(s.size())).Chars(s); }
  // The tag of a class not seen before: 0xFFFF, schema, name length, name.
  Bytes& NewClass(std::string_view name, uint16_t schema = 1) {
    return Word(0xFFFF).Word(schema).Word(static_cast<uint16_t>(name.size())).Chars(name);
  }
  Bytes& TreeItem(std::string_view label) { return Text(label).Words({1, 2, 3, 4, 5, 6, 7}); }
  // A site with empty paths and description; port is the fifth WORD.
  Bytes& Host(std::string_view name, std::string_view login, uint16_t port) {
    return Text(name).Text("h").Text(login).Text("").Text("").Text("").Text("").Words(
        {0, 0, 0, 0, port, 0, 0, 0, 0, 0, 0, 0, 0});
  }
};

const std::string kLongDescription(300, 'd');

// Two folders, then four site elements: a new class, a known class, a null
// and a reference back to the first site. Classes and objects are numbered
// together: TreeItem 1, its objects 2 and 3; CHostRec 4, its objects 5, 6.
Bytes TreeDat() {
  Bytes d;
  d.Word(2).NewClass("TreeItem").TreeItem("Sites");
  d.Word(0x8001).TreeItem("Work");
  d.Word(4).NewClass("CHostRec");
  d.Text("Work").Text("ftp.work.example").Text("Bob").Text("\x28\x2F").Text("/home/bob").Text("/tmp/dl");
  d.LongText(kLongDescription);
  d.Words({101, 102, 103, 104, 0xFFFF, 106, 107, 108, 109, 110, 111, 112, 113});
  d.Word(0x8004).Host("Mirror", "", 21);
  d.Word(0x0000);
  d.Word(0x0005);
  return d;
}

TEST(CuteFtpTest, PasswordBytesAtTheBoundariesOfTheTable) {
  const struct {
    uint8_t stored, clear;
  } cases[] = {
      {0x00, 0x48}, {0x5F, 0xA7}, {0x67, 0xAF}, {0x68, 0x20}, {0x6F, 0x27}, {0x70, 0x38}, {0x77, 0x3F},
      {0x78, 0x30}, {0x80, 0x48}, {0xD7, 0x9F}, {0xD8, 0x90}, {0xDF, 0x97}, {0xE0, 0x28}, {0xE8, 0x30},
      {0xE9, 0x21}, {0xEF, 0x27}, {0xF0, 0x38}, {0xF7, 0x3F}, {0xF8, 0x30}, {0xFF, 0x37},
  };
  for (const auto& c : cases) EXPECT_EQ(CuteFtpPasswordByte(c.stored), c.clear) << int(c.stored);
}

TEST(CuteFtpTest, ReadsTheSitesAfterTheFolders) {
  const SiteList<CHostRec> list = ReadCuteFtpHosts(TreeDat().b);
  ASSERT_EQ(list.status, SiteListStatus::Ok);
  ASSERT_EQ(list.sites.size(), 2u);
  const CHostRec& work = list.sites[0];
  EXPECT_EQ(work.name, "Work");
  EXPECT_EQ(work.host, "ftp.work.example");
  EXPECT_EQ(work.login, "Bob");
  EXPECT_EQ(work.password, "pw");  // 0x28 + 0x48, 0x2F + 0x48
  EXPECT_EQ(work.initialPath, "/home/bob");
  EXPECT_EQ(work.downloadPath, "/tmp/dl");
  EXPECT_EQ(work.description, kLongDescription);
  EXPECT_EQ(work.words, (std::array<uint16_t, 13>{101, 102, 113, 103, 104, 0xFFFF, 106, 107, 108, 109, 110,
                                                  111, 112}));
  EXPECT_EQ(work.Port(), -1);
  EXPECT_EQ(list.sites[1].name, "Mirror");
  EXPECT_EQ(list.sites[1].Port(), 21);
}

TEST(CuteFtpTest, ProfileFromASiteTakesTheSettings) {
  test::TempRegistry registry;
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 3);
  WriteProfileInt(kSettingsSection, "RetryWait", 20);
  WriteProfileInt(kSettingsSection, "PasvMode", 1);
  WriteProfileInt(kSettingsSection, "UseFirewall", 1);
  WriteProfileString(kSettingsSection, "Email", "me@home.example");
  WriteProfileString(kSettingsSection, "DownloadPath", "/setting/dl");
  CHostRec site;
  site.name = "S";
  site.host = "h";
  site.downloadPath = "/site/dl";
  site.password = "pw";
  site.words[CHostRec::kPortWord] = 2121;
  const struct {
    std::string login;
    int anonymous;
    std::string profileLogin, password;
  } cases[] = {
      {"bob", 0, "bob", "pw"},
      {"", 1, "anonymous", "me@home.example"},
      {"AnonyMous", 1, "anonymous", "me@home.example"},
      {"anonymous1", 0, "anonymous1", "pw"},
  };
  for (const auto& c : cases) {
    site.login = c.login;
    const CProfile p(site);
    EXPECT_EQ(p.anonymous, c.anonymous) << c.login;
    EXPECT_EQ(p.login, c.profileLogin);
    EXPECT_EQ(p.password, c.password);
    EXPECT_EQ(p.name, "S");
    EXPECT_EQ(p.port, 2121);
    EXPECT_EQ(p.downloadPath, "/site/dl");
    EXPECT_EQ(p.retries, 3);
    EXPECT_EQ(p.retryDelay, 20);
    EXPECT_EQ(p.pasvMode, 1);
    EXPECT_EQ(p.useFirewall, 1);
    EXPECT_EQ(p.cacheData, 0);
  }
}

TEST(CuteFtpTest, ImportWritesEachSiteOnce) {
  test::TempRegistry registry;
  test::TempDir dir;
  WriteProfileString(kSettingsSection, "Email", "me@home.example");
  const ImportOutcome outcome = ImportProfiles(Put(dir, "Tree.Dat", TreeDat().b));
  EXPECT_EQ(outcome.message, "2 profiles imported");
  EXPECT_EQ(outcome.icon, MessageIcon::Information);
  EXPECT_EQ(ProfileNames(), (std::vector<std::string>{"Work", "Mirror"}));

  const CProfile work = Stored("Work");
  EXPECT_EQ(work.anonymous, 0);
  EXPECT_EQ(work.password, "pw");
  EXPECT_EQ(work.port, -1);
  const CProfile mirror = Stored("Mirror");
  EXPECT_EQ(mirror.anonymous, 1);
  EXPECT_EQ(mirror.login, "anonymous");
  EXPECT_EQ(mirror.password, "me@home.example");
  EXPECT_FALSE(StoredValue("Mirror", "Port"));
}

TEST(CuteFtpTest, EveryTruncationIsDamagedAndReadsNoSite) {
  const std::vector<uint8_t> whole = TreeDat().b;
  for (size_t length = 0; length < whole.size(); ++length) {
    const SiteList<CHostRec> list = ReadCuteFtpHosts(std::span(whole.data(), length));
    EXPECT_EQ(list.status, SiteListStatus::Damaged) << length;
    EXPECT_TRUE(list.sites.empty()) << length;
  }
}

Bytes OneFolder() {
  Bytes d;
  d.Word(1).NewClass("TreeItem").TreeItem("Sites");  // class 1, object 2
  return d;
}

TEST(CuteFtpTest, DamagedOrForgedFilesImportNothing) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", Bytes()},
      {"the last element cut off", [] {
         Bytes d = TreeDat();
         d.b.pop_back();
         return d;
       }()},
      {"a count past the end", Bytes().Word(0xFFFF).Dword(0x10000000).NewClass("TreeItem").TreeItem("a")},
      {"a count past the end of the sites", OneFolder().Word(2).NewClass("CHostRec").Host("A", "u", 21)},
      {"an unknown class", Bytes().Word(1).NewClass("TreeItex").TreeItem("a").Word(0)},
      {"schema 2", Bytes().Word(1).NewClass("TreeItem", 2).TreeItem("a").Word(0)},
      {"schema 2 of the sites", OneFolder().Word(1).NewClass("CHostRec", 2).Host("A", "u", 21)},
      {"a site among the folders", Bytes().Word(1).NewClass("CHostRec").Host("A", "u", 21).Word(0)},
      {"a reference to an object never read", OneFolder().Word(1).Word(0x0040)},
      {"a reference to a class", OneFolder().Word(1).Word(0x0001)},
      {"a reference to a folder among the sites", OneFolder().Word(1).Word(0x0002)},
      {"a known-class tag naming an object", OneFolder().Word(1).Word(0x8002)},
      {"a big class index never read", OneFolder().Word(1).Word(0x7FFF).Dword(0x80000009)},
      {"a huge text length", Bytes().Word(1).NewClass("TreeItem").Byte(0xFF).Word(0xFFFF).Dword(0xFFFFFFF0)},
      {"a wide-character text", Bytes().Word(1).NewClass("TreeItem").Byte(0xFF).Word(0xFFFE).Byte(1)},
      {"a good site, then a cut one",
       OneFolder().Word(2).NewClass("CHostRec").Host("Good", "u", 21).Word(0x8003).Text("Cut")},
  };
  test::TempRegistry registry;
  test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = Put(dir, "tree.dat", c.bytes.b);
    const ImportOutcome outcome = ImportProfiles(path);
    EXPECT_EQ(outcome.message,
              "The file '" + path + "' could not be read: it is damaged or not a CuteFTP site list.")
        << c.what;
    EXPECT_EQ(outcome.icon, MessageIcon::Stop) << c.what;
    EXPECT_EQ(outcome.imported, 0) << c.what;
  }
  EXPECT_TRUE(ProfileNames().empty());
}

TEST(CuteFtpTest, MoreSitesThanTheLimitAreRefused) {
  Bytes d = OneFolder();
  const size_t countAt = d.b.size();
  d.Word(0).NewClass("CHostRec").Host("s", "u", 21);
  for (size_t i = 1; i < kMaxImportSites; ++i) d.Word(0x8003).Host("s", "u", 21);
  auto setCount = [&](size_t n) {
    d.b[countAt] = static_cast<uint8_t>(n & 0xFF);
    d.b[countAt + 1] = static_cast<uint8_t>(n >> 8);
  };
  setCount(kMaxImportSites);
  EXPECT_EQ(ReadCuteFtpHosts(d.b).sites.size(), kMaxImportSites);
  setCount(kMaxImportSites + 1);
  d.Word(0x8003).Host("s", "u", 21);
  const SiteList<CHostRec> list = ReadCuteFtpHosts(d.b);
  EXPECT_EQ(list.status, SiteListStatus::TooManySites);
  EXPECT_TRUE(list.sites.empty());
}


// ------------------------------------------------------- one transaction

namespace batch {

// A ws_ftp.ini of `sites` non-anonymous sites, each with every key set.
std::string ManySites(int sites) {
  std::string text = "[_config_]\r\nHOST=x\r\n";
  for (int i = 0; i < sites; ++i) {
    const std::string n = std::to_string(i);
    text += "[Site " + n + "]\r\nHOST=ftp" + n + ".example.org\r\nUID=user" + n + "\r\nPWD=" +
            EncodeWsFtp("secret" + n) + "\r\nDIR=/pub/" + n + "\r\nCOMMENT=Site number " + n +
            "\r\nLOCDIR=/home/me/dl/" + n + "\r\nPASVMODE=" + (i % 2 ? "1" : "0") + "\r\n";
  }
  return text;
}

std::filesystem::path UserFile() { return Registry::Instance().FilePath(RegRoot::CurrentUser); }

}  // namespace batch

TEST(ProfileImportTest, AWholeImportReplacesTheSettingsFileOnce) {
  // 5000 sites, the most a list may name: a file replacement per value
  // written made this quadratic (15 minutes); one transaction makes it one.
  for (int sites : {100, 5000}) {
    SCOPED_TRACE(sites);
    test::TempRegistry registry;
    test::TempDir dir;
    WriteProfileInt(kSettingsSection, "ConnectAttempts", 3);  // the file exists
    test::RenameCounter renames(registry.Directory(), "HKEY_CURRENT_USER.reg");
    const ImportOutcome outcome = ImportProfiles(Put(dir, "ws_ftp.ini", batch::ManySites(sites)));
    EXPECT_EQ(outcome.imported, sites);
    EXPECT_EQ(outcome.message, std::to_string(sites) + " profiles imported");
    EXPECT_EQ(renames.Count(), 1);
    EXPECT_EQ(ProfileNames().size(), static_cast<size_t>(sites));
    const CProfile last = Stored("Site " + std::to_string(sites - 1));
    EXPECT_EQ(last.host, "ftp" + std::to_string(sites - 1) + ".example.org");
    EXPECT_EQ(last.password, "secret" + std::to_string(sites - 1));
    EXPECT_EQ(last.retries, 3);
  }
}

TEST(ProfileImportTest, ACuteFtpImportReplacesTheSettingsFileOnceToo) {
  test::TempRegistry registry;
  test::TempDir dir;
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 3);
  test::RenameCounter renames(registry.Directory(), "HKEY_CURRENT_USER.reg");
  const ImportOutcome outcome = ImportProfiles(Put(dir, "tree.dat", TreeDat().b));
  EXPECT_GT(outcome.imported, 1);
  EXPECT_EQ(renames.Count(), 1);
}

TEST(ProfileImportTest, SavingAProfileReplacesTheSettingsFileOnce) {
  test::TempRegistry registry;
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 1);
  test::RenameCounter renames(registry.Directory(), "HKEY_CURRENT_USER.reg");
  CProfile profile("Work");
  profile.host = "ftp.example.org";
  profile.login = "bob";
  profile.password = "pw";
  profile.anonymous = 0;
  profile.port = 2121;
  profile.retries = 4;
  profile.description = "work";
  profile.features = 1;
  ASSERT_TRUE(profile.Write());
  EXPECT_EQ(renames.Count(), 1);
  const CProfile stored = Stored("Work");
  EXPECT_EQ(stored.port, 2121);
  EXPECT_EQ(stored.retries, 4);
  EXPECT_EQ(stored.password, "pw");
}

TEST(ProfileImportTest, ProgressIsReportedPerSiteAndAStoppedImportWritesNothing) {
  test::TempRegistry registry;
  test::TempDir dir;
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 1);
  const std::string path = Put(dir, "ws_ftp.ini", batch::ManySites(50));
  const std::string before = [] {
    std::ifstream in(batch::UserFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  Event stop;
  std::vector<size_t> seen;
  ImportControl control;
  control.stop = &stop;
  control.progress = [&](size_t done, size_t total) {
    EXPECT_EQ(total, 50u);
    seen.push_back(done);
    if (done == 20) stop.Set();
  };
  test::RenameCounter renames(registry.Directory(), "HKEY_CURRENT_USER.reg");
  const ImportOutcome outcome = ImportProfiles(path, control);
  EXPECT_EQ(outcome.imported, 0);
  EXPECT_EQ(outcome.message, StoppedImportOutcome().message);
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(renames.Count(), 0);
  EXPECT_TRUE(ProfileNames().empty());
  std::ifstream in(batch::UserFile());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST(ProfileImportTest, AnImportTheSettingsFileCannotHoldWritesNothingAndSaysSo) {
  test::TempRegistry registry;
  test::TempDir dir;
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 1);
  // 5000 sites with long texts of bytes that are not UTF-8, which the file
  // stores as four characters each: far more than the 16 MiB it may hold.
  std::string text;
  const std::string longText(250, '\xff');
  for (int i = 0; i < 5000; ++i)
    text += "[S" + std::to_string(i) + "]\r\nHOST=" + longText + "\r\nUID=" + longText + "\r\nDIR=" + longText +
            "\r\nCOMMENT=" + longText + "\r\nLOCDIR=" + longText + "\r\nPWD=" + std::string(250, '4') + "\r\n";
  const ImportOutcome outcome = ImportProfiles(Put(dir, "ws_ftp.ini", text));
  EXPECT_EQ(outcome.message, "The profiles could not be imported: the settings file would be larger than 16 MiB.");
  EXPECT_EQ(outcome.imported, 0);
  EXPECT_EQ(outcome.icon, MessageIcon::Stop);
  EXPECT_TRUE(ProfileNames().empty());
}

}  // namespace
}  // namespace tarn
