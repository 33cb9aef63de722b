// What the engine needs to know of one file transfer, and what it reports
// back. The transfer layer builds a job from its transfer item and maps the
// outcome onto the item; the engine knows nothing of items, queues or
// profiles.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tarn {

// The outcome of a transfer, stored as a transfer item's state.
enum class TransferState : int { Pending = 0, Active = 1, Complete = 2, Error = 3, Cancelled = 4 };

// How far a download may go past the size its listing gave.
enum class SizeBound {
  // An ordinary download: the file may have grown on the server since it
  // was listed, by kGrowthSinceListingFloor bytes or by its size divided by
  // kGrowthSinceListingDivisor, whichever is more.
  AllowGrowth,
  // Open, Quick View and description files: the listed size is the file.
  Exact,
};

inline constexpr uint64_t kGrowthSinceListingFloor = 64 * 1024;
inline constexpr uint64_t kGrowthSinceListingDivisor = 4;
inline constexpr uint64_t kNoByteBound = std::numeric_limits<uint64_t>::max();

// The most bytes a download of a file listed with `size` bytes may bring to
// the local file (a resumed part included; in ASCII mode counted in the
// local form); more ends it in Error. A size of 0 is unknown: no bound.
constexpr uint64_t DownloadByteBound(uint64_t size, SizeBound bound) {
  if (size == 0) return kNoByteBound;
  if (bound == SizeBound::Exact) return size;
  const uint64_t margin = std::max(kGrowthSinceListingFloor, size / kGrowthSinceListingDivisor);
  return size > kNoByteBound - margin ? kNoByteBound : size + margin;
}

struct TransferJob {
  enum class Direction { Download, Upload };

  Direction direction = Direction::Download;
  // The display name in the log lines of a download.
  std::string name;
  // Download: the remote full path. Upload: the local path.
  std::string source;
  // Download: the local path. Upload: the remote folder path and the name.
  std::string destination;
  // The bytes expected: a download's listed size, compared with the bytes
  // received; an upload's local file size, compared with the bytes read.
  uint64_t size = 0;
  // A download's bound on the bytes it brings past `size` (DownloadByteBound).
  SizeBound sizeBound = SizeBound::AllowGrowth;
  // 1: TYPE A before the transfer; 0: TYPE I.
  int ascii = 0;
  // A download's existing local file is replaced, never resumed (the user
  // chose Replace). Replaced or not, a local file is only ever replaced by
  // a complete download: the new bytes go to a file beside it, renamed
  // over it at the end.
  bool replace = false;
  // Stamped on a downloaded file; none keeps the time it was written.
  std::optional<timespec> remoteTime;

  bool IsUpload() const { return direction == Direction::Upload; }
  uint64_t ByteBound() const { return DownloadByteBound(size, sizeBound); }
};

}  // namespace tarn
