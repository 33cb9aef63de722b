/*
 * Turns what a drop target hands back into a local folder ending in "/", refusing anything that is
 * not local, not absolute, malformed, or holds "." or "..". CheckDropFolder then looks at the
 * folder on disk. A "file:" address goes through three steps: its host is checked, its path is
 * percent-decoded, and PlainAbsolutePath reduces the result to components joined by single
 * slashes. XdsFileName shapes the name offered to XDS targets.
 */
#include "session/DropDestination.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>


#include "platform/Utf8.h"

namespace tarn {
namespace {

// The byte limit for one name component; XdsFileName stops adding bytes before it would pass it.
constexpr size_t kMaxFileName = 255;

struct LocalPath {
  std::string path;  // absolute, components joined by one "/"
  std::string refusal;
};

LocalPath PathRefused(std::string why) { return {std::string(), std::move(why)}; }

// Only ASCII letters are folded, so bytes of a UTF-8 name compare exactly; used for schemes and
// host names.
bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

// Minus one marks a character that is not a hex digit, which the decoder refuses.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An absolute path made plain: "//" becomes "/", a trailing "/" goes;
// "." and ".." components and NULs are refused.
LocalPath PlainAbsolutePath(std::string_view path) {
  if (path.empty() || path[0] != '/') return PathRefused("the path is not absolute");
  if (path.find('\0') != std::string_view::npos) return PathRefused("the address is malformed");
  std::string plain;
  size_t start = 0;
  // Empty components, from "//" or a trailing "/", are skipped; for example "/home//me/" gives
  // "/home/me".
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view component = path.substr(start, slash - start);
    if (component == "." || component == "..") return PathRefused("the path holds \".\" or \"..\"");
    if (!component.empty()) {
      plain += '/';
      plain += component;
    }
    start = slash + 1;
  }
  // The root alone leaves no component, so "/" is put back.
  if (plain.empty()) plain = "/";
  if (plain.size() >= PATH_MAX) return PathRefused("the path is too long");
  return {plain, std::string()};
}

// The local path of a "file:" address, percent-decoded.
LocalPath PathFromFileUri(std::string_view uri, std::string_view hostName) {
  if (!StartsWithNoCase(uri, "file:")) return PathRefused("the target did not name a local file");
  std::string_view rest = uri.substr(5);
  // With "//" a host follows, which must be empty, "localhost" or this machine's name. "file:/x"
  // has no host and goes straight to the path check.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return PathRefused("the address is malformed");
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !SameAsciiNoCase(host, "localhost") && !SameAsciiNoCase(host, hostName))
      return PathRefused("the folder is on another computer (" + std::string(host) + ")");
    rest.remove_prefix(slash);
  }
  // This also refuses "file:x", a relative address.
  if (!rest.starts_with('/')) return PathRefused("the address is malformed");
  std::string decoded;
  decoded.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // Targets escape these in a file's name; bare, they would end the path.
    if (c == '?' || c == '#' || c == '\0') return PathRefused("the address is malformed");
    if (c != '%') {
      decoded += c;
      continue;
    }
    // Both digits must lie before the end, so a "%4" at the end is refused. For example, "%20"
    // gives 2*16+0 = 32.
    const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
    if (high < 0 || low < 0) return PathRefused("the address is malformed");
    // A decoded byte is checked only afterwards, by PlainAbsolutePath: "%00" is refused there as a
    // NUL, "%2e%2e" as "..", and "%2F" becomes a separator.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return PlainAbsolutePath(decoded);
}

// Only called on a taken path, which PlainAbsolutePath never leaves empty, so back() has a
// character to read.
std::string AsFolder(std::string path) {
  if (path.back() != '/') path += '/';
  return path;
}

DropFolder Refusal(const LocalPath& path) { return DropFolder::Refused(path.refusal); }

}  // namespace

DropFolder FolderFromXdsUri(std::string_view written, std::string_view hostName) {
  // The size is checked before anything else, so an oversized answer is refused before it is
  // parsed.
  if (written.size() > kMaxDropAnswer) return DropFolder::Refused("the target's answer is too long");
  // libfm writes the address with its terminating NUL.
  while (!written.empty() && written.back() == '\0') written.remove_suffix(1);
  if (written.empty()) return DropFolder::Refused("the target named no folder");
  // A name the target resolved ends the address; one ending in "/" names
  // no file, so its folder is not known for sure.
  if (written.back() == '/') return DropFolder::Refused("the target named no file");
  const LocalPath file = PathFromFileUri(written, hostName);
  if (!file.refusal.empty()) return Refusal(file);
  if (file.path == "/") return DropFolder::Refused("the target named no file");
  // Keeps everything up to and including the last "/": "/home/me/a.txt" gives "/home/me/".
  return {file.path.substr(0, file.path.rfind('/') + 1), std::string()};
}

DropFolder FolderFromArkPath(std::string_view path, std::string_view desktopFolder, std::string_view hostName) {
  if (path.size() > kMaxDropAnswer) return DropFolder::Refused("the target's answer is too long");
  if (path.empty()) return DropFolder::Refused("the target named no folder");
  LocalPath folder;
  if (path[0] == '/') {
    folder = PlainAbsolutePath(path);
  } else if (StartsWithNoCase(path, "desktop:")) {
    if (desktopFolder.empty()) return DropFolder::Refused("there is no desktop folder");
    std::string inside(desktopFolder);
    inside += '/';
    inside += path.substr(8);
    folder = PlainAbsolutePath(inside);
  } else if (StartsWithNoCase(path, "file:")) {
    folder = PathFromFileUri(path, hostName);
  } else {
    return DropFolder::Refused("the target did not name a local folder");
  }
  if (!folder.refusal.empty()) return Refusal(folder);
  return {AsFolder(folder.path), std::string()};
}

std::string CheckDropFolder(const std::string& folder) {
  struct stat st {};
  // stat follows links, so a link to a writable folder is taken as that folder.
  if (folder.empty() || stat(folder.c_str(), &st) != 0) return "the folder does not exist";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  // Write permission lets files be created there, and search permission lets them be reached by
  // path.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "the folder cannot be written";
  return {};
}

std::string XdsFileName(std::string_view remoteName) {
  std::string name;
  for (size_t i = 0; i < remoteName.size();) {
    const size_t length = Utf8SequenceLength(remoteName, i);
    // A byte for which Utf8SequenceLength gives 0, a "/" or a NUL becomes one "_", and the walk
    // moves on by one byte.
    if (length == 0 || remoteName[i] == '/' || remoteName[i] == '\0') {
      if (name.size() + 1 > kMaxFileName) break;
      name += '_';
      ++i;
      continue;
    }
    // A sequence that would pass the limit ends the name, rather than being cut in the middle.
    if (name.size() + length > kMaxFileName) break;
    name.append(remoteName.substr(i, length));
    i += length;
  }
  // A name that was all cut away, or is "." or "..", would not be one usable component.
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string ThisHostName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its final zero, so the name ends there even if it
  // was truncated. The name is empty on failure.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

}  // namespace tarn
