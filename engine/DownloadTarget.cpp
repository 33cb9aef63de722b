/*
 * Prepares the local file a download writes to and settles it afterwards. Settle records an
 * existing file's size or checks the folder, ResumeOffset decides on resuming, and Open resumes,
 * writes a .part file beside a destination being replaced, or creates the file. Finish then
 * renames the part file over the destination, or Drop deletes it.
 */
#include "engine/DownloadTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/LogQueue.h"

namespace tarn {
namespace {

// The folder of a local file's path, ending in "/".
std::string FolderOfPath(const std::string& path) {
  // "dir/a.txt" gives "dir/", and a bare "a.txt" gives "./".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

bool DownloadTarget::Settle() {
  if (LocalFileExists(job_.destination)) {
    if (!file_.Open(job_.destination, LocalFile::Mode::OpenExisting)) return false;
    existing_ = file_.SeekToEnd();
    return existing_ >= 0;
  }
  return access(FolderOfPath(job_.destination).c_str(), W_OK | X_OK) == 0;
}

std::optional<uint64_t> DownloadTarget::ResumeOffset() const {
  // A binary download's listed size is the file's size: a local file
  // already larger than that is not part of it and is replaced, never
  // resumed.
  const bool sizeKnown = job_.size > 0 && !job_.ascii;
  // With a listed size of 1000, a 400-byte local file resumes at 400 and a 1200-byte one is
  // replaced. ASCII and replace jobs never resume.
  if (existing_ < 0 || job_.ascii || job_.replace || (sizeKnown && static_cast<uint64_t>(existing_) > job_.size))
    return std::nullopt;
  return static_cast<uint64_t>(existing_);
}

bool DownloadTarget::Open(bool resume) {
  bool ready = false;
  if (resume) {
    ready = file_.SeekToEnd() >= 0;
  } else if (file_.IsOpen()) {
    file_.Swap(replaced_);
    ready = file_.CreateUnique(FolderOfPath(job_.destination), LocalFileName(job_.destination) + ".", ".part");
    struct stat st;
    // The part file takes the replaced file's permission bits.
    if (ready && fstat(replaced_.Handle(), &st) == 0) (void)fchmod(file_.Handle(), st.st_mode & 07777);
  } else {
    ready = file_.Open(job_.destination, LocalFile::Mode::CreateOrTruncate);
  }
  resumed_ = resume && ready;
  if (ready) written_ = file_.Path();
  return ready;
}

void DownloadTarget::Drop(bool writeFailed) {
  if (written_.empty()) return;
  // A part file is removed whenever Drop runs. A newly created file is removed only after a write
  // failure, and a resumed file keeps its earlier bytes.
  if (replaced_.IsOpen() || (writeFailed && !resumed_)) {
    file_.Close();
    unlink(written_.c_str());
  }
}

Result DownloadTarget::Finish() {
  file_.Close();
  if (job_.remoteTime) {
    timespec times[2] = {*job_.remoteTime, *job_.remoteTime};
    utimensat(AT_FDCWD, written_.c_str(), times, 0);
  }
  // A failed rename removes the part file and leaves the existing destination as it was.
  if (!replaced_.IsOpen() || rename(written_.c_str(), job_.destination.c_str()) == 0) return Result::Success();
  const std::string reason = SystemErrorText(errno) + ": " + job_.destination;
  TheLogQueue().Post(job_.name + ": the download could not replace the local file: " + reason + "\r\n");
  unlink(written_.c_str());
  return Result::Failure(Result::Kind::LocalFile, reason);
}

}  // namespace tarn
