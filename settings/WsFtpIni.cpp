#include "settings/WsFtpIni.h"

#include <array>
#include <charconv>
#include <optional>
#include <unordered_set>

#include "platform/RegistryTree.h"

namespace tarn {
namespace {

// Text values are read into 260-byte buffers: 259 characters and the NUL.
constexpr size_t kMaxIniText = 259;

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The keys a site is made of, in the folded (lower-case) form compared.
enum Key { kHost, kUid, kPwd, kDir, kComment, kLocDir, kPasvMode, kKeyCount };
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {"host",    "uid",    "pwd",     "dir",
                                                               "comment", "locdir", "pasvmode"};

struct Site {
  std::string_view name;
  std::array<std::optional<std::string_view>, kKeyCount> values;
};

// An integer value as the initialisation-file reader takes it: an optional
// sign and the decimal digits that follow; anything else reads as 0.
long long IniInteger(std::string_view text) {
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

CProfile MakeProfile(const Site& site, const CProfile& defaults) {
  auto text = [&site](Key key) { return std::string(site.values[key].value_or("").substr(0, kMaxIniText)); };
  CProfile profile = defaults;
  profile.name = std::string(site.name);
  profile.host = text(kHost);
  profile.login = text(kUid);
  profile.anonymous = profile.login == "anonymous" ? 1 : 0;
  profile.password = profile.anonymous ? text(kPwd) : DecodeWsFtpPassword(text(kPwd));
  profile.initialPath = text(kDir);
  profile.description = text(kComment);
  profile.downloadPath = text(kLocDir);
  profile.pasvMode = IniInteger(text(kPasvMode)) == 1 ? 1 : 0;
  return profile;
}

}  // namespace

void ReadIni(std::string_view text, const std::function<void(const IniLine&)>& visit) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a UTF-8 byte-order mark
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == ';') continue;
    IniLine out;
    if (line.front() == '[') {
      size_t close = line.find(']');
      out.kind = IniLine::Kind::Section;
      out.name = TrimBlanks(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      visit(out);
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    out.kind = IniLine::Kind::Entry;
    out.name = TrimBlanks(line.substr(0, equals));
    out.value = Unquote(TrimBlanks(line.substr(equals + 1)));
    visit(out);
  }
}

std::string DecodeWsFtpPassword(std::string_view encoded) {
  std::string out;
  for (size_t i = 0; 2 * i + 2 <= encoded.size() && out.size() < kMaxIniText; ++i) {
    const char* piece = encoded.data() + 2 * i;
    unsigned value = 0;
    auto [end, error] = std::from_chars(piece, piece + 2, value, 16);
    if (error != std::errc() || end != piece + 2) break;
    const char c = static_cast<char>((value + 256 - i % 256) % 256);
    if (c == '\0') break;  // the password is a C text; nothing follows a NUL
    out += c;
  }
  return out;
}

SiteList<CProfile> ReadWsFtpProfiles(std::string_view text, const CProfile& defaults) {
  SiteList<CProfile> list;
  if (text.find('\0') != std::string_view::npos) {
    list.status = SiteListStatus::Damaged;
    return list;
  }
  std::optional<Site> site;  // the section being read, when it is a new site
  std::unordered_set<std::string> seen;
  auto finish = [&] {
    if (site) list.sites.push_back(MakeProfile(*site, defaults));
    site.reset();
  };
  ReadIni(text, [&](const IniLine& line) {
    if (list.status != SiteListStatus::Ok) return;
    if (line.kind == IniLine::Kind::Section) {
      finish();
      if (line.name == "_config_" || line.name == "WS_FTP") return;
      if (!seen.insert(FoldRegName(line.name)).second) return;
      if (seen.size() > kMaxImportSites) {
        list.status = SiteListStatus::TooManySites;
        return;
      }
      site = Site{line.name, {}};
      return;
    }
    if (!site) return;
    const std::string key = FoldRegName(line.name);
    for (size_t k = 0; k < kKeyCount; ++k)
      if (key == kKeyNames[k] && !site->values[k]) site->values[k] = line.value;
  });
  if (list.status != SiteListStatus::Ok) {
    list.sites.clear();
    return list;
  }
  finish();
  return list;
}

}  // namespace tarn
