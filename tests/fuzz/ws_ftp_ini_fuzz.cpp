// Reads arbitrary bytes as a ws_ftp.ini. Whatever the bytes, reading ends
// cleanly and every site keeps to the limits of the format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/Profile.h"
#include "settings/ProfileImport.h"
#include "settings/WsFtpIni.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The defaults are read from a registry that does not exist, never the
  // user's own.
  setenv("XDG_CONFIG_HOME", "/nonexistent/tarnwick-fuzz", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tarn::CProfile defaults;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(tarn::DecodeWsFtpPassword(text).size() <= 259);
  const tarn::SiteList<tarn::CProfile> list = tarn::ReadWsFtpProfiles(text, defaults);
  Check(list.sites.size() <= tarn::kMaxImportSites);
  Check(list.status == tarn::SiteListStatus::Ok || list.sites.empty());
  for (const tarn::CProfile& p : list.sites) {
    for (const std::string* value : {&p.host, &p.login, &p.password, &p.initialPath, &p.description, &p.downloadPath})
      Check(value->size() <= 259);
    Check(p.name != "_config_" && p.name != "WS_FTP");
    Check(p.pasvMode == 0 || p.pasvMode == 1);
    Check(p.anonymous == (p.login == "anonymous" ? 1 : 0));
  }
  return 0;
}
