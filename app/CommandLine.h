// The command line of tarn: the text after the program name (its arguments
// joined by blanks).
//
//   "/UNINSTALL" (any case, nothing else)   the uninstall hand-off
//   "ftp://" address (any case)             connect to that address
//   "//" profile name ["!" folder path]     a saved profile (desktop launchers)
//   anything else, or nothing               a normal start
#pragma once

#include <string>
#include <vector>

#include "app/Profile.h"

namespace tarn {

// The anonymous password of addresses when "Email" is not set.
inline constexpr const char* kPlaceholderEmail = "guest@example.org";

struct CommandLine {
  enum class Kind { None, Uninstall, Address, InvalidAddress, Shortcut };
  Kind kind = Kind::None;
  // Address: every part lower-cased as the address came.
  std::string login;
  std::string password;
  std::string host;
  std::string path;  // from the first "/" after the host on, or empty
  // Shortcut: the profile name and the folder path after "!" (may be empty).
  std::string name;

  bool operator==(const CommandLine&) const = default;
};

// The arguments joined by single blanks.
std::string JoinArguments(const std::vector<std::string>& arguments);

// Splits the command line. `defaultPassword` is the password of an address
// without one (the "Email" setting or kPlaceholderEmail).
CommandLine ParseCommandLine(const std::string& text, const std::string& defaultPassword);

// The profile an Address or Shortcut connects with: a saved profile whose
// "Host" is the address's host keeps its own login and password; the
// address's path gives the initial path and the file to fetch.
CProfile ProfileForCommandLine(const CommandLine& line);

// Splits an initial path ending in a file name into folder and file:
// "/pub/a.txt" -> "/pub" + "a.txt"; then one trailing "/" is removed.
void SplitFileToFetch(CProfile& profile);

}  // namespace tarn
