/*
 * Builds transfer items for downloads, uploads and folder-refresh markers, and derives from them
 * what the engine needs. The ASCII flag comes from the file's extension, checked against the
 * program-wide list, with the transfer mode as the fallback. An upload's size and date come from
 * stat on the local file. The failure text is guarded by a mutex, and Job copies the fixed fields
 * and the date, as a file time, into a TransferJob.
 */
#include "transfer/TransferItem.h"

#include <sys/stat.h>

#include <ctime>

#include "model/FTPItem.h"
#include "transfer/AsciiFiles.h"
#include "transfer/TransferMode.h"

namespace tarn {
namespace {

// The file's last-write time as a local date; invalid when it has none.
OleDate LocalDateOf(const struct stat& st) {
  // localtime_r fills a local broken-down time whose year counts from 1900 and month from 0, hence
  // the +1900 and +1; a failed conversion gives an invalid date, and sub-second parts are dropped.
  struct tm local {};
  const time_t seconds = st.st_mtim.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) return OleDate::Invalid();
  return OleDate::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, local.tm_sec);
}

}  // namespace

const char* TransferStateText(int state) {
  // The values are TransferState's integers, as the inline overload casts them; anything outside 0
  // to 4 gives "Invalid".
  switch (state) {
    case 0: return "Pending";
    case 1: return "Active";
    case 2: return "Complete";
    case 3: return "Error";
    case 4: return "Cancelled";
    default: return "Invalid";
  }
}

int AsciiFlagFor(std::string_view name, const AsciiFiles& list, int transferMode) {
  // The extension runs from the last dot, inclusive: "notes.tar.txt" gives ".txt" and "README"
  // gives an empty extension. A listed extension forces 1; otherwise the mode passes through
  // unchanged.
  const size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return list.IsAsciiExtension(ext) ? 1 : transferMode;
}

int ProgramAsciiFlagFor(std::string_view name) {
  return AsciiFlagFor(name, AsciiFiles::Instance(), GetTransferMode());
}

CTransferItem::CTransferItem(const CProfile& profile, const RemoteEntry& item, std::string localPath)
    : name(item.Name()),
      source(item.FullPath()),
      destination(std::move(localPath)),
      profile(profile),
      ascii(ProgramAsciiFlagFor(item.Name())),
      direction(kDownload),
      size(item.Size()),
      date(item.Date()) {}

CTransferItem::CTransferItem(const CProfile& profile, std::string localPath,
                             std::string remoteFolderPath, std::string remoteName)
    : profile(profile), direction(kUpload) {
  // A local "/home/u/a.txt" into "/pub/" with no remoteName gives name "a.txt" and destination
  // "/pub/a.txt".
  const size_t slash = localPath.rfind('/');
  name = !remoteName.empty() ? std::move(remoteName)
         : slash == std::string::npos ? localPath
                                      : localPath.substr(slash + 1);
  destination = std::move(remoteFolderPath) + name;
  ascii = ProgramAsciiFlagFor(name);
  struct stat st {};
  // localPath is moved into source only after stat has read it; a failed stat leaves size 0 and
  // the date invalid.
  if (::stat(localPath.c_str(), &st) == 0) {
    size = static_cast<uint64_t>(st.st_size);
    date = LocalDateOf(st);
  }
  source = std::move(localPath);
}

// A marker keeps the folder path in name, sets marker to 1 and has no profile.
CTransferItem::CTransferItem(std::string remoteFolderPath)
    : name(std::move(remoteFolderPath)), marker(1) {}

std::string TransferFailureSubject(const CTransferItem& item) {
  // Either way the remote path is reported: the source of a download, the destination of an
  // upload.
  return "Transfer failed: " + (item.direction == CTransferItem::kDownload ? item.source : item.destination);
}

std::string CTransferItem::Failure() const {
  std::lock_guard lock(failureMutex_);
  return failure_;
}

void CTransferItem::SetFailure(std::string why) {
  std::lock_guard lock(failureMutex_);
  failure_ = std::move(why);
}

std::optional<int64_t> CTransferItem::FileTimeSeconds() const { return date.ToUtcFileTime(); }

bool CTransferItem::GetFileTime(struct timespec& out) const {
  const std::optional<int64_t> seconds = FileTimeSeconds();
  if (!seconds) return false;
  // Seconds only; nanoseconds are always 0.
  out.tv_sec = static_cast<time_t>(*seconds);
  out.tv_nsec = 0;
  return true;
}

TransferJob CTransferItem::Job() const {
  TransferJob job;
  job.direction = IsUpload() ? TransferJob::Direction::Upload : TransferJob::Direction::Download;
  job.name = name;
  job.source = source;
  job.destination = destination;
  job.size = size;
  job.sizeBound = sizeBound;
  job.ascii = ascii;
  job.replace = replace;
  timespec stamp;
  // remoteTime is set only for a valid date and otherwise keeps TransferJob's default.
  if (GetFileTime(stamp)) job.remoteTime = stamp;
  return job;
}

}  // namespace tarn
