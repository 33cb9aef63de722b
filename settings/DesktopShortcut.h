// Desktop shortcuts that start tarn on a saved profile or on one of its
// folders: freedesktop desktop entries ("Type=Application") whose command is
// this program with the "//" arguments the command line understands.
#pragma once

#include <string>

namespace tarn {

struct DesktopShortcut {
  std::string program;      // absolute path of the program to start
  std::string arguments;    // one argument, passed as it stands
  std::string description;  // the entry's name; also its file name
  std::string icon;         // an icon-theme name
};

// The profile shortcut: "//name".
DesktopShortcut ProfileShortcut(const std::string& program, const std::string& profile);
// The folder shortcut: "folder on 'profile'" starting "//profile!path".
DesktopShortcut FolderShortcut(const std::string& program, const std::string& profile,
                               const std::string& folderName, const std::string& folderPath);

// The text of the desktop entry; empty when a field cannot be written (a NUL
// byte, text that is not UTF-8, an empty program or description).
std::string DesktopEntryText(const DesktopShortcut& shortcut);

// A desktop entry value of type string: backslash, line breaks and tabs
// escaped.
std::string DesktopStringValue(const std::string& text);
// One argument of an Exec key, always quoted: the quoting rule first ('"',
// '`', '$' and '\' escaped inside double quotes, '%' doubled as a field code
// never is), then the string rule over the whole.
std::string DesktopExecArgument(const std::string& argument);

// The file name the shortcut is saved as: the description with "/" made "_",
// no leading ".", cut to fit a file name, plus ".desktop".
std::string ShortcutFileName(const std::string& description);

// Saves the shortcut in `folder` (made when missing), replacing a shortcut of
// the same name; the file is marked executable, as desktops want launchers.
// Returns false when it cannot be written.
bool SaveDesktopShortcut(const std::string& folder, const DesktopShortcut& shortcut);

// The running program's file, or "" when it cannot be told.
std::string RunningProgram();

}  // namespace tarn
