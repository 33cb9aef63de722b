// setup's message texts, as the user reads them. "%s" is filled by Format.
#pragma once

#include <string>

namespace tarn::setup {

// Every box of ShowSetupMessage carries this title.
inline constexpr const char* kSetupTitle = "Tarnwick Setup";

inline constexpr const char* kCompleted = "Tarnwick setup completed successfully!";
inline constexpr const char* kNotCompleted = "Tarnwick setup was NOT completed successfully!";
// Lines break with "\r\n", which ShowSetupMessage turns into "\n" before showing.
inline constexpr const char* kRestartQuestion =
    "The system needs to be restarted.\r\n\r\nDo you want to restart your system now?";
inline constexpr const char* kCompletedRestartLater =
    "Tarnwick setup completed successfully!\r\n\r\nYou should restart your system before using Tarnwick.";
// Format(kCreateFolderQuestion, "/opt/tarnwick") puts the path on the first line, then a blank
// line, then the question.
inline constexpr const char* kCreateFolderQuestion =
    "%s\r\n\r\nThis directory does not exist.  Do you want to create it?";
// Format fills only the first "%s", so each text holds at most one.
inline constexpr const char* kFolderNotEmptyQuestion =
    "%s\r\n\r\nThis directory is not empty. Files in it with the names of Tarnwick's files are replaced, "
    "and uninstalling Tarnwick later removes only the files Setup installs.\r\n\r\nDo you want to install "
    "Tarnwick in this directory anyway?";
inline constexpr const char* kCreateFolderFailed = "Unable to create directory: %s";
inline constexpr const char* kFileMissing =
    "Unable to find file: %s\r\n\r\nThis file is required to complete the installation.";
inline constexpr const char* kCopyFailed = "Unable to copy file: %s";
// Blank lines set the filled value apart from the sentences around it, whatever its length.
inline constexpr const char* kForeignFiles =
    "Uninstall has detected files that were not installed or created by Tarnwick in the installation "
    "directory:\r\n\r\n%s\r\n\r\nThese files and the installation directory will need to be removed manually.";
// Texts without "%s", such as this one and kWaitingForTarn, come back from Format unchanged.
inline constexpr const char* kUninstalled = "Tarnwick has successfully been uninstalled!";
inline constexpr const char* kWaitingForTarn = "Waiting for Tarnwick to close before it is uninstalled...";

// The text with its first "%s" replaced by `value`.
std::string Format(const char* text, const std::string& value);

}  // namespace tarn::setup
