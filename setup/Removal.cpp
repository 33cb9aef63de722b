#include "setup/Removal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/Distribution.h"
#include "setup/Registration.h"

namespace tarn::setup {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Calls `each` with the name of every entry of the folder but "." and "..".
template <class Each>
void ForEachEntry(const std::string& folder, Each each) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") each(name);
  }
  closedir(dir);
}

// Deletes every "*.dat" file of tarn's cache folder (links are removed,
// never followed).
void DeleteCacheFiles(const std::string& folder) {
  std::vector<std::string> names;
  ForEachEntry(folder, [&](const std::string& name) {
    if (EndsWith(name, ".dat")) names.push_back(name);
  });
  for (const std::string& name : names) unlink((folder + name).c_str());
}

bool HoldsAnything(const std::string& folder) {
  bool any = false;
  ForEachEntry(folder, [&](const std::string&) { any = true; });
  return any;
}

// A path relative to the installation folder that names one of the product's
// files: an installed file, or a distribution file beside them (setup run
// from the folder it installs into).
bool IsProductFile(const std::string& path) {
  for (const DistributionFile& file : DistributionFiles())
    if (path == file.destination || path == file.source) return true;
  return false;
}

// A path relative to the installation folder that leads to an installed
// file ("lib", "lib/tarnwick").
bool IsProductFolder(const std::string& path) {
  for (const std::string& file : InstalledFiles())
    if (file.size() > path.size() && file.compare(0, path.size(), path) == 0 && file[path.size()] == '/')
      return true;
  return false;
}

bool IsRealFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `below` is "" or a product folder ending in "/".
bool HoldsForeignEntries(const std::string& folder, const std::string& below) {
  bool foreign = false;
  ForEachEntry(folder + below, [&](const std::string& name) {
    const std::string path = below + name;
    if (foreign || IsProductFile(path)) return;
    if (IsProductFolder(path) && IsRealFolder(folder + path) && !HoldsForeignEntries(folder, path + "/")) return;
    foreign = true;
  });
  return foreign;
}

}  // namespace

const std::vector<std::string>& InstalledFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list;
    for (const DistributionFile& file : DistributionFiles()) list.push_back(file.destination);
    return list;
  }();
  return files;
}

bool HoldsForeignFiles(const std::string& folder) {
  return HoldsForeignEntries(WithTrailingSlash(folder), "");
}

RemovalResult RemoveProduct(Registry& registry, const RemovalPlaces& places) {
  RemovalResult result;
  Unregister(registry);
  RemoveDesktopEntries(places.desktop);
  if (!places.cacheFolder.empty()) {
    DeleteCacheFiles(places.cacheFolder);
    rmdir(places.cacheFolder.c_str());  // only when nothing else is there
  }
  if (places.installFolder.empty() || places.installFolder[0] != '/') return result;
  const std::string folder = WithTrailingSlash(places.installFolder);
  for (const std::string& file : InstalledFiles()) unlink((folder + file).c_str());
  // The library's folders, when they hold nothing else.
  rmdir((folder + kLibraryFolder).c_str());
  rmdir((folder + "lib").c_str());
  result.foreignFilesRemain = HoldsAnything(folder);
  result.folderRemoved = !result.foreignFilesRemain && rmdir(WithoutTrailingSlash(folder).c_str()) == 0;
  return result;
}

}  // namespace tarn::setup
