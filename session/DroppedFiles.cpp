/*
 * Filters the paths of a drop onto the program: missing paths are skipped, and the program's own
 * marker folder ends the list.
 */
#include "session/DroppedFiles.h"

#include <sys/stat.h>

namespace tarn {
namespace {

bool IsMarkerFolder(const std::string& path, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return false;
  std::string plain = path;
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  const size_t slash = plain.rfind('/');
  return plain.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "tarndrop") == 0;
}

}  // namespace

std::vector<std::string> PathsToUpload(const std::vector<std::string>& dropped) {
  std::vector<std::string> paths;
  for (const std::string& path : dropped) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) continue;
    // This is break, not continue, so every path after the marker folder is dropped, even ones
    // that exist.
    if (IsMarkerFolder(path, info)) break;
    paths.push_back(path);
  }
  return paths;
}

}  // namespace tarn
