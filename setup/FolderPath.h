// The destination folder: whether it exists and making it with every
// missing parent.
#pragma once

#include <string>

namespace tarn::setup {

// The path names a folder (a link to one counts).
bool FolderExists(const std::string& path);

// Walks the absolute path one component at a time from the left and makes
// each folder that is missing (mode 0755). False when a component cannot be
// made or is not a folder, or when the path is not absolute.
bool CreateFolderPath(const std::string& path);

}  // namespace tarn::setup
