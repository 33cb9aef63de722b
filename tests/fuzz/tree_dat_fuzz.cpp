// Reads arbitrary bytes as a CuteFTP tree.dat. Whatever the bytes, reading
// ends cleanly, and a list read holds no more than the file could carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "settings/HostRec.h"
#include "settings/ProfileImport.h"
#include "model/CuteFtpHosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tarn::SiteList<tarn::CHostRec> list = tarn::ReadCuteFtpHosts(std::span<const uint8_t>(data, size));
  if (list.status != tarn::SiteListStatus::Ok && !list.sites.empty()) std::abort();
  if (list.sites.size() > tarn::kMaxImportSites) std::abort();
  size_t textBytes = 0;
  for (const tarn::CHostRec& site : list.sites) {
    textBytes += site.name.size() + site.host.size() + site.login.size() + site.password.size() +
                 site.initialPath.size() + site.downloadPath.size() + site.description.size();
    (void)site.Port();
  }
  if (textBytes > size) std::abort();
  return 0;
}
