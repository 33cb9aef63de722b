// The desktop's folders of the user, as the freedesktop user-dirs file
// names them.
#pragma once

#include <string>

namespace tarn {

// The desktop's download folder (XDG_DOWNLOAD_DIR of
// "$XDG_CONFIG_HOME/user-dirs.dirs", the same file xdg-user-dir reads),
// ending in "/"; the home folder when none is set or it does not exist;
// empty when there is no home either.
std::string DesktopDownloadFolder();

// The desktop folder (XDG_DESKTOP_DIR of the same file), ending in "/";
// "$HOME/Desktop/" when none is set, whether or not it exists yet; empty
// when there is no home.
std::string DesktopFolder();

}  // namespace tarn
