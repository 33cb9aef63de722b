#include "settings/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "settings/HostRec.h"
#include "settings/Settings.h"
#include "platform/Registry.h"

namespace tarn {
namespace {

constexpr RegRoot kRoot = RegRoot::CurrentUser;
constexpr size_t kMaxPasswordLength = 259;

RegPath ProfilesPath() { return {"Software", kRegistryKey, "Profiles"}; }

RegPath ProfilePath(const std::string& name) {
  RegPath path = ProfilesPath();
  path.push_back(name);
  return path;
}

std::optional<std::string> ReadString(const RegPath& key, const char* value) {
  std::optional<RegValue> v = Registry::Instance().QueryValue(kRoot, key, value);
  if (!v || !v->AsSz()) return std::nullopt;
  return *v->AsSz();
}

std::optional<int> ReadInt(const RegPath& key, const char* value) {
  std::optional<RegValue> v = Registry::Instance().QueryValue(kRoot, key, value);
  if (!v || !v->AsDword()) return std::nullopt;
  return static_cast<int>(*v->AsDword());
}

bool StoreString(const RegPath& key, const char* value, const std::string& text) {
  return Registry::Instance().SetValue(kRoot, key, value, RegValue::MakeSz(text)) == RegStatus::Ok;
}

bool StoreInt(const RegPath& key, const char* value, int number) {
  return Registry::Instance().SetValue(kRoot, key, value, RegValue::MakeDword(static_cast<uint32_t>(number))) ==
         RegStatus::Ok;
}

bool Remove(const RegPath& key, const char* value) {
  RegStatus s = Registry::Instance().DeleteValue(kRoot, key, value);
  return s == RegStatus::Ok || s == RegStatus::NotFound;
}

// Stores the value when it differs from the setting it would otherwise
// follow, and removes it when it is the same.
bool StoreIfDifferent(const RegPath& key, const char* value, int number, int setting) {
  return number != setting ? StoreInt(key, value, number) : Remove(key, value);
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A piece of one or two characters read as a hexadecimal number: leading
// blanks are skipped and reading stops at the first other character.
unsigned ParseHexPiece(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
  unsigned value = 0;
  for (; i < piece.size() && HexDigit(piece[i]) >= 0; ++i) value = value * 16 + static_cast<unsigned>(HexDigit(piece[i]));
  return value;
}

int ConnectAttemptsSetting() { return GetProfileInt(kSettingsSection, "ConnectAttempts", 1); }
int RetryWaitSetting() { return GetProfileInt(kSettingsSection, "RetryWait", 10); }
int UseFirewallSetting() { return GetProfileInt(kSettingsSection, "UseFirewall", 0); }
std::string DownloadPathSetting() { return GetProfileString(kSettingsSection, "DownloadPath", ""); }

}  // namespace

int PasvModeSetting() { return GetProfileInt(kSettingsSection, "PasvMode", kDefaultPasvMode); }

CProfile::CProfile(std::string name)
    : downloadPath(DownloadPathSetting()),
      pasvMode(PasvModeSetting()),
      useFirewall(UseFirewallSetting()),
      name(std::move(name)),
      retries(ConnectAttemptsSetting()),
      retryDelay(RetryWaitSetting()) {}

CProfile::CProfile(const CHostRec& site)
    : description(site.description),
      downloadPath(site.downloadPath),
      pasvMode(PasvModeSetting()),
      useFirewall(UseFirewallSetting()),
      port(site.Port()),
      name(site.name),
      host(site.host),
      initialPath(site.initialPath),
      retries(ConnectAttemptsSetting()),
      retryDelay(RetryWaitSetting()) {
  std::string lower = site.login;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  anonymous = lower.empty() || lower == "anonymous" ? 1 : 0;
  if (anonymous) {
    login = "anonymous";
    password = GetProfileString(kSettingsSection, "Email", "");
  } else {
    login = site.login;
    password = site.password;
  }
}

std::string CProfile::ScramblePassword(const std::string& password) {
  std::string out;
  for (size_t i = 0; i < password.size(); ++i) {
    unsigned byte = (static_cast<unsigned char>(password[i]) + 9 + 3 * i) % 256;
    char piece[4];
    std::snprintf(piece, sizeof piece, "%2X", byte);
    out += piece;
  }
  return out;
}

std::string CProfile::UnscramblePassword(const std::string& scrambled) {
  std::string out;
  for (size_t at = 0, i = 0; at < scrambled.size() && out.size() < kMaxPasswordLength; at += 2, ++i) {
    unsigned value = ParseHexPiece(std::string_view(scrambled).substr(at, 2));
    char c = static_cast<char>((value + 256 * 4 - 9 - 3 * (i % 256)) % 256);
    if (c == '\0') break;  // the password is a C text; nothing follows a NUL
    out += c;
  }
  return out;
}

bool CProfile::Read() {
  Registry& registry = Registry::Instance();
  registry.CreateKey(kRoot, ProfilesPath());
  RegPath key = ProfilePath(name);
  if (name.empty() || !registry.KeyExists(kRoot, key)) return false;

  host = ReadString(key, "Host").value_or("");
  login = ReadString(key, "Login").value_or("");
  std::optional<int> anon = ReadInt(key, "AnonLogin");
  anonymous = anon.value_or(0);
  if (!anon) {
    password.clear();
  } else if (anonymous == 0) {
    password = UnscramblePassword(ReadString(key, "Type").value_or(""));
  } else {
    password = GetProfileString(kSettingsSection, "Email", "");
  }
  initialPath = ReadString(key, "InitialPath").value_or("");
  retries = ReadInt(key, "Retries").value_or(ConnectAttemptsSetting());
  if (retries == 0) retries = 1;
  retryDelay = ReadInt(key, "Retry Delay").value_or(RetryWaitSetting());
  if (std::optional<int> p = ReadInt(key, "Port")) port = *p;
  cacheData = ReadInt(key, "CacheData").value_or(0);
  pasvMode = ReadInt(key, "PasvMode").value_or(PasvModeSetting());
  useFirewall = ReadInt(key, "UseFirewall").value_or(UseFirewallSetting());
  downloadPath = ReadString(key, "DownloadPath").value_or(DownloadPathSetting());
  description = ReadString(key, "Description").value_or("");
  features = ReadInt(key, "Features").value_or(0) != 0 ? 1 : 0;
  // A value outside the four modes counts as plain, like a missing one.
  encryption = ReadInt(key, "Encryption").value_or(0);
  if (encryption < 0 || encryption > 3) encryption = 0;
  protocol = ReadInt(key, "Protocol").value_or(kProtocolFtp) == kProtocolSftp ? kProtocolSftp : kProtocolFtp;
  trustedCertificate = ReadString(key, "TrustedCertificate").value_or("");
  if (!IsFingerprint(trustedCertificate)) trustedCertificate.clear();
  return true;
}

bool CProfile::Write() const {
  if (name.empty()) return false;
  // Every value below goes into one replacement of the settings file (or
  // into the caller's batch, such as an import's). A failure part-way still
  // stores the values before it, as single writes did.
  Registry::Batch batch(Registry::Instance(), kRoot);
  RegPath key = ProfilePath(name);
  if (Registry::Instance().CreateKey(kRoot, key) != RegStatus::Ok) return false;

  std::string path = Trim(initialPath);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  int storedRetries = retries == 0 ? 1 : retries;

  bool ok = StoreString(key, "Host", Trim(host)) && StoreString(key, "Login", Trim(login)) &&
            (anonymous ? Remove(key, "Type") : StoreString(key, "Type", ScramblePassword(password))) &&
            StoreString(key, "InitialPath", path) && StoreInt(key, "AnonLogin", anonymous ? 1 : 0) &&
            StoreIfDifferent(key, "Retries", storedRetries, ConnectAttemptsSetting()) &&
            StoreIfDifferent(key, "Retry Delay", retryDelay, RetryWaitSetting()) &&
            (port != 21 ? StoreInt(key, "Port", port) : Remove(key, "Port"));
  if (!ok) return false;

  StoreInt(key, "CacheData", cacheData);
  StoreIfDifferent(key, "PasvMode", pasvMode, PasvModeSetting());
  StoreIfDifferent(key, "UseFirewall", useFirewall, UseFirewallSetting());
  // Stored only when set, so a profile stored without it keeps the dialogue
  // it always had.
  if (features)
    StoreInt(key, "Features", 1);
  else
    Remove(key, "Features");
  if (protocol == kProtocolSftp)
    StoreInt(key, "Protocol", protocol);
  else
    Remove(key, "Protocol");
  if (encryption > 0)
    StoreInt(key, "Encryption", encryption);
  else
    Remove(key, "Encryption");
  if (!trustedCertificate.empty())
    StoreString(key, "TrustedCertificate", trustedCertificate);
  else
    Remove(key, "TrustedCertificate");
  if (downloadPath != DownloadPathSetting())
    StoreString(key, "DownloadPath", downloadPath);
  else
    Remove(key, "DownloadPath");
  StoreString(key, "Description", description);
  return batch.Commit() == RegStatus::Ok;
}

bool CProfile::FindByHost() {
  for (const std::string& candidate : ProfileNames()) {
    if (ReadString(ProfilePath(candidate), "Host") == name) {
      name = candidate;
      return Read();
    }
  }
  return false;
}

bool StoreTrustedCertificate(const std::string& name, const std::string& host, const std::string& fingerprint) {
  if (name.empty() || !IsFingerprint(fingerprint)) return false;
  const RegPath key = ProfilePath(name);
  if (!Registry::Instance().KeyExists(kRoot, key) || ReadString(key, "Host").value_or("") != host) return false;
  return StoreString(key, "TrustedCertificate", fingerprint);
}

bool IsFingerprint(const std::string& text) {
  // 32 hex pairs joined by ":".
  if (text.size() != 32 * 3 - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool separator = i % 3 == 2;
    if (separator ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool IsUsableProfileName(const std::string& name) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  if (std::all_of(name.begin(), name.end(), blank)) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\\' || c == '/' || u < 0x20 || u == 0x7f;
  });
}

std::vector<std::string> ProfileNames() {
  return Registry::Instance().EnumSubkeys(kRoot, ProfilesPath());
}

bool DeleteProfile(const std::string& name) {
  if (name.empty()) return false;
  return Registry::Instance().DeleteKeyTree(kRoot, ProfilePath(name)) == RegStatus::Ok;
}

void ConvertClearTextPasswords() {
  for (const std::string& profile : ProfileNames()) {
    RegPath key = ProfilePath(profile);
    if (ReadInt(key, "AnonLogin").value_or(0) == 0) {
      std::string clear = ReadString(key, "Password").value_or("");
      if (!clear.empty() && !StoreString(key, "Type", CProfile::ScramblePassword(clear))) continue;
    }
    Remove(key, "Password");
  }
  WriteProfileInt(kSettingsSection, "Secure", 1);
}

bool WriteSampleProfile(const std::string& name, const std::string& host, std::string login,
                        const std::string& password, const std::string& initialPath,
                        const std::string& description) {
  if (name.empty()) return false;
  if (login.empty()) login = "anonymous";
  bool anonymous = UpperAscii(login) == "ANONYMOUS";
  RegPath key = ProfilePath(name);
  bool ok = StoreString(key, "Host", host) && StoreString(key, "Login", login) &&
            (anonymous || StoreString(key, "Type", CProfile::ScramblePassword(password))) &&
            StoreString(key, "InitialPath", initialPath) && StoreInt(key, "AnonLogin", anonymous ? 1 : 0);
  if (ok && !description.empty()) ok = StoreString(key, "Description", description);
  return ok;
}

void CreateSampleProfiles() {
  struct Sample {
    const char* name;
    const char* host;
    const char* initialPath;
    const char* description;
  };
  static const Sample kSamples[] = {
      {"Tarnwick Home", "ftp.tarnwick.org", "/pub/tarn", "Tarnwick Home Site"},
      {"Winsite", "ftp.winsite.com", "", "Large archive of Windows 3.x, 95 and NT programs and utilities"},
      {"Papa WinSock-L", "papa.indstate.edu", "/winsock-l", "Archive of Winsock programs and utilities"},
      {"Walnut Creek", "ftp.cdrom.com", "", "The Walnut Creek CDROM on line"},
      {"CICA", "ftp.cica.indiana.edu", "", "Center for Innovative Computer Applications"},
      {"OAK Repository", "oak.oakland.edu", "",
       "Archive of public domain, freeware and shareware programs for MS-DOS, Windows 3.x and 95"},
      {"SunSite UNC", "sunsite.unc.edu", "", "Lots of UNIX stuff!"},
      {"SimTel", "ftp.simtel.net", "/SimTel",
       "Huge software repository of games, MS-DOS, Windows and OS/2 software"},
      {"UK Winsock Archive", "micros.hensa.ac.uk", "",
       "Archive of Winsock programs and utilities, located in the United Kingdom"},
      {"NCSA", "ftp.ncsa.uiuc.edu", "", "The National Center for Supercomputer Applications"},
      {"Microsoft", "ftp.microsoft.com", "", "Microsoft Corporation's ftp site"},
      {"Netscape", "ftp.netscape.com", "", "Get the latest copies of Navigator and Atlas!"},
      {"Intel", "ftp.intel.com", "", "Intel files and support"},
      {"Qualcomm", "ftp.qualcomm.com", "", "Eudora support"},
      {"Happy Puppy", "ftp.happypuppy.com", "", "Happy Puppy Games"},
  };
  Registry::Batch batch(Registry::Instance(), kRoot);
  for (const Sample& s : kSamples) WriteSampleProfile(s.name, s.host, "anonymous", "", s.initialPath, s.description);
}

}  // namespace tarn
