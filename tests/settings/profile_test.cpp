/*
 * Tests how a CProfile is stored in the CurrentUser registry under
 * Software\Tarnwick\Profiles\<name> and read back. The helpers below read the raw stored values so
 * each test can check which value names Write puts there. Write stores a field only when it
 * differs from the matching setting, and it removes a value again once the field matches. Read
 * falls back to the current settings for values that are not stored. Other tests cover password
 * scrambling, certificate fingerprints, lookup by host, the one-off conversion of clear-text
 * passwords and the sample profiles.
 */
#include "settings/Profile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "settings/Settings.h"
#include "platform/Registry.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

// Builds the registry key that holds one profile; all of the helpers below read under it.
RegPath KeyOf(const std::string& name) { return {"Software", "Tarnwick", "Profiles", name}; }

// Lists the stored value names in the order EnumValues returns them; several tests compare the
// whole vector, so they depend on that order.
std::vector<std::string> StoredValueNames(const std::string& name) {
  std::vector<std::string> names;
  for (const RegNamedValue& v : Registry::Instance().EnumValues(RegRoot::CurrentUser, KeyOf(name)))
    names.push_back(v.name);
  return names;
}

// Gives the sentinel "<missing>" when the value is absent or is not a string, so a test can tell
// an absent value from an empty one.
std::string StoredString(const std::string& name, const char* value) {
  auto v = Registry::Instance().QueryValue(RegRoot::CurrentUser, KeyOf(name), value);
  return v && v->AsSz() ? *v->AsSz() : "<missing>";
}

// A stored integer, or -1 when the value is missing.
int StoredInt(const std::string& name, const char* value) {
  auto v = Registry::Instance().QueryValue(RegRoot::CurrentUser, KeyOf(name), value);
  // A value stored with a type other than DWORD also gives -1.
  return v && v->AsDword() ? static_cast<int>(*v->AsDword()) : -1;
}

// The tests expect the registry to start with no profiles or settings; for example, ProfileNames
// must list only the one profile written in the test.
class ProfileTest : public ::testing::Test {
 protected:
  test::TempRegistry registry;
};

TEST_F(ProfileTest, ScrambleMatchesKnownTextsAndRoundTrips) {
  struct Case {
    std::string clear, scrambled;
  };
  // Each byte gets 9 + 3 * position added to it and is written as two uppercase hex digits; 'b' is
  // 0x62 + 12 = 0x6E and 'c' is 0x63 + 15 = 0x72.
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "6A"},                    // 0x61 + 9
      {"abc", "6A6E72"},              // + 9, + 12, + 15
      {std::string(1, '\x01'), " A"},  // below 16: a blank, then one digit
      {std::string(1, '\xF7'), " 0"},  // wraps round 256
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CProfile::ScramblePassword(c.clear), c.scrambled) << c.clear;
    EXPECT_EQ(CProfile::UnscramblePassword(c.scrambled), c.clear) << c.scrambled;
  }
  // The round trip covers every byte from 1 to 255 and a UTF-8 tail, so the added offsets climb
  // well past one byte and have to wrap.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  all = all.substr(0, 200) + "pässwörd";
  EXPECT_EQ(CProfile::UnscramblePassword(CProfile::ScramblePassword(all)), all);
}

TEST_F(ProfileTest, UnscrambleOfDamagedTextStaysInBounds) {
  // The second position takes 12 off; a lone "6" reads as 6, and 6 - 12 wraps to 0xFA.
  EXPECT_EQ(CProfile::UnscramblePassword("6A6"), "a\xFA");  // odd tail: 6 - 9 - 3
  // The middle pair gives 0 - 12 = 0xF4, and the third byte is 0x6E - 15 = 0x5F, which is '_'.
  EXPECT_EQ(CProfile::UnscramblePassword("6Azz6E"), "a\xF4_");  // "zz" reads as 0
  std::string longPassword(300, 'x');
  // A 300-character password comes back cut to its first 259 characters.
  EXPECT_EQ(CProfile::UnscramblePassword(CProfile::ScramblePassword(longPassword)), longPassword.substr(0, 259));
  // 9 - 9 gives 0 at the first position, so nothing is returned.
  EXPECT_EQ(CProfile::UnscramblePassword(" 9"), "");  // a NUL ends the text
}

// Write trims blanks from the host and drops a trailing slash from the initial path. A bare "/" is
// kept, as the second write shows.
TEST_F(ProfileTest, DefaultProfileStoresOnlyWhatDiffersFromTheSettings) {
  CProfile p("Plain");
  p.host = "  ftp.example.org ";
  p.login = "anonymous";
  p.initialPath = "/pub/";
  ASSERT_TRUE(p.Write());
  EXPECT_EQ(StoredValueNames("Plain"),
            (std::vector<std::string>{"Host", "Login", "InitialPath", "AnonLogin", "CacheData", "Description"}));
  EXPECT_EQ(StoredString("Plain", "Host"), "ftp.example.org");
  EXPECT_EQ(StoredString("Plain", "InitialPath"), "/pub");

  p.anonymous = 0;
  p.password = "secret";
  p.port = 2121;
  p.retryDelay = 30;
  p.initialPath = "/";
  ASSERT_TRUE(p.Write());
  // The changed fields add Type, Retry Delay and Port after the values that were already stored.
  // The password goes under "Type" in scrambled form, never in clear.
  EXPECT_EQ(StoredValueNames("Plain"), (std::vector<std::string>{"Host", "Login", "InitialPath", "AnonLogin",
                                                                 "CacheData", "Description", "Type", "Retry Delay",
                                                                 "Port"}));
  EXPECT_EQ(StoredString("Plain", "InitialPath"), "/");
  EXPECT_EQ(StoredString("Plain", "Type"), CProfile::ScramblePassword("secret"));

  CProfile back("Plain");
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.password, "secret");
  EXPECT_EQ(back.port, 2121);
  EXPECT_EQ(back.retryDelay, 30);
  EXPECT_EQ(back.anonymous, 0);
}

// "Features" is stored only when set: a profile stored without it, and one
// that turns it off again, read back with the basic dialogue.
TEST_F(ProfileTest, FeaturesAreStoredOnlyWhenAskedFor) {
  // A profile written without features reads back 0, and setting features to 0 again removes the
  // stored value rather than storing 0.
  CProfile p("Modern");
  p.host = "ftp.example.org";
  ASSERT_TRUE(p.Write());
  CProfile back("Modern");
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.features, 0);
  p.features = 1;
  ASSERT_TRUE(p.Write());
  EXPECT_EQ(StoredValueNames("Modern").back(), "Features");
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.features, 1);
  p.features = 0;
  ASSERT_TRUE(p.Write());
  const std::vector<std::string> names = StoredValueNames("Modern");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Features"), 0);
}

// "Encryption" and "TrustedCertificate" are stored only when set; a damaged
// value reads as plain, or as no trusted certificate.
TEST_F(ProfileTest, EncryptionAndTrustedCertificateRoundTripAndDamagedValuesReadAsNone) {
  // Thirty-two uppercase hex bytes separated by colons, the shape IsFingerprint accepts.
  const std::string fingerprint =
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  CProfile p("Secure");
  p.host = "ftp.example.org";
  ASSERT_TRUE(p.Write());
  std::vector<std::string> names = StoredValueNames("Secure");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Encryption"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "TrustedCertificate"), 0);

  p.encryption = 3;
  p.trustedCertificate = fingerprint;
  ASSERT_TRUE(p.Write());
  CProfile back("Secure");
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.encryption, 3);
  EXPECT_EQ(back.trustedCertificate, fingerprint);

  const RegPath key = KeyOf("Secure");
  // Encryption values from 4 upward, up to the largest DWORD, read back as 0. The valid value 3
  // above reads back unchanged.
  for (uint32_t damaged : {4u, 0xFFFFFFFFu}) {
    ASSERT_EQ(Registry::Instance().SetValue(RegRoot::CurrentUser, key, "Encryption", RegValue::MakeDword(damaged)),
              RegStatus::Ok);
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(back.encryption, 0) << damaged;
  }
  // A short, malformed or empty fingerprint reads back as no certificate.
  for (const char* bad : {"AB:CD", "not a fingerprint", ""}) {
    ASSERT_EQ(Registry::Instance().SetValue(RegRoot::CurrentUser, key, "TrustedCertificate", RegValue::MakeSz(bad)),
              RegStatus::Ok);
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(back.trustedCertificate, "") << bad;
  }
}

// A certificate trusted while connected is stored into the stored site of
// that host alone, and nothing else of it changes.
TEST_F(ProfileTest, ATrustedCertificateIsStoredOnlyIntoTheStoredSiteOfItsHost) {
  const std::string fingerprint =
      "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";
  // Each failed call leaves the stored profile unchanged. The successful call adds only
  // TrustedCertificate and keeps the initial path.
  CProfile p("Site");
  p.host = "ftp.example.org";
  p.initialPath = "/pub";
  ASSERT_TRUE(p.Write());
  EXPECT_FALSE(StoreTrustedCertificate("Site", "other.example.org", fingerprint));
  EXPECT_FALSE(StoreTrustedCertificate("Nowhere", "ftp.example.org", fingerprint));
  EXPECT_FALSE(StoreTrustedCertificate("Site", "ftp.example.org", "AB:CD"));
  EXPECT_EQ(StoredString("Site", "TrustedCertificate"), "<missing>");
  EXPECT_TRUE(StoreTrustedCertificate("Site", "ftp.example.org", fingerprint));
  CProfile back("Site");
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.trustedCertificate, fingerprint);
  EXPECT_EQ(back.initialPath, "/pub");
  // The fingerprint checks fail on a dropped first character, on a separator other than ':' and on
  // a non-hex digit.
  EXPECT_FALSE(IsFingerprint(fingerprint.substr(1)));
  EXPECT_FALSE(IsFingerprint(std::string(fingerprint).replace(2, 1, "-")));
  EXPECT_FALSE(IsFingerprint(std::string(fingerprint).replace(0, 1, "G")));
}

// "Follows" stores no retry delay, so its Read picks up the RetryWait setting written afterwards.
// "Own" keeps its stored 5.
TEST_F(ProfileTest, ValuesNotStoredFollowLaterSettingChanges) {
  CProfile follows("Follows"), own("Own");
  own.retryDelay = 5;
  ASSERT_TRUE(follows.Write());
  ASSERT_TRUE(own.Write());
  WriteProfileInt(kSettingsSection, "RetryWait", 42);
  WriteProfileInt(kSettingsSection, "PasvMode", 1);
  WriteProfileString(kSettingsSection, "DownloadPath", "/home/u/Downloads/");
  CProfile a("Follows"), b("Own");
  ASSERT_TRUE(a.Read());
  ASSERT_TRUE(b.Read());
  EXPECT_EQ(a.retryDelay, 42);
  EXPECT_EQ(b.retryDelay, 5);
  EXPECT_EQ(a.pasvMode, 1);
  EXPECT_EQ(a.downloadPath, "/home/u/Downloads/");
}

// Passive data connections unless the user stored another choice. A
// profile stores its choice only where it differs from the setting, so
// what it was written with is what it reads back, and a profile stored
// without a choice follows the setting, whose stored 0 still means active.
TEST_F(ProfileTest, PassiveIsTheDefaultAndEveryStoredChoiceIsKept) {
  // With no PasvMode setting stored, the setting reads as 1, passive.
  EXPECT_EQ(PasvModeSetting(), 1);
  CProfile passive("Passive"), active("Active");
  EXPECT_EQ(passive.pasvMode, 1);
  active.pasvMode = 0;
  ASSERT_TRUE(passive.Write());
  ASSERT_TRUE(active.Write());
  EXPECT_EQ(StoredInt("Passive", "PasvMode"), -1);
  EXPECT_EQ(StoredInt("Active", "PasvMode"), 0);

  struct Case {
    int setting;  // -1: not stored
    int fresh, passive, active;
  };
  // Rows are: stored setting, then the expected mode for a new profile, for "Passive" (nothing
  // stored) and for "Active" (0 stored). Under a stored 0, "Passive" follows the setting and reads
  // 0, while "Active" reads its stored 0.
  const Case cases[] = {{-1, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    if (c.setting >= 0) WriteProfileInt(kSettingsSection, "PasvMode", c.setting);
    EXPECT_EQ(PasvModeSetting(), c.setting >= 0 ? c.setting : 1);
    EXPECT_EQ(CProfile("Fresh").pasvMode, c.fresh);
    CProfile p("Passive"), a("Active");
    ASSERT_TRUE(p.Read());
    ASSERT_TRUE(a.Read());
    EXPECT_EQ(p.pasvMode, c.passive);
    EXPECT_EQ(a.pasvMode, c.active);
  }

  // Under a stored 0 the choices swap places in the store, and read back.
  WriteProfileInt(kSettingsSection, "PasvMode", 0);
  // Now 1 differs from the setting and is stored, while 0 matches it and is not stored.
  CProfile nowPassive("Now Passive"), nowActive("Now Active");
  nowPassive.pasvMode = 1;
  nowActive.pasvMode = 0;
  ASSERT_TRUE(nowPassive.Write());
  ASSERT_TRUE(nowActive.Write());
  EXPECT_EQ(StoredInt("Now Passive", "PasvMode"), 1);
  EXPECT_EQ(StoredInt("Now Active", "PasvMode"), -1);
  CProfile p("Now Passive"), a("Now Active");
  ASSERT_TRUE(p.Read());
  ASSERT_TRUE(a.Read());
  EXPECT_EQ(p.pasvMode, 1);
  EXPECT_EQ(a.pasvMode, 0);
}

TEST_F(ProfileTest, AnonymousPasswordIsTheEmailAndMissingAnonLoginMeansNoPassword) {
  // An anonymous profile never stores its password; Read fills it from the Email setting.
  WriteProfileString(kSettingsSection, "Email", "me@example.org");
  CProfile anon("Anon");
  anon.password = "never stored";
  ASSERT_TRUE(anon.Write());
  CProfile back("Anon");
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.password, "me@example.org");

  // A profile written straight into the registry without AnonLogin reads as non-anonymous with an
  // empty password, even though a scrambled Type is present.
  Registry::Instance().SetValue(RegRoot::CurrentUser, KeyOf("Bare"), "Host", RegValue::MakeSz("h"));
  Registry::Instance().SetValue(RegRoot::CurrentUser, KeyOf("Bare"), "Type",
                                RegValue::MakeSz(CProfile::ScramblePassword("x")));
  CProfile bare("Bare");
  ASSERT_TRUE(bare.Read());
  EXPECT_EQ(bare.anonymous, 0);
  EXPECT_EQ(bare.password, "");
  EXPECT_EQ(bare.retries, 1);
}

TEST_F(ProfileTest, ReadOfAMissingProfileFailsAndChangesNothing) {
  // Read returns false and leaves every field as it was, here the host.
  CProfile p("Nowhere");
  p.host = "kept";
  EXPECT_FALSE(p.Read());
  EXPECT_EQ(p.host, "kept");
}

TEST_F(ProfileTest, AwkwardNamesAndValuesRoundTrip) {
  // The backslash, slash, quotes, '=' and non-ASCII letters must come back unchanged, both in the
  // profile name and in the values.
  const std::string name = "Site \\ with / \"quotes\" = and Ünïcode";
  CProfile p(name);
  p.host = "h\\o/s\"t=";
  p.description = "Beschreibung: \"süß\"\\n";
  p.anonymous = 0;
  p.password = "pa=ss\\wörd\"";
  ASSERT_TRUE(p.Write());
  EXPECT_EQ(ProfileNames(), std::vector<std::string>{name});
  CProfile back(name);
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.host, p.host);
  EXPECT_EQ(back.description, p.description);
  EXPECT_EQ(back.password, p.password);
}

TEST_F(ProfileTest, FindByHostIsExactAndCaseSensitive) {
  for (auto [name, host] : {std::pair{"One", "FTP.Example.org"}, {"Two", "ftp.example.org"}}) {
    CProfile p(name);
    p.host = host;
    ASSERT_TRUE(p.Write());
  }
  // The constructor argument is the host to look for. On a match FindByHost replaces name with the
  // matching profile's name; on no match name stays the argument.
  CProfile found("ftp.example.org");
  ASSERT_TRUE(found.FindByHost());
  EXPECT_EQ(found.name, "Two");
  CProfile none("FTP.EXAMPLE.ORG");
  EXPECT_FALSE(none.FindByHost());
  EXPECT_EQ(none.name, "FTP.EXAMPLE.ORG");
}

TEST_F(ProfileTest, ClearTextPasswordsAreConvertedOnce) {
  // Writes raw values as an older store would have held them, with the password in clear under
  // "Password".
  auto set = [](const std::string& profile, const char* value, RegValue v) {
    Registry::Instance().SetValue(RegRoot::CurrentUser, KeyOf(profile), value, v);
  };
  set("User", "AnonLogin", RegValue::MakeDword(0));
  set("User", "Password", RegValue::MakeSz("hunter2"));
  set("Anon", "AnonLogin", RegValue::MakeDword(1));
  set("Anon", "Password", RegValue::MakeSz("me@x"));
  set("NoFlag", "Password", RegValue::MakeSz(""));
  // Every "Password" value is removed. Only a profile with AnonLogin 0 gets it back as a scrambled
  // Type, and afterwards the Secure setting is 1.
  ConvertClearTextPasswords();
  EXPECT_EQ(StoredString("User", "Type"), CProfile::ScramblePassword("hunter2"));
  for (const char* profile : {"User", "Anon", "NoFlag"}) EXPECT_EQ(StoredString(profile, "Password"), "<missing>");
  EXPECT_EQ(StoredString("Anon", "Type"), "<missing>");
  EXPECT_EQ(StoredString("NoFlag", "Type"), "<missing>");
  EXPECT_EQ(GetProfileInt(kSettingsSection, "Secure", 0), 1);
  CProfile user("User");
  ASSERT_TRUE(user.Read());
  EXPECT_EQ(user.password, "hunter2");
}

TEST_F(ProfileTest, SampleProfilesAreAnonymousAndInOrder) {
  // Fifteen sample profiles are written, and ProfileNames lists them in the order they were
  // created.
  CreateSampleProfiles();
  std::vector<std::string> names = ProfileNames();
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "Tarnwick Home");
  EXPECT_EQ(names.back(), "Happy Puppy");
  EXPECT_EQ(StoredValueNames("SimTel"),
            (std::vector<std::string>{"Host", "Login", "InitialPath", "AnonLogin", "Description"}));
  CProfile simtel("SimTel");
  ASSERT_TRUE(simtel.Read());
  EXPECT_EQ(simtel.initialPath, "/SimTel");
  EXPECT_EQ(simtel.login, "anonymous");
  EXPECT_EQ(simtel.anonymous, 1);

  // An empty profile name is refused. When a login and password are given, Type is stored between
  // Login and InitialPath.
  EXPECT_FALSE(WriteSampleProfile("", "h", "", "", "", ""));
  ASSERT_TRUE(WriteSampleProfile("Mine", "h", "bob", "pw", "", ""));
  EXPECT_EQ(StoredValueNames("Mine"), (std::vector<std::string>{"Host", "Login", "Type", "InitialPath", "AnonLogin"}));
}

}  // namespace
}  // namespace tarn
