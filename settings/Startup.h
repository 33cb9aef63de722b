// The start-up steps that need no window, in the order the program runs
// them (see ui/main.cpp).
#pragma once

#include <string>
#include <vector>

namespace tarn {

// Deletes "TempPath", "Archie", "AutoReconnect" and "UploadPath".
void RemoveObsoleteSettings();
// Creates Software\Tarnwick\DescriptionFiles with "index", "index.txt",
// "00-index.txt", "00_index.txt" and "00index" when the key is missing.
bool EnsureDescriptionFiles();
// The description-file names stored under DescriptionFiles, in key order.
std::vector<std::string> ReadDescriptionFileNames();
// Replaces the stored names by `names`, one empty text value each. False
// when a registry write failed.
bool SaveDescriptionFileNames(const std::vector<std::string>& names);
// The folder of the running program ending in "/", from /proc/self/exe;
// empty when it cannot be found.
std::string ProgramFolder();
// Writes "AppPath" = ProgramFolder().
void WriteAppPath();
// Runs the password conversion once: only while "Secure" is 0.
bool ConvertPasswordsOnce();
// Software\Inso\Quick View Plus exists.
bool QuickViewInstalled();

}  // namespace tarn
