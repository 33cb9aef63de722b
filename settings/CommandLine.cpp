#include "settings/CommandLine.h"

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

std::optional<AddressScheme> AddressSchemeOf(const std::string& text) {
  static const struct {
    const char* prefix;
    int encryption;
    int protocol;
  } kSchemes[] = {{"ftp://", 0, kProtocolFtp},
                  {"ftps://", 3, kProtocolFtp},
                  {"ftpes://", 2, kProtocolFtp},
                  {"sftp://", 0, kProtocolSftp}};
  const std::string lower = Lower(text.substr(0, 8));
  for (const auto& scheme : kSchemes) {
    const std::string_view prefix(scheme.prefix);
    if (lower.starts_with(prefix)) return AddressScheme{prefix.size(), scheme.encryption, scheme.protocol};
  }
  return std::nullopt;
}

std::string PercentDecoded(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      const char c = static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      if (c != '\0') {
        decoded += c;
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

namespace {

// An sftp:// address's parts as typed, decoded.
FtpAddress DecodedSftpAddress(FtpAddress address) {
  if (address.login) address.login = PercentDecoded(*address.login);
  if (address.password) address.password = PercentDecoded(*address.password);
  address.path = PercentDecoded(address.path);
  return address;
}

// An address's parts: an sftp:// one decoded, an FTP one as typed.
FtpAddress AddressParts(const std::string& text, const AddressScheme& scheme) {
  FtpAddress address = SplitFtpAddress(text.substr(scheme.length));
  return scheme.protocol == kProtocolSftp ? DecodedSftpAddress(std::move(address)) : address;
}

// The port a scheme connects to when the address names none.
int DefaultPortOf(int protocol, int encryption) {
  if (protocol == kProtocolSftp) return kSshPort;
  return encryption == 3 ? kImplicitTlsPort : 21;
}

}  // namespace

FtpAddress SplitFtpAddress(const std::string& rest) {
  FtpAddress address;
  std::string remainder = rest;
  const auto at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string user = rest.substr(0, at);
    remainder = rest.substr(at + 1);
    const auto colon = user.rfind(':');
    if (colon != std::string::npos) {
      address.login = user.substr(0, colon);
      address.password = user.substr(colon + 1);
    } else {
      address.login = user;
    }
  }
  const auto slash = remainder.find('/');
  std::string host = slash == std::string::npos ? remainder : remainder.substr(0, slash);
  if (slash != std::string::npos) address.path = remainder.substr(slash);
  // An optional ":port"; an IPv6 literal goes in brackets ("[::1]:2121").
  std::string port;
  if (!host.empty() && host[0] == '[') {
    const auto close = host.find(']');
    if (close != std::string::npos) {
      if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
      else if (close + 1 < host.size()) address.port = -1;
      host = host.substr(1, close - 1);
    }
  } else if (const auto colon = host.find(':'); colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
    if (port.empty()) address.port = -1;
  }
  if (!port.empty()) {
    const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    const int value = digits ? std::stoi(port) : 0;
    address.port = value >= 1 && value <= 65535 ? value : -1;
  }
  address.host = host;
  return address;
}

std::string WithoutPassword(const std::string& text) {
  const std::optional<AddressScheme> scheme = AddressSchemeOf(text);
  if (!scheme) return text;
  const std::string rest = text.substr(scheme->length);
  const auto at = rest.rfind('@');
  if (at == std::string::npos) return text;
  // From the first ":" of the user part: whatever way the rest is read,
  // nothing of a password stays.
  const auto colon = rest.substr(0, at).find(':');
  if (colon == std::string::npos) return text;
  return text.substr(0, scheme->length) + rest.substr(0, colon) + rest.substr(at);
}

CommandLine ParseCommandLine(const std::string& text, const std::string& defaultPassword) {
  CommandLine line;
  // Options as every Linux program reads them: exactly so, and alone.
  if (text == "--help" || text == "--version") {
    line.kind = text == "--help" ? CommandLine::Kind::Help : CommandLine::Kind::Version;
    return line;
  }
  if (Upper(text) == "/UNINSTALL" || text == "--uninstall") {
    line.kind = CommandLine::Kind::Uninstall;
    return line;
  }
  if (const std::optional<AddressScheme> scheme = AddressSchemeOf(text)) {
    const FtpAddress address = AddressParts(text, *scheme);
    line.encryption = scheme->encryption;
    line.protocol = scheme->protocol;
    // An SSH site knows no anonymous log-on: without a user the account is
    // the one ~/.ssh/config or the local user name gives, and without a
    // password the keys and the agent are tried before anyone is asked.
    const bool sftp = scheme->protocol == kProtocolSftp;
    line.login = address.login.value_or(sftp ? "" : "anonymous");
    line.password = address.password.value_or(sftp ? "" : defaultPassword);
    line.loginGiven = address.login.has_value();
    line.passwordGiven = address.password.has_value();
    line.host = Lower(address.host);
    line.port = address.port;
    line.path = address.path;
    line.kind = line.host.empty() || address.port < 0 ? CommandLine::Kind::InvalidAddress : CommandLine::Kind::Address;
    return line;
  }
  if (text.rfind("//", 0) == 0) {
    line.kind = CommandLine::Kind::Shortcut;
    line.name = text.substr(2);
    auto bang = line.name.rfind('!');
    if (bang != std::string::npos && bang >= 1) {
      line.path = line.name.substr(bang + 1);
      line.name.resize(bang);
    }
    return line;
  }
  return line;
}

std::string UsageText() {
  return "Usage: tarn [ADDRESS | //PROFILE[!FOLDER] | /UNINSTALL]\n"
         "       tarn --help | --version | --uninstall\n"
         "\n"
         "Tarnwick, an FTP and SFTP client for the desktop.\n"
         "\n"
         "  ftp://[USER[:PASSWORD]@]HOST[:PORT][/PATH]\n"
         "                      connect to an address and open PATH; a PATH that\n"
         "                      ends in a file name downloads that file\n"
         "  ftps://..., ftpes://...\n"
         "                      the same over implicit TLS, or over TLS required\n"
         "  sftp://[USER[:PASSWORD]@]HOST[:PORT][/PATH]\n"
         "                      the same over SSH; PATH is absolute, /~/ is the\n"
         "                      home folder, and no PATH opens the home folder\n"
         "  //PROFILE[!FOLDER]  connect with a saved profile, at FOLDER if given\n"
         "  /UNINSTALL, --uninstall\n"
         "                      uninstall the program\n"
         "  --help              show this help and exit\n"
         "  --version           show the version and exit\n"
         "\n"
         "With nothing else the program starts as its options say: by default\n"
         "with the Connect dialog.\n";
}

void SplitFileToFetch(CProfile& profile) {
  std::string& path = profile.initialPath;
  if (!path.empty() && path.back() != '/') {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) {
      profile.fileToFetch = path.substr(slash + 1);
      path.resize(slash);
    }
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
}

bool QuickConnectCanDownload(const std::string& text) {
  return AddressSchemeOf(text) && text.back() != '/';
}

CProfile QuickConnectProfile(const std::string& text, bool downloadFile, const std::string& email) {
  std::string login = "anonymous";
  std::string password = email;
  std::string host = text;
  std::string path;
  std::string file;
  int port = 0;
  int encryption = 0;
  int protocol = kProtocolFtp;
  if (const std::optional<AddressScheme> scheme = AddressSchemeOf(text)) {
    const FtpAddress address = AddressParts(text, *scheme);
    encryption = scheme->encryption;
    protocol = scheme->protocol;
    if (protocol == kProtocolSftp) login = password = "";
    if (address.login) login = *address.login;
    if (address.password) password = *address.password;
    host = address.host;
    port = address.port > 0 ? address.port : 0;
    path = address.path;
    if (downloadFile && !path.empty() && path.back() != '/') {
      const auto slash = path.rfind('/');
      file = path.substr(slash + 1);
      path.resize(slash);
    }
  }
  CProfile profile(host);
  profile.host = host;
  profile.encryption = encryption;
  profile.protocol = protocol;
  profile.port = port > 0 ? port : DefaultPortOf(protocol, encryption);
  profile.login = login;
  profile.password = password;
  // A file at an SFTP server's root is fetched from "/", not the home folder.
  profile.initialPath = protocol == kProtocolSftp && path.empty() && !file.empty() ? "/" : path;
  profile.fileToFetch = file;
  profile.anonymous = protocol == kProtocolSftp ? 0 : 1;
  // Not a stored site: the server is asked what it offers.
  profile.features = 1;
  return profile;
}

namespace {

// The port an address connects to: its own, else the scheme's usual one.
int PortOf(const CommandLine& line) { return line.port > 0 ? line.port : DefaultPortOf(line.protocol, line.encryption); }

// The first saved profile of the site an address names, where the address
// may use its stored log-on: the same host (any letter case) and port, and
// the same login when the address names one.
std::optional<CProfile> SavedSiteOf(const CommandLine& line) {
  for (const std::string& name : ProfileNames()) {
    CProfile saved(name);
    if (!saved.Read()) continue;
    if (Lower(saved.host) != line.host || saved.port != PortOf(line) || saved.protocol != line.protocol) continue;
    if (line.loginGiven && saved.login != line.login) continue;
    return saved;
  }
  return std::nullopt;
}

}  // namespace

CProfile ProfileForCommandLine(const CommandLine& line) {
  if (line.kind == CommandLine::Kind::Shortcut) {
    std::string name = line.name;
    std::string path = line.path;
    CProfile profile(name);
    if (!profile.Read() && !path.empty()) {
      // Split at the last "!", the target names no site: a folder holding
      // "!" moved part of itself into the name. The first split whose name
      // is a saved site is the one meant.
      const std::string target = line.name + "!" + line.path;
      for (size_t bang = target.find('!', 1); bang != std::string::npos; bang = target.find('!', bang + 1)) {
        CProfile candidate(target.substr(0, bang));
        if (!candidate.Read()) continue;
        profile = std::move(candidate);
        path = target.substr(bang + 1);
        break;
      }
    }
    // A profile that is gone connects with the defaults.
    if (!path.empty()) profile.initialPath = path;
    return profile;
  }
  CProfile profile(line.host);
  if (std::optional<CProfile> saved = SavedSiteOf(line)) {
    profile = std::move(*saved);
    if (line.passwordGiven) profile.password = line.password;
  } else {
    profile.host = line.host;
    profile.login = line.login;
    profile.password = line.password;
    profile.anonymous = line.protocol == kProtocolSftp ? 0 : 1;
    profile.features = 1;
  }
  // An encrypting scheme wins over the saved profile's setting; a plain
  // "ftp://" never turns a saved profile's encryption off.
  if (line.encryption > 0) profile.encryption = line.encryption;
  profile.protocol = line.protocol;
  profile.port = PortOf(line);
  profile.initialPath = line.path;
  SplitFileToFetch(profile);
  // An SFTP path is absolute: "sftp://host/" is the server's root, and
  // only an address without a path starts in the home folder.
  if (profile.IsSftp() && profile.initialPath.empty() && !line.path.empty()) profile.initialPath = "/";
  return profile;
}

}  // namespace tarn
