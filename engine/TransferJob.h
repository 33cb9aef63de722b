// What the engine needs to know of one file transfer, and what it reports
// back. The transfer layer builds a job from its transfer item and maps the
// outcome onto the item; the engine knows nothing of items, queues or
// profiles.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarn {

// The outcome of a transfer, stored as a transfer item's state.
enum class TransferState : int { Pending = 0, Active = 1, Complete = 2, Error = 3, Cancelled = 4 };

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
  // 1: TYPE A before the transfer; 0: TYPE I.
  int ascii = 0;
  // Stamped on a downloaded file; none keeps the time it was written.
  std::optional<timespec> remoteTime;

  bool IsUpload() const { return direction == Direction::Upload; }
};

}  // namespace tarn
