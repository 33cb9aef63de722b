#include "setup/Removal.h"

#include <dirent.h>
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

// Deletes every "*.dat" file of the folder (links are removed, never followed).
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

}  // namespace

const std::vector<std::string>& InstalledFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list;
    for (const DistributionFile& file : DistributionFiles()) list.push_back(file.destination);
    return list;
  }();
  return files;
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
  DeleteCacheFiles(folder);
  // The library's folders, when they hold nothing else.
  rmdir((folder + kLibraryFolder).c_str());
  rmdir((folder + "lib").c_str());
  result.foreignFilesRemain = HoldsAnything(folder);
  result.folderRemoved = !result.foreignFilesRemain && rmdir(WithoutTrailingSlash(folder).c_str()) == 0;
  return result;
}

}  // namespace tarn::setup
