// One file transfer (a download or an upload) or a folder-refresh marker
// queued among transfers. Foreground transfers make one for their duration;
// the background transfer list owns its items for the whole run.
//
// Threads: everything but state, start offset, rate, percent and failure is
// set at construction and only read afterwards. The state, the start offset
// and the failure are written by the transfer thread (Retrieve, Store, the
// worker), the rate and percent by the progress logic on that thread; the
// UI thread reads them at any time, so they are atomics or locked.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "settings/Profile.h"
#include "engine/TransferJob.h"
#include "model/RemoteEntry.h"
#include "platform/OleDate.h"

namespace tarn {

class AsciiFiles;

// "Pending", "Active", "Complete", "Error", "Cancelled"; "Invalid" for any
// other value.
const char* TransferStateText(int state);
inline const char* TransferStateText(TransferState state) {
  return TransferStateText(static_cast<int>(state));
}

// The ASCII flag of a file named `name`: 1 when its extension (from the last
// "." on, empty when there is none) is in the list, else `transferMode`.
int AsciiFlagFor(std::string_view name, const AsciiFiles& list, int transferMode);
// The program's flag for `name`: the AsciiFiles list and the transfer mode.
int ProgramAsciiFlagFor(std::string_view name);

class CTransferItem;

// What a failure of this transfer begins with, in the log and the status
// bar: "Transfer failed: " and the remote path.
std::string TransferFailureSubject(const CTransferItem& item);

class CTransferItem {
 public:
  static constexpr int kDownload = 0;
  static constexpr int kUpload = 1;

  // A download of `item` to `localPath`. The ASCII flag follows the
  // program-wide AsciiFiles list and transfer mode.
  CTransferItem(const CProfile& profile, const RemoteEntry& item, std::string localPath);
  // An upload of the local file to `remoteFolderPath` (which ends in "/").
  // The name is `remoteName`, or when that is empty the part of `localPath`
  // after its last "/"; size and date are the file's on disk (0 and an
  // invalid date when it cannot be read).
  CTransferItem(const CProfile& profile, std::string localPath, std::string remoteFolderPath,
                std::string remoteName = {});
  // A marker that has the folder `remoteFolderPath` listed again.
  explicit CTransferItem(std::string remoteFolderPath);

  CTransferItem(const CTransferItem&) = delete;
  CTransferItem& operator=(const CTransferItem&) = delete;

  TransferState State() const { return static_cast<TransferState>(state_.load()); }
  void SetState(TransferState state) { state_.store(static_cast<int>(state)); }
  const char* StateText() const { return TransferStateText(state_.load()); }

  // Bytes of the local file kept when a download resumes.
  uint64_t StartOffset() const { return startOffset_.load(std::memory_order_relaxed); }
  void SetStartOffset(uint64_t offset) { startOffset_.store(offset, std::memory_order_relaxed); }
  // Bytes per second, written by the progress logic every two seconds.
  uint64_t Rate() const { return rate_.load(std::memory_order_relaxed); }
  void SetRate(uint64_t rate) { rate_.store(rate, std::memory_order_relaxed); }
  // 0 to 100, written by the progress logic on every block.
  double Percent() const { return percent_.load(std::memory_order_relaxed); }
  void SetPercent(double percent) { percent_.store(percent, std::memory_order_relaxed); }

  // Why the transfer ended in Error ("550 No such file", "Connection lost:
  // ..."); empty while it has not failed, or when nobody knows why.
  std::string Failure() const;
  void SetFailure(std::string why);

  bool IsUpload() const { return direction == kUpload; }
  bool IsMarker() const { return marker != 0; }

  // The date taken as local time, as UTC seconds since 1970-01-01; none for
  // an invalid date (the file then keeps the time it was written).
  std::optional<int64_t> FileTimeSeconds() const;
  // The same as a file time for utimensat (nanoseconds 0); false for an
  // invalid date, leaving `out` as it was.
  bool GetFileTime(struct timespec& out) const;
  // What the engine needs to run this download or upload.
  TransferJob Job() const;

  // Download: the remote name. Upload: the local file's name. Marker: the
  // remote folder path to list.
  std::string name;
  // Download: the remote full path. Upload: the local path. Marker: empty.
  std::string source;
  // Download: the local path. Upload: the remote folder path and the name.
  std::string destination;
  // The posting session's profile; none for a marker.
  std::optional<CProfile> profile;
  int ascii = 0;
  int direction = kDownload;
  int marker = 0;
  uint64_t size = 0;
  // A download's bound past `size`: Exact for Open and Quick View.
  SizeBound sizeBound = SizeBound::AllowGrowth;
  // A download replaces the local file that is there, never resuming it.
  bool replace = false;
  OleDate date = OleDate::Invalid();

 private:
  std::atomic<int> state_{static_cast<int>(TransferState::Pending)};
  std::atomic<uint64_t> startOffset_{0};
  std::atomic<uint64_t> rate_{0};
  std::atomic<double> percent_{0.0};
  mutable std::mutex failureMutex_;
  std::string failure_;
};

}  // namespace tarn
