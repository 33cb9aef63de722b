// Local files and folders dropped onto the program from a file manager.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// The paths of a drop to upload, in the order they came: each that exists,
// up to a folder named exactly "tarndrop" (the program's own marker folder
// dragged back), which ends the drop: nothing from there on is uploaded.
std::vector<std::string> PathsToUpload(const std::vector<std::string>& dropped);

}  // namespace tarn
