#include "settings/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tarn {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The value of `key` in a user-dirs file: KEY="$HOME/Downloads" or an
// absolute path in quotes; "" when absent or malformed.
std::string UserDir(const std::string& file, const std::string& key, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  // The file is a handful of short lines; a damaged one is not read on.
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    if (line.size() > 4096 || line.compare(0, key.size() + 2, key + "=\"") != 0) continue;
    const size_t close = line.rfind('"');
    if (close <= key.size() + 1) return {};
    std::string value = line.substr(key.size() + 2, close - key.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    return !value.empty() && value[0] == '/' ? value : std::string();
  }
  return {};
}

// The folder the user-dirs file names for `key`, or "" when it names none.
std::string NamedUserDir(const char* key, const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string configFolder = config && config[0] == '/' ? config : home.empty() ? "" : home + "/.config";
  return configFolder.empty() ? std::string() : UserDir(configFolder + "/user-dirs.dirs", key, home);
}

}  // namespace

std::string DesktopDownloadFolder() {
  const std::string home = HomeFolder();
  const std::string download = NamedUserDir("XDG_DOWNLOAD_DIR", home);
  if (!download.empty() && IsFolder(download)) return WithSlash(download);
  return WithSlash(home);
}

std::string DesktopFolder() {
  const std::string home = HomeFolder();
  const std::string desktop = NamedUserDir("XDG_DESKTOP_DIR", home);
  if (!desktop.empty()) return WithSlash(desktop);
  return home.empty() ? std::string() : home + "/Desktop/";
}

}  // namespace tarn
