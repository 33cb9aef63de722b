/*
 * Joins a local folder and untrusted remote names into local paths, refusing any name that could
 * leave the folder. LocalPathUnder walks a relative remote path one component at a time through
 * LocalPathFor.
 */
#include "model/LocalNames.h"

namespace tarn {

bool IsSafeLocalName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> LocalPathFor(std::string_view localFolder, std::string_view remoteName) {
  if (localFolder.empty() || localFolder.find('\0') != std::string_view::npos || !IsSafeLocalName(remoteName))
    return std::nullopt;
  std::string path(localFolder);
  // The folder is known not to be empty here, so back() is defined.
  if (path.back() != '/') path += '/';
  path += remoteName;
  return path;
}

std::optional<std::string> LocalPathUnder(std::string_view localFolder, std::string_view remoteFolder,
                                          std::string_view remotePath) {
  // The remote folder must end in "/", so "/pub/ab" is not taken as inside "/pub/a/".
  if (remoteFolder.empty() || remoteFolder.back() != '/' || !remotePath.starts_with(remoteFolder))
    return std::nullopt;
  std::string_view rest = remotePath.substr(remoteFolder.size());
  if (rest.empty()) return std::nullopt;
  std::optional<std::string> path = std::string(localFolder);
  if (localFolder.empty() || localFolder.find('\0') != std::string_view::npos) return std::nullopt;
  // Example: rest "b/" under "/home/u" gives "/home/u/b"; "b//c" fails on its empty component.
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    // A trailing "/" (a folder) ends the path; an empty inner component does not pass.
    if (slash != std::string_view::npos && slash + 1 == rest.size()) {
      path = LocalPathFor(*path, component);
      return path;
    }
    path = LocalPathFor(*path, component);
    if (!path) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return path;
}

}  // namespace tarn
