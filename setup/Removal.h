// Removing an installation: the registry entries, the installed files, the
// desktop entries and launcher, and the cache files of every profile (in
// tarn's cache folder). Nothing is deleted that setup did not install or
// tarn did not make: foreign files stay, whatever their names, and the
// folder with them.
#pragma once

#include <string>
#include <vector>

#include "platform/Registry.h"
#include "setup/DesktopIntegration.h"

namespace tarn::setup {

struct RemovalPlaces {
  std::string installFolder;  // absolute, with or without trailing "/"
  std::string cacheFolder;    // where tarn keeps the profiles' ".dat" files, ending in "/"
  DesktopPlaces desktop;
};

struct RemovalResult {
  bool foreignFilesRemain = false;  // the folder still held something else
  bool folderRemoved = false;
};

// The installed files an uninstall deletes, relative to the folder.
const std::vector<std::string>& InstalledFiles();

// Whether the folder holds anything but the product's files (an earlier
// installation, the distribution itself): what an uninstall would leave
// behind, or what an install would mix its files with.
bool HoldsForeignFiles(const std::string& folder);

// Removes the product. A folder that is not an absolute path removes no
// file (the registry and desktop entries still go).
RemovalResult RemoveProduct(Registry& registry, const RemovalPlaces& places);

}  // namespace tarn::setup
