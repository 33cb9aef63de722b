// Importing the site lists of other FTP clients into our own profiles: the
// pieces both readers share, and the WS_FTP import. The CuteFTP reader sits
// on the object archive in model/, so the command that picks a reader by the
// file's name, ImportProfiles, is in model/SiteImport.h.
//
// An imported file is untrusted. It is read whole into memory only up to
// kMaxImportFileBytes; a list of more than kMaxImportSites sites is refused,
// so memory and registry writes stay bounded; a file that cannot be read as
// a site list imports nothing at all; each site is written with
// CProfile::Write, and a site whose name cannot be a profile's key is
// skipped and not counted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings/Profile.h"
#include "platform/MessageBox.h"

#include <functional>

namespace tarn {

inline constexpr size_t kMaxImportFileBytes = size_t{16} << 20;
inline constexpr size_t kMaxImportSites = 5000;
// A registry key name holds at most 255 characters.
inline constexpr size_t kMaxImportedNameLength = 255;

enum class ImportFileKind { WsFtp, CuteFtp, Unknown };

// By the file's name without its folder, in any letter case: "WS_FTP.INI"
// or "TREE.DAT".
ImportFileKind ImportKindOf(const std::string& path);

// What the command tells the user, and how many profiles it wrote.
struct ImportOutcome {
  std::string message;
  MessageIcon icon = MessageIcon::Information;
  int imported = 0;
};

// What a reader made of a site list.
enum class SiteListStatus { Ok, Damaged, TooManySites };

template <class Site>
struct SiteList {
  SiteListStatus status = SiteListStatus::Ok;
  std::vector<Site> sites;  // empty unless Ok
};

// Reads the whole file into bytes; false with the outcome to show when it
// cannot be opened or is larger than kMaxImportFileBytes.
bool ReadImportFile(const std::string& path, std::string& bytes, ImportOutcome& failure);

// The outcome for a list its reader refused (status other than Ok).
ImportOutcome RefusedListOutcome(SiteListStatus status, ImportFileKind kind, const std::string& path);

// "Unknown file type: %s" with the upper-cased file name.
ImportOutcome UnknownFileOutcome(const std::string& path);

class Event;

// How an import that runs on a thread of its own reports and is stopped.
struct ImportControl {
  // Called on the importing thread after each site written, with the sites
  // done and the sites in the list; it must not wait for another thread.
  std::function<void(size_t done, size_t total)> progress;
  // Set by another thread: the import stops at the next site and writes
  // nothing.
  const Event* stop = nullptr;
};

// Writes each profile whose name can be a key, counting the writes that
// succeed, and reports the count. All of them go into the settings file in
// one replacement: a stopped import, or one whose file cannot be written,
// leaves the file as it was and says so.
ImportOutcome WriteImportedProfiles(const std::vector<CProfile>& profiles, const ImportControl& control = {});

// The outcome of an import stopped before it wrote anything.
ImportOutcome StoppedImportOutcome();

// The WS_FTP import of the file at path: "Unable to open input file: %s"
// when it cannot be opened, else the count of profiles written.
ImportOutcome ImportWsFtp(const std::string& path, const ImportControl& control = {});

}  // namespace tarn
