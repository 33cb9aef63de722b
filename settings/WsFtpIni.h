// WS_FTP's site list "ws_ftp.ini": an initialisation text, read with a
// reader of our own the way Windows reads one, and the sites it names.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "settings/Profile.h"
#include "settings/ProfileImport.h"

namespace tarn {

struct IniLine {
  enum class Kind { Section, Entry };
  Kind kind = Kind::Entry;
  std::string_view name;   // the section's name, or the entry's key
  std::string_view value;  // an entry's value
};

// Visits the section headers ("[name]") and entries ("key=value") of text in
// file order. A line ends at CR or LF; blanks around names, keys and values
// are dropped, and so is one pair of quotes (' or ") enclosing a whole
// value; blank lines, comments (';') and lines without '=' are passed over,
// and so is a UTF-8 byte-order mark at the start.
void ReadIni(std::string_view text, const std::function<void(const IniLine&)>& visit);

// A WS_FTP password: each two hexadecimal digits from the start are one
// character, the piece's value minus its index (from 0), modulo 256. The
// password ends at a piece that is not two hexadecimal digits (an odd last
// character included) and at a character that comes out as 0; it keeps at
// most 259 characters.
std::string DecodeWsFtpPassword(std::string_view encoded);

// The sites of a ws_ftp.ini text in file order: every section but
// "_config_" and "WS_FTP" (compared exactly) is one, named by the section.
// Keys are found in any letter case, the first of a name in its section
// counting; a section whose name (in any letter case, as profile names are
// compared) came before adds nothing. Each site starts as a copy of defaults
// and takes HOST, UID, PWD, DIR, COMMENT, LOCDIR (at most 259 characters
// each, a missing one empty) and PASVMODE (1 sets passive mode, anything
// else clears it). A site is anonymous exactly when UID is "anonymous"; its
// PWD is then taken as it stands, otherwise decoded.
// Damaged when the text holds a NUL byte (it is no text file); TooManySites
// past kMaxImportSites sites.
SiteList<CProfile> ReadWsFtpProfiles(std::string_view text, const CProfile& defaults);

}  // namespace tarn
