/*
 * Checks whether a path names a folder and builds absolute folder paths with stat and mkdir, one
 * component at a time.
 */
#include "setup/FolderPath.h"

#include <sys/stat.h>

#include <cerrno>

namespace tarn::setup {

bool FolderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolderPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::string prefix;
  size_t pos = 1;
  // Empty components are skipped, so "/a//b/" makes "/a" and then "/a/b". EEXIST with a folder
  // already there means another process made it first, which still counts as success.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) {
      prefix = path.substr(0, slash);
      if (!FolderExists(prefix) && mkdir(prefix.c_str(), 0755) != 0 && !(errno == EEXIST && FolderExists(prefix)))
        return false;
    }
    pos = slash + 1;
  }
  return FolderExists(path);
}

}  // namespace tarn::setup
