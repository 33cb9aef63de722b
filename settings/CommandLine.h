// The command line of tarn: the text after the program name (its arguments
// joined by blanks).
//
//   "/UNINSTALL" (any case, nothing else)   the uninstall hand-off; also
//   "--uninstall" (exactly so, and alone)
//   "ftp://" address (any case)             connect to that address
//   "ftps://", "ftpes://" address            the same over implicit TLS, or
//                                            over explicit TLS required
//   "sftp://" address                        the same over SSH: the path is
//                                            absolute ("/~/" is the home
//                                            folder), percent-escapes decoded
//   "//" profile name ["!" folder path]     a saved profile (desktop launchers)
//   "--help", "--version" (nothing else)    the usage or the version on
//                                            standard output, then exit 0
//   anything else, or nothing               a normal start
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/Profile.h"

namespace tarn {

// The anonymous password of addresses when "Email" is not set.
inline constexpr const char* kPlaceholderEmail = "guest@example.org";

struct CommandLine {
  enum class Kind { None, Uninstall, Address, InvalidAddress, Shortcut, Help, Version };
  Kind kind = Kind::None;
  // Address: the host lower-cased (host names know no letter case); the
  // login, password and path as typed, since servers tell "Pub" from "pub".
  // An address that names no user logs on anonymously, one that names no
  // password with the default password.
  std::string login;
  std::string password;
  bool loginGiven = false;
  bool passwordGiven = false;
  std::string host;
  std::string path;  // from the first "/" after the host on, or empty
  int port = 0;      // a ":port" after the host; 0 when none was given
  int encryption = 0;  // the profile's "Encryption" the scheme asks for
  int protocol = kProtocolFtp;
  // Shortcut: the profile name and the folder path after "!" (may be empty).
  std::string name;

  bool operator==(const CommandLine&) const = default;
};

// The scheme an address begins with (any case): "ftp://" plain, "ftps://"
// implicit TLS, "ftpes://" explicit TLS required, "sftp://" SSH. `length` is the scheme's
// with its "//"; `encryption` the profile value it asks for.
struct AddressScheme {
  size_t length;
  int encryption;
  int protocol = kProtocolFtp;
};
std::optional<AddressScheme> AddressSchemeOf(const std::string& text);
// The port of implicit TLS when an "ftps://" address names none.
inline constexpr int kImplicitTlsPort = 990;

// The parts of an ftp:// address after "ftp://", in their own letter case:
// the user part before the last "@" (login before its last ":", password
// after it), the host up to the first "/" with an optional ":port" (an IPv6
// literal in brackets), and the path from that "/" on.
struct FtpAddress {
  std::optional<std::string> login;
  std::optional<std::string> password;
  std::string host;
  int port = 0;  // 0: none given; -1: one given that is not a port
  std::string path;
};
FtpAddress SplitFtpAddress(const std::string& rest);
// An sftp:// address's parts are percent-decoded: "%20" is a blank. A "%"
// not followed by two hex digits, and an escape that decodes to NUL, stay
// as typed.
std::string PercentDecoded(const std::string& text);

// The typed address with the password of its user part removed, for keeping
// in the settings ("ftp://bob:secret@host/" -> "ftp://bob@host/").
std::string WithoutPassword(const std::string& text);

// The arguments joined by single blanks.
std::string JoinArguments(const std::vector<std::string>& arguments);

// Splits the command line. `defaultPassword` is the password of an address
// without one (the "Email" setting or kPlaceholderEmail).
CommandLine ParseCommandLine(const std::string& text, const std::string& defaultPassword);

// What "--help" prints: the forms of the command line, one per line.
std::string UsageText();

// The profile an Address or Shortcut connects with. An address is the saved
// site whose host (in any letter case), port and, when the address names a
// user, login are the address's; a user or password the address names wins
// over the saved one. An address of no saved site logs on with its own user
// and password. The address's path gives the initial path and the file to
// fetch.
CProfile ProfileForCommandLine(const CommandLine& line);

// Quick Connect. "Download File" is offered while the text begins with
// one of the address schemes and does not end with "/".
bool QuickConnectCanDownload(const std::string& text);
// The profile for the typed text: an ftp:// address split in its own letter
// case (with "Download File", a path not ending in "/" names the file to
// fetch), or else the whole text as the host; anonymous with `email` unless
// the address names a user. No saved profile is looked up.
CProfile QuickConnectProfile(const std::string& text, bool downloadFile, const std::string& email);

// Splits an initial path ending in a file name into folder and file:
// "/pub/a.txt" -> "/pub" + "a.txt"; then one trailing "/" is removed.
void SplitFileToFetch(CProfile& profile);

}  // namespace tarn
