// The marker folder "tarndrop" in the temporary folder and the marker file
// "tarndrop.dir" in it, through which the copy hook tells the program where
// a drag was dropped: the hook writes the path of the copy it cancelled
// (the destination folder followed by "/tarndrop") and CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// tempFolder ends in "/"; the marker folder's path has no trailing "/".
std::string MarkerFolderIn(const std::string& tempFolder);
std::string MarkerFileIn(const std::string& tempFolder);

// The destination folder (ending in "/") the marker file's contents name:
// the one line, with its CR LF, of a path whose final component is the
// "tarndrop" the hook was given, which is cut off; nothing else of the path
// is touched, so a folder whose own path holds "tarndrop" keeps it.
// Nothing when the contents are not such a line.
std::optional<std::string> FolderFromMarker(std::string_view contents);

// Makes the marker folder (an existing one is fine, a link or a file in
// its place is not) and deletes a marker file left from an earlier drag.
bool PrepareMarkerFolder(const std::string& tempFolder);

// Reads the marker file and deletes it: its contents, or nothing when it
// is missing, not a regular file, or longer than any path.
std::optional<std::string> TakeMarkerFile(const std::string& tempFolder);

}  // namespace tarn
