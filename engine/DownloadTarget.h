// The local side of a download, whatever protocol brings the bytes: the
// user's file is never emptied or overwritten before its replacement is
// complete. A file that is there is opened (and locked) unchanged before
// the server is asked for anything; a resumed download appends to it; any
// other download writes a new file beside it (NAME.XXXXXX.part, with its
// permissions) that is renamed over it only once complete. A failed
// download removes what it wrote that nobody asked to keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/Result.h"
#include "engine/TransferJob.h"
#include "platform/LocalFile.h"

namespace tarn {

class DownloadTarget {
 public:
  explicit DownloadTarget(const TransferJob& job) : job_(job) {}

  // Before the server is asked: false when the file cannot be written (it
  // is there but cannot be opened, or its folder does not take new files).
  bool Settle();
  // The offset a resume would start at: the existing file's size, when the
  // job may resume (binary, not Replace, not larger than the listed size).
  std::optional<uint64_t> ResumeOffset() const;
  // The transfer has started: appends to the existing file (resume) or
  // makes the file the bytes go to. False when it cannot be made.
  bool Open(bool resume);
  LocalFile& File() { return file_; }
  bool Resumed() const { return resumed_; }
  // The transfer failed: a replacement goes, and so does a new file when
  // the disk refused its bytes. A new file cut short otherwise stays, to be
  // resumed by the next download.
  void Drop(bool writeFailed);
  // The transfer is complete: the remote date is stamped and a replacement
  // takes the file's name. A LocalFile failure when the rename fails (the
  // replacement is then removed).
  Result Finish();

 private:
  const TransferJob& job_;
  LocalFile file_;
  LocalFile replaced_;
  int64_t existing_ = -1;
  bool resumed_ = false;
  std::string written_;
};

}  // namespace tarn
