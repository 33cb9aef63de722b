/*
 * Turns a site-list file from another client into stored profiles. ImportWsFtp reads the file
 * through ReadImportFile, which caps its size, then parses it. A list the reader refuses becomes a
 * message through RefusedListOutcome. Otherwise the sites go to WriteImportedProfiles, which
 * writes them into one Registry::Batch and commits it once, or discards it when the stop event is
 * set. Every failure is a Stop-icon outcome with no profile counted.
 */
#include "settings/ProfileImport.h"

#include <cctype>

#include "settings/WsFtpIni.h"
#include "platform/Event.h"
#include "platform/LocalFile.h"
#include "platform/Registry.h"
#include "platform/RegistryFile.h"

namespace tarn {
namespace {

// The messages below spell these limits out, so changing a constant without its text fails the
// build.
static_assert(kMaxImportFileBytes == size_t{16} << 20, "the message names the limit");
static_assert(kMaxImportSites == 5000, "the message names the limit");

// A failure outcome: Stop icon and zero profiles imported.
ImportOutcome Stop(std::string message) { return {std::move(message), MessageIcon::Stop, 0}; }

std::string CouldNotRead(const std::string& path, const char* why) {
  return "The file '" + path + "' could not be read: " + why;
}

std::string UpperFileName(const std::string& path) {
  std::string name = LocalFileName(path);
  // The cast to unsigned char keeps toupper defined for bytes above 127, so a name in any letter
  // case matches the upper-case names compared below.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

ImportFileKind ImportKindOf(const std::string& path) {
  const std::string name = UpperFileName(path);
  if (name == "WS_FTP.INI") return ImportFileKind::WsFtp;
  if (name == "TREE.DAT") return ImportFileKind::CuteFtp;
  return ImportFileKind::Unknown;
}

bool ReadImportFile(const std::string& path, std::string& bytes, ImportOutcome& failure) {
  CappedRead read = ReadFileCapped(path, kMaxImportFileBytes);
  switch (read.status) {
    case CappedRead::Status::Ok:
      bytes = std::move(read.text);
      return true;
    case CappedRead::Status::TooLarge:
      failure = Stop(CouldNotRead(path, "it is larger than 16 MiB."));
      return false;
    case CappedRead::Status::Missing:
    case CappedRead::Status::Error:
      break;
  }
  // A missing file and any other read error share this message; only an oversized file gets its
  // own.
  failure = Stop("Unable to open input file: " + path);
  return false;
}

ImportOutcome RefusedListOutcome(SiteListStatus status, ImportFileKind kind, const std::string& path) {
  // Damaged, and any status other than TooManySites, gets the kind-specific wording; every kind
  // other than CuteFtp, Unknown included, gets the second text.
  if (status == SiteListStatus::TooManySites) return Stop(CouldNotRead(path, "it names more than 5000 sites."));
  return Stop(CouldNotRead(path, kind == ImportFileKind::CuteFtp
                                     ? "it is damaged or not a CuteFTP site list."
                                     : "it is damaged or not a WS_FTP site list."));
}

ImportOutcome UnknownFileOutcome(const std::string& path) {
  // The name without its folder, upper-cased: "/home/u/list.txt" gives "LIST.TXT".
  return Stop("Unknown file type: " + UpperFileName(path));
}

ImportOutcome StoppedImportOutcome() {
  return {"The import was stopped; no profile was imported.", MessageIcon::Information, 0};
}

ImportOutcome WriteImportedProfiles(const std::vector<CProfile>& profiles, const ImportControl& control) {
  // One transaction for the whole list: each profile's values go into the
  // batch's copy of the keys, and the file is replaced once at the end.
  Registry::Batch batch(Registry::Instance(), RegRoot::CurrentUser);
  // count holds only successful writes; done counts every site handled, skipped ones included, so
  // progress still reaches the total.
  int count = 0;
  size_t done = 0;
  for (const CProfile& profile : profiles) {
    // The stop event is checked before each site; Discard drops every write made so far in the
    // batch.
    if (control.stop && control.stop->IsSet()) {
      batch.Discard();
      return StoppedImportOutcome();
    }
    // A name that cannot be a key, or is longer than 255, is skipped and not counted.
    // Short-circuiting means Write runs only for accepted names. A failed Write is not counted
    // either, and the import goes on.
    if (IsUsableProfileName(profile.name) && profile.name.size() <= kMaxImportedNameLength && profile.Write())
      ++count;
    if (control.progress) control.progress(++done, profiles.size());
  }
  // Catches a stop set during the last site, so nothing is committed.
  if (control.stop && control.stop->IsSet()) {
    batch.Discard();
    return StoppedImportOutcome();
  }
  // The one write of the settings file. On either failure the outcome reports no profile imported,
  // whatever count reached.
  switch (batch.Commit()) {
    case RegStatus::Ok: break;
    case RegStatus::TooLarge:
      return Stop("The profiles could not be imported: the settings file would be larger than 16 MiB.");
    default:
      return Stop("The profiles could not be imported: the settings file could not be written.");
  }
  // For example, 1 gives "1 profile imported" and 3 gives "3 profiles imported"; imported carries
  // the same number.
  return {std::to_string(count) + (count == 1 ? " profile imported" : " profiles imported"),
          MessageIcon::Information, count};
}

ImportOutcome ImportWsFtp(const std::string& path, const ImportControl& control) {
  std::string text;
  ImportOutcome failure;
  if (!ReadImportFile(path, text, failure)) return failure;
  // One read of the settings serves every site.
  const SiteList<CProfile> list = ReadWsFtpProfiles(text, CProfile());
  // A refused list writes nothing at all.
  if (list.status != SiteListStatus::Ok) return RefusedListOutcome(list.status, ImportFileKind::WsFtp, path);
  return WriteImportedProfiles(list.sites, control);
}

}  // namespace tarn
