// The program's folder for temporary files (the listing file, downloads for
// viewing). Start-up prepares it and sets it here; until then it is empty and
// nothing that needs it writes anywhere.
#pragma once

#include <string>

namespace tarn {

// The folder, ending in "/", or "" when none was set.
std::string TheTempFolder();
// Sets the folder; a "/" is appended when missing. "" unsets it.
void SetTheTempFolder(std::string folder);

}  // namespace tarn
