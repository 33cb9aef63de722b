/*
 * Imports site profiles from another client's file. The path's kind picks the reader, the file's
 * bytes are parsed into host records, each record becomes a profile, and then all profiles are
 * written together.
 */
#include "model/SiteImport.h"

#include <cstdint>
#include <span>
#include <vector>

#include "model/CuteFtpHosts.h"
#include "platform/Registry.h"

namespace tarn {

ImportOutcome ImportCuteFtp(const std::string& path, const ImportControl& control) {
  std::string bytes;
  ImportOutcome failure;
  // On a read failure, ReadImportFile fills failure, which is returned as it is.
  if (!ReadImportFile(path, bytes, failure)) return failure;
  const SiteList<CHostRec> list =
      ReadCuteFtpHosts(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // A list the reader refused yields no profiles, only an outcome naming its status and the file.
  if (list.status != SiteListStatus::Ok) return RefusedListOutcome(list.status, ImportFileKind::CuteFtp, path);
  std::vector<CProfile> profiles;
  profiles.reserve(list.sites.size());
  {
    // Each site reads a few settings: from one copy of the keys, not from
    // the file every time. Nothing is written here.
    Registry::Batch reads(Registry::Instance(), RegRoot::CurrentUser);
    for (const CHostRec& site : list.sites) profiles.emplace_back(site);
  }
  return WriteImportedProfiles(profiles, control);
}

ImportOutcome ImportProfiles(const std::string& path, const ImportControl& control) {
  switch (ImportKindOf(path)) {
    case ImportFileKind::WsFtp:
      return ImportWsFtp(path, control);
    case ImportFileKind::CuteFtp:
      return ImportCuteFtp(path, control);
    case ImportFileKind::Unknown:
      break;
  }
  // Unknown kinds, and any value the switch does not list, end here.
  return UnknownFileOutcome(path);
}

}  // namespace tarn
