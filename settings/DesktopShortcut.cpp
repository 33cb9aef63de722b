#include "settings/DesktopShortcut.h"
#include "platform/Utf8.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarn {
namespace {

// File names hold at most 255 bytes; ".desktop" takes 8 of them.
constexpr size_t kMaxStem = 240;

bool Writable(const std::string& text) { return text.find('\0') == std::string::npos && IsUtf8(text); }

}  // namespace

std::string DesktopStringValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DesktopExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return DesktopStringValue(quoted);
}

DesktopShortcut ProfileShortcut(const std::string& program, const std::string& profile) {
  return {program, "//" + profile, profile, "network-server"};
}

DesktopShortcut FolderShortcut(const std::string& program, const std::string& profile,
                               const std::string& folderName, const std::string& folderPath) {
  return {program, "//" + profile + "!" + folderPath, folderName + " on '" + profile + "'", "folder-remote"};
}

std::string DesktopEntryText(const DesktopShortcut& shortcut) {
  if (shortcut.program.empty() || shortcut.description.empty()) return {};
  for (const std::string* field : {&shortcut.program, &shortcut.arguments, &shortcut.description, &shortcut.icon})
    if (!Writable(*field)) return {};
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + DesktopStringValue(shortcut.description) + "\n";
  text += "Comment=" + DesktopStringValue(shortcut.description) + "\n";
  text += "Exec=" + DesktopExecArgument(shortcut.program);
  if (!shortcut.arguments.empty()) text += " " + DesktopExecArgument(shortcut.arguments);
  text += "\n";
  if (!shortcut.icon.empty()) text += "Icon=" + DesktopStringValue(shortcut.icon) + "\n";
  text += "Terminal=false\n";
  return text;
}

std::string ShortcutFileName(const std::string& description) {
  std::string stem;
  for (char c : description) stem += (c == '/' || c == '\0' || c == '\n' || c == '\r') ? '_' : c;
  if (!stem.empty() && stem[0] == '.') stem[0] = '_';
  if (stem.size() > kMaxStem) {
    size_t cut = kMaxStem;
    // Never cut inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  if (stem.empty()) stem = "_";
  return stem + ".desktop";
}

bool SaveDesktopShortcut(const std::string& folder, const DesktopShortcut& shortcut) {
  const std::string text = DesktopEntryText(shortcut);
  if (text.empty() || folder.empty()) return false;
  std::string dir = folder;
  if (dir.back() != '/') dir += '/';
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  // Written beside the target and renamed over it, so a link or a half
  // written file at the name is replaced, never followed.
  std::string temp = dir + ".tarn-shortcut-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0755) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), (dir + ShortcutFileName(shortcut.description)).c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

std::string RunningProgram() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace tarn
