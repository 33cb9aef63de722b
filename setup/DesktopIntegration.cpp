#include "setup/DesktopIntegration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>

#include "settings/DesktopShortcut.h"
#include "settings/UserFolders.h"
#include "folders/FolderCache.h"
#include "platform/Utf8.h"
#include "setup/Distribution.h"
#include "setup/ExpandCopy.h"
#include "setup/FolderPath.h"

namespace tarn::setup {
namespace {

// A mimeapps.list larger than this is not a file we edit.
constexpr size_t kMaxMimeappsBytes = size_t{1} << 20;
constexpr int kHelperTimeoutMs = 30000;

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return WithTrailingSlash(value);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return WithTrailingSlash(home) + fallback;
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || !CreateFolderPath(path.substr(0, slash))) return false;
  return WriteFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}) &&
         chmod(path.c_str(), mode) == 0;
}

void RefreshEntryCache(const DesktopPlaces& places) {
  const std::string tool = FindProgram("update-desktop-database");
  if (!tool.empty()) RunProgram(tool, {WithoutTrailingSlash(places.applications)}, kHelperTimeoutMs);
}

}  // namespace

DesktopPlaces CurrentDesktopPlaces() {
  DesktopPlaces places;
  const std::string data = geteuid() == 0 ? std::string("/usr/local/share/") : XdgFolder("XDG_DATA_HOME", ".local/share/");
  if (!data.empty()) {
    places.applications = data + "applications/";
    places.icons = data + "icons/hicolor/scalable/apps/";
  }
  places.desktop = DesktopFolder();
  const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config/");
  if (!config.empty()) places.mimeapps = config + "mimeapps.list";
  return places;
}

const std::vector<std::string>& FtpSchemeTypes() {
  static const std::vector<std::string> types = {"x-scheme-handler/ftp", "x-scheme-handler/ftps",
                                                 "x-scheme-handler/ftpes", "x-scheme-handler/sftp"};
  return types;
}

std::string ApplicationEntryText(const std::string& folder, bool hidden) {
  const std::string program = folder + kProgramName;
  if (!IsUtf8(program) || program.find('\0') != std::string::npos) return {};
  const std::string exec = DesktopExecArgument(program);
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Tarnwick\n"
      "GenericName=FTP Client\n"
      "Comment=Browse and transfer files on FTP sites\n"
      "Exec=" + exec + " %u\n"
      "Icon=" + std::string(kIconName) + "\n"
      "Terminal=false\n"
      "Categories=Network;FileTransfer;\n"
      "MimeType=";
  for (const std::string& type : FtpSchemeTypes()) text += type + ";";
  text += "\n";
  if (hidden) text += "NoDisplay=true\n";
  text +=
      "Actions=Uninstall;\n"
      "\n"
      "[Desktop Action Uninstall]\n"
      "Name=Uninstall Tarnwick\n"
      "Exec=" + exec + " /uninstall\n";
  return text;
}

bool InstallApplicationEntry(const DesktopPlaces& places, const std::string& folder, bool hidden) {
  const std::string text = ApplicationEntryText(folder, hidden);
  if (text.empty() || places.applications.empty()) return false;
  bool ok = WriteText(places.applications + kApplicationEntryName, text, 0644);
  ok = CreateFolderPath(WithoutTrailingSlash(places.icons)) &&
       ExpandCopy(folder + "tarnwick.svg", places.icons + kIconName + ".svg", 0644) && ok;
  RefreshEntryCache(places);
  return ok;
}

bool CreateDesktopShortcut(const DesktopPlaces& places, const std::string& folder) {
  const std::string text = ApplicationEntryText(folder, false);
  if (text.empty() || places.desktop.empty()) return false;
  return WriteText(places.desktop + kDesktopShortcutName, text, 0755);
}

std::string WithDefaultApplications(const std::string& text, const std::vector<std::string>& types,
                                    const std::string& entry) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  auto isHeader = [](const std::string& line) { return !line.empty() && line[0] == '['; };
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "[Default Applications]") {
      header = i;
      break;
    }
  if (header == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back("[Default Applications]");
    header = lines.size() - 1;
  }
  // The section's old lines for these types go; the new ones lead it.
  size_t end = header + 1;
  while (end < lines.size() && !isHeader(lines[end])) ++end;
  std::vector<std::string> section;
  for (size_t i = header + 1; i < end; ++i) {
    bool replaced = false;
    for (const std::string& type : types)
      if (lines[i].rfind(type + "=", 0) == 0) replaced = true;
    if (!replaced) section.push_back(lines[i]);
  }
  std::vector<std::string> result(lines.begin(), lines.begin() + static_cast<long>(header) + 1);
  for (const std::string& type : types) result.push_back(type + "=" + entry + ";");
  result.insert(result.end(), section.begin(), section.end());
  result.insert(result.end(), lines.begin() + static_cast<long>(end), lines.end());
  std::string out;
  for (const std::string& line : result) out += line + "\n";
  // One blank line at most at the end.
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out;
}

bool AssociateFtpUrls(const DesktopPlaces& places) {
  const std::string xdgMime = FindProgram("xdg-mime");
  if (!xdgMime.empty()) {
    std::vector<std::string> arguments = {"default", kApplicationEntryName};
    arguments.insert(arguments.end(), FtpSchemeTypes().begin(), FtpSchemeTypes().end());
    if (RunProgram(xdgMime, arguments, kHelperTimeoutMs)) return true;
  }
  if (places.mimeapps.empty()) return false;
  std::string text;
  if (auto bytes = ReadCacheFileBytes(places.mimeapps, kMaxMimeappsBytes)) {
    text.assign(bytes->begin(), bytes->end());
  } else if (access(places.mimeapps.c_str(), F_OK) == 0) {
    return false;  // there but unreadable or too large: left alone
  }
  return WriteText(places.mimeapps, WithDefaultApplications(text, FtpSchemeTypes(), kApplicationEntryName), 0644);
}

void RemoveDesktopEntries(const DesktopPlaces& places) {
  if (!places.applications.empty()) unlink((places.applications + kApplicationEntryName).c_str());
  if (!places.icons.empty()) unlink((places.icons + kIconName + ".svg").c_str());
  if (!places.desktop.empty()) unlink((places.desktop + kDesktopShortcutName).c_str());
  if (!places.applications.empty()) RefreshEntryCache(places);
}

std::string FindProgram(const std::string& name) {
  return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
                std::string* output) {
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QString::fromStdString(program), list);
  if (!process.waitForStarted(timeoutMs)) return false;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(timeoutMs);
    return false;
  }
  if (output) *output = process.readAllStandardOutput().toStdString();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace tarn::setup
