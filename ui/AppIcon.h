// The application icon: the windows' icon and the About box's picture.
#pragma once

#include <QIcon>

namespace tarn {

// The name the icon is installed under in the hicolor theme.
inline constexpr const char* kAppIconName = "tarnwick";
// The desktop entry's id, without ".desktop".
inline constexpr const char* kDesktopEntryId = "org.tarnwick.tarnwick";

// The copy built into the program, one picture per hicolor size.
QIcon BuiltInAppIcon();

// The theme's icon when the desktop has one, else the built-in copy.
QIcon AppIcon();

// Gives every window of the program AppIcon, and names the desktop entry,
// through which Wayland compositors find the icon.
void UseAppIcon();

}  // namespace tarn
