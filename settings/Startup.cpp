/*
 * Start-up steps that touch only the settings store or registry keys. Old setting values are
 * removed, default description-file names are seeded, and the program folder is recorded.
 * Passwords are converted once, and another key's presence is checked. ConvertPasswordsOnce relies
 * on ConvertClearTextPasswords setting "Secure" to 1, so later starts skip the conversion.
 */
#include "settings/Startup.h"

#include "settings/DesktopShortcut.h"
#include "settings/Profile.h"
#include "settings/Settings.h"
#include "platform/Registry.h"

namespace tarn {

void RemoveObsoleteSettings() {
  // Results are ignored; removing a value that is already absent counts as success anyway.
  for (const char* name : {"TempPath", "Archie", "AutoReconnect", "UploadPath"})
    WriteProfileString(kSettingsSection, name, nullptr);
}

namespace {

RegPath DescriptionFilesKey() { return {"Software", kRegistryKey, "DescriptionFiles"}; }
// Longer value names are no file names.
constexpr size_t kMaxDescriptionName = 260;

}  // namespace

bool EnsureDescriptionFiles() {
  Registry& registry = Registry::Instance();
  const RegPath key = DescriptionFilesKey();
  // An existing key is left as it is, even when the user emptied it, so deleted names do not come
  // back.
  if (registry.KeyExists(RegRoot::CurrentUser, key)) return true;
  bool ok = true;
  for (const char* name : {"index", "index.txt", "00-index.txt", "00_index.txt", "00index"})
    ok = registry.SetValue(RegRoot::CurrentUser, key, name, RegValue::MakeSz("")) == RegStatus::Ok && ok;
  return ok;
}

std::vector<std::string> ReadDescriptionFileNames() {
  // The length cap goes to ValueNames together with the key.
  return ValueNames(Registry::Instance(), RegRoot::CurrentUser, DescriptionFilesKey(), kMaxDescriptionName);
}

bool SaveDescriptionFileNames(const std::vector<std::string>& names) {
  return StoreValueNames(Registry::Instance(), RegRoot::CurrentUser, DescriptionFilesKey(), names);
}

std::string ProgramFolder() {
  const std::string path = RunningProgram();
  auto slash = path.rfind('/');
  // "/usr/bin/prog" gives "/usr/bin/"; a path without "/" gives "".
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

void WriteAppPath() {
  std::string folder = ProgramFolder();
  // When the folder cannot be found, the stored "AppPath" stays as it was.
  if (!folder.empty()) WriteProfileString(kSettingsSection, "AppPath", folder.c_str());
}

bool ConvertPasswordsOnce() {
  // True only when the conversion ran on this call.
  if (GetProfileInt(kSettingsSection, "Secure", 0) != 0) return false;
  ConvertClearTextPasswords();
  return true;
}

bool QuickViewInstalled() {
  return Registry::Instance().KeyExists(RegRoot::CurrentUser, {"Software", "Inso", "Quick View Plus"});
}

}  // namespace tarn
