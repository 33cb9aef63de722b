// The Import command's work, without its windows: the file's name picks the
// reader (ws_ftp.ini or tree.dat), each site read becomes a profile written
// with CProfile::Write, and the outcome is the message to show.
#pragma once

#include <string>

#include "settings/ProfileImport.h"

namespace tarn {

// The CuteFTP import of the file at path. A file that cannot be opened
// tells so, as the WS_FTP import does; a damaged file imports nothing.
ImportOutcome ImportCuteFtp(const std::string& path, const ImportControl& control = {});

// "Unknown file type: %s" for a name other than ws_ftp.ini and tree.dat,
// else the import of that kind. control reports progress and stops it
// (settings/ProfileImport.h); the whole import is one replacement of the
// settings file.
ImportOutcome ImportProfiles(const std::string& path, const ImportControl& control = {});

}  // namespace tarn
