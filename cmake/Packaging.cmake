# The Debian package: `cpack -G DEB` in the build folder packs what
# `cmake --install` installs (tarn, the copy hook library, the desktop files
# and documents) into tarnwick_<version>_<arch>.deb under /usr.
set(TARN_PACKAGE_MAINTAINER "Tarnwick maintainers <tarnwick@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "${TARN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of the whole install; no test, benchmark or helper has rules.
set(CPACK_DEB_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_PACKAGE_NAME tarnwick)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends line comes from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack adds postinst and postrm scripts that run ldconfig because the copy
# hook library lies under /usr/lib; ldconfig does not look in its private
# folder, so the calls do nothing (lintian warns of them).
# The file types and icons of the contents list come from the shared MIME
# database and an icon theme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, adwaita-icon-theme | hicolor-icon-theme")
# The first line is the synopsis, the rest the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "FTP client that shows remote sites like local folders
Tarnwick shows a remote FTP site the way a file manager shows local disks:
the site's folders in a tree on the left, the contents of the selected
folder on the right, and the FTP dialogue in a log below.
.
It lists the folders of UNIX, Windows NT, VMS, MacOS, MVS and other
servers, downloads and uploads files and whole folders with resume, sends
large transfers to background workers, takes drags to and from the
desktop's file managers, and keeps connection profiles and folder caches.
It speaks plain FTP and FTP over TLS (ftps and ftpes).")

include(CPack)
