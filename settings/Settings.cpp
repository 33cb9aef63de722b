/*
 * Maps a section and entry onto a value under the application key in the current user's registry,
 * through the shared Registry instance. Reads give the default on a null section or entry, a
 * missing value or a value of the wrong type. Writes report success as a flag and create keys as
 * needed.
 */
#include "settings/Settings.h"

#include "platform/Registry.h"

namespace tarn {
namespace {

// Software\<key>\<app>
RegPath AppKeyPath() { return {"Software", kRegistryKey, kAppName}; }

// The application key's subkey; a section may itself name a path with "\".
RegPath SectionPath(const char* section) {
  // "A\\B" becomes two subkeys under the application key, A and then B.
  RegPath path = AppKeyPath();
  for (std::string& name : SplitRegPath(section)) path.push_back(std::move(name));
  return path;
}

}  // namespace

int GetProfileInt(const char* section, const char* entry, int def) {
  if (!section || !entry) return def;
  auto value = Registry::Instance().QueryValue(RegRoot::CurrentUser, SectionPath(section), entry);
  // No conversion is tried: a text value where an integer is asked for gives def.
  const uint32_t* dword = value ? value->AsDword() : nullptr;
  // Written by WriteProfileInt with the same bits, -1 stored as 0xFFFFFFFF reads back as -1.
  return dword ? static_cast<int>(*dword) : def;
}

std::string GetProfileString(const char* section, const char* entry, const char* def) {
  // A null def counts as an empty text.
  std::string fallback = def ? def : "";
  if (!section || !entry) return fallback;
  auto value = Registry::Instance().QueryValue(RegRoot::CurrentUser, SectionPath(section), entry);
  const std::string* text = value ? value->AsSz() : nullptr;
  return text ? *text : fallback;
}

bool WriteProfileInt(const char* section, const char* entry, int value) {
  if (!section || !entry) return false;
  // A negative int is stored as its unsigned bit pattern.
  RegValue dword = RegValue::MakeDword(static_cast<uint32_t>(value));
  return Registry::Instance().SetValue(RegRoot::CurrentUser, SectionPath(section), entry, dword) ==
         RegStatus::Ok;
}

bool WriteProfileString(const char* section, const char* entry, const char* value) {
  if (!section) return false;
  Registry& reg = Registry::Instance();
  RegPath path = SectionPath(section);
  // Removing what is already absent succeeds: the caller's aim holds.
  if (!entry) {
    // The application key itself is never removed through an empty section.
    if (path == AppKeyPath()) return false;
    // Deletes the section key together with all its subkeys and values.
    RegStatus status = reg.DeleteKeyTree(RegRoot::CurrentUser, path);
    return status == RegStatus::Ok || status == RegStatus::NotFound;
  }
  if (!value) {
    // Only this entry goes; the section key stays even when it is left empty.
    RegStatus status = reg.DeleteValue(RegRoot::CurrentUser, path, entry);
    return status == RegStatus::Ok || status == RegStatus::NotFound;
  }
  return reg.SetValue(RegRoot::CurrentUser, path, entry, RegValue::MakeSz(value)) == RegStatus::Ok;
}

}  // namespace tarn
