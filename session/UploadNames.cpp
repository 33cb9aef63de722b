/*
 * Decides the name a local file is uploaded under. Only a name that fits the 8.3 short form has
 * its case changed, as the ConvertCase setting says.
 */
#include "session/UploadNames.h"

#include <cctype>
#include <cstring>

#include "settings/Settings.h"

namespace tarn {
namespace {

bool ShortNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The c != '\0' test is needed because strchr also finds the string's terminator.
  return std::isalnum(u) || (u < 0x80 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0');
}

}  // namespace

bool FitsShortName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // For example, "README.TXT" fits, while "a.b.c" fails because its extension "b.c" holds a dot.
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  for (char c : base)
    if (!ShortNameChar(c)) return false;
  for (char c : extension)
    if (!ShortNameChar(c)) return false;
  return true;
}

std::string ConvertCase(std::string name, int mode) {
  // Mode 0 lowers the whole name, and mode 1 also capitalizes the first character. Any other mode,
  // including the default 2, leaves the name as it is.
  if (mode != 0 && mode != 1) return name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (mode == 1 && !name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::string UploadName(const std::string& localName) {
  if (!FitsShortName(localName)) return localName;
  return ConvertCase(localName, GetProfileInt(kSettingsSection, "ConvertCase", 2));
}

}  // namespace tarn
