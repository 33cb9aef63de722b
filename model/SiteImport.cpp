#include "model/SiteImport.h"

#include <cstdint>
#include <span>
#include <vector>

#include "model/CuteFtpHosts.h"

namespace tarn {

ImportOutcome ImportCuteFtp(const std::string& path) {
  std::string bytes;
  ImportOutcome failure;
  if (!ReadImportFile(path, bytes, failure)) return failure;
  const SiteList<CHostRec> list =
      ReadCuteFtpHosts(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (list.status != SiteListStatus::Ok) return RefusedListOutcome(list.status, ImportFileKind::CuteFtp, path);
  std::vector<CProfile> profiles;
  profiles.reserve(list.sites.size());
  for (const CHostRec& site : list.sites) profiles.emplace_back(site);
  return WriteImportedProfiles(profiles);
}

ImportOutcome ImportProfiles(const std::string& path) {
  switch (ImportKindOf(path)) {
    case ImportFileKind::WsFtp:
      return ImportWsFtp(path);
    case ImportFileKind::CuteFtp:
      return ImportCuteFtp(path);
    case ImportFileKind::Unknown:
      break;
  }
  return UnknownFileOutcome(path);
}

}  // namespace tarn
