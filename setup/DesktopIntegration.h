// Where a desktop finds the product: the application's desktop entry (the
// menu entry, which also makes Tarnwick a handler of ftp addresses), its
// icon in the hicolor theme, the launcher on the desktop and the default
// handler of the ftp schemes.
#pragma once

#include <string>
#include <vector>

namespace tarn::setup {

struct DesktopPlaces {
  std::string applications;  // the folder of desktop entries, ending in "/"
  std::string icons;         // hicolor/scalable/apps/ of the icon theme, ending in "/"
  std::string desktop;       // the desktop folder, ending in "/"
  std::string mimeapps;      // the user's mimeapps.list
};

// Per user: $XDG_DATA_HOME (or ~/.local/share) for entries and icons,
// $XDG_CONFIG_HOME (or ~/.config) for mimeapps.list; as root the entries
// and the icon go to /usr/local/share for every user.
DesktopPlaces CurrentDesktopPlaces();

inline constexpr const char* kApplicationEntryName = "tarnwick.desktop";
inline constexpr const char* kDesktopShortcutName = "Tarnwick.desktop";
inline constexpr const char* kIconName = "tarnwick";

// The schemes Tarnwick opens.
const std::vector<std::string>& FtpSchemeTypes();

// The application's desktop entry for an installation in `folder` (ending
// in "/"): the program with "%u", the icon, the ftp scheme types and the
// "Uninstall Tarnwick" action. `hidden` keeps it out of the menus (when it
// is there only to open ftp addresses). Empty when the folder cannot be
// written in an entry (not UTF-8, a NUL).
std::string ApplicationEntryText(const std::string& folder, bool hidden);

// Writes the application's entry and the icon (from the installation
// folder), then refreshes the entries' cache when update-desktop-database
// is installed.
bool InstallApplicationEntry(const DesktopPlaces& places, const std::string& folder, bool hidden);

// The launcher "Tarnwick.desktop" in the desktop folder, marked executable.
bool CreateDesktopShortcut(const DesktopPlaces& places, const std::string& folder);

// Makes tarnwick.desktop the default handler of the ftp schemes: with
// xdg-mime when it is installed, else in the [Default Applications]
// section of mimeapps.list.
bool AssociateFtpUrls(const DesktopPlaces& places);

// mimeapps.list text with every type set to `entry` in its
// [Default Applications] section (made when missing); other lines stay.
std::string WithDefaultApplications(const std::string& text, const std::vector<std::string>& types,
                                    const std::string& entry);

// Removes the application's entry, the icon and the desktop launcher (the
// association is left alone).
void RemoveDesktopEntries(const DesktopPlaces& places);

// The full path of an installed program, or "" when it is not on PATH.
std::string FindProgram(const std::string& name);

// Runs a program with its arguments as a list and waits for it, at most
// `timeoutMs`; true when it ended with status 0. `output` takes its
// standard output when given.
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
                std::string* output = nullptr);

}  // namespace tarn::setup
