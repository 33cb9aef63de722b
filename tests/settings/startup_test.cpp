/*
 * Tests the start-up chores: removing obsolete values from the settings section, filling the
 * DescriptionFiles key with default names, recording the program folder as AppPath, and converting
 * clear-text profile passwords once. Each test holds a TempRegistry so its writes stay out of the
 * real store.
 */
#include "settings/Startup.h"

#include <gtest/gtest.h>

#include "settings/Profile.h"
#include "settings/Settings.h"
#include "platform/Registry.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

const RegPath kDescriptionFiles{"Software", "Tarnwick", "DescriptionFiles"};

TEST(StartupTest, RemovesTheObsoleteValuesOnly) {
  test::TempRegistry registry;
  // Email is written along with the four obsolete names as a control that must survive.
  for (const char* name : {"TempPath", "Archie", "AutoReconnect", "UploadPath", "Email"})
    WriteProfileString(kSettingsSection, name, "x");
  RemoveObsoleteSettings();
  for (const char* name : {"TempPath", "Archie", "AutoReconnect", "UploadPath"})
    EXPECT_EQ(GetProfileString(kSettingsSection, name, "<gone>"), "<gone>") << name;
  EXPECT_EQ(GetProfileString(kSettingsSection, "Email", ""), "x");
}

TEST(StartupTest, DescriptionFilesGetTheirDefaultsOnlyWhenMissing) {
  test::TempRegistry registry;
  ASSERT_TRUE(EnsureDescriptionFiles());
  std::vector<std::string> names;
  for (const auto& v : Registry::Instance().EnumValues(RegRoot::CurrentUser, kDescriptionFiles))
    names.push_back(v.name);
  // The expected list also fixes the order in which EnumValues reports the values.
  EXPECT_EQ(names, (std::vector<std::string>{"index", "index.txt", "00-index.txt", "00_index.txt", "00index"}));

  Registry::Instance().DeleteValue(RegRoot::CurrentUser, kDescriptionFiles, "index");
  // With the key already there, a second call adds nothing back: the deleted "index" stays gone
  // and four values remain.
  ASSERT_TRUE(EnsureDescriptionFiles());
  EXPECT_EQ(Registry::Instance().EnumValues(RegRoot::CurrentUser, kDescriptionFiles).size(), 4u);
}

TEST(StartupTest, AppPathIsTheProgramFolder) {
  test::TempRegistry registry;
  WriteAppPath();
  const std::string path = GetProfileString(kSettingsSection, "AppPath", "");
  ASSERT_FALSE(path.empty());
  // The stored folder is absolute and ends with a slash.
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.back(), '/');
}

TEST(StartupTest, PasswordsAreConvertedOnce) {
  test::TempRegistry registry;
  const RegPath key{"Software", "Tarnwick", "Profiles", "Old"};
  auto& reg = Registry::Instance();
  reg.SetValue(RegRoot::CurrentUser, key, "Host", RegValue::MakeSz("h"));
  reg.SetValue(RegRoot::CurrentUser, key, "Login", RegValue::MakeSz("me"));
  reg.SetValue(RegRoot::CurrentUser, key, "AnonLogin", RegValue::MakeDword(0));
  reg.SetValue(RegRoot::CurrentUser, key, "Password", RegValue::MakeSz("clear"));
  // Conversion returns true, removes the profile's Password value and records Secure as 1 in the
  // settings section.
  EXPECT_TRUE(ConvertPasswordsOnce());
  EXPECT_FALSE(reg.QueryValue(RegRoot::CurrentUser, key, "Password"));
  EXPECT_EQ(GetProfileInt(kSettingsSection, "Secure", 0), 1);

  // Secure set: a clear-text password written later stays as it is.
  reg.SetValue(RegRoot::CurrentUser, key, "Password", RegValue::MakeSz("again"));
  // With Secure already 1 the call returns false and leaves the new clear-text value in place.
  EXPECT_FALSE(ConvertPasswordsOnce());
  EXPECT_TRUE(reg.QueryValue(RegRoot::CurrentUser, key, "Password"));
}

}  // namespace
}  // namespace tarn
