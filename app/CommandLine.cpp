#include "app/CommandLine.h"

#include <algorithm>
#include <cctype>

namespace tarn {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& a : arguments) {
    if (!text.empty()) text += ' ';
    text += a;
  }
  return text;
}

CommandLine ParseCommandLine(const std::string& text, const std::string& defaultPassword) {
  CommandLine line;
  // The whole text must match after upper-casing: "/uninstall" matches, "/UNINSTALL x" does not.
  if (Upper(text) == "/UNINSTALL") {
    line.kind = CommandLine::Kind::Uninstall;
    return line;
  }
  const std::string lower = Lower(text);
  // Everything after the scheme, the password included, is cut from the lower-cased copy.
  if (lower.rfind("ftp://", 0) == 0) {
    std::string rest = lower.substr(6);
    line.login = "anonymous";
    line.password = defaultPassword;
    std::string remainder = rest;
    // The last "@" ends the user part: "u:p@x@host/pub" gives login "u", password "p@x", host
    // "host" and path "/pub".
    auto at = rest.rfind('@');
    if (at != std::string::npos) {
      std::string user = rest.substr(0, at);
      remainder = rest.substr(at + 1);
      auto colon = user.rfind(':');
      if (colon != std::string::npos) {
        line.login = user.substr(0, colon);
        line.password = user.substr(colon + 1);
      } else {
        line.login = user;
      }
    }
    auto slash = remainder.find('/');
    if (slash != std::string::npos) {
      line.host = remainder.substr(0, slash);
      line.path = remainder.substr(slash);
    } else {
      line.host = remainder;
    }
    line.kind = line.host.empty() ? CommandLine::Kind::InvalidAddress : CommandLine::Kind::Address;
    return line;
  }
  // This test uses the original text, so the profile name keeps its case.
  if (text.rfind("//", 0) == 0) {
    line.kind = CommandLine::Kind::Shortcut;
    line.name = text.substr(2);
    auto bang = line.name.rfind('!');
    // A name starting with "!" stays whole. "//Site!/pub" gives name "Site" and path "/pub".
    if (bang != std::string::npos && bang >= 1) {
      line.path = line.name.substr(bang + 1);
      line.name.resize(bang);
    }
    return line;
  }
  return line;
}

void SplitFileToFetch(CProfile& profile) {
  std::string& path = profile.initialPath;
  // "/pub/a.txt" becomes "/pub" with file "a.txt". "/a.txt" leaves an empty path. "/pub/" keeps no
  // file and only loses its final slash.
  if (!path.empty() && path.back() != '/') {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) {
      profile.fileToFetch = path.substr(slash + 1);
      path.resize(slash);
    }
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
}

CProfile ProfileForCommandLine(const CommandLine& line) {
  if (line.kind == CommandLine::Kind::Shortcut) {
    CProfile profile(line.name);
    profile.Read();  // a profile that is gone connects with the defaults
    if (!line.path.empty()) profile.initialPath = line.path;
    return profile;
  }
  CProfile profile(line.host);
  if (!profile.FindByHost()) {
    profile.host = line.host;
    profile.login = line.login;
    profile.password = line.password;
    profile.anonymous = 1;
  }
  profile.initialPath = line.path;
  // The address's path replaces any saved initial path, even when it is empty.
  SplitFileToFetch(profile);
  return profile;
}

}  // namespace tarn
