// The copy of the distribution into the installation folder, as the copy
// thread runs it: every source is checked first, then each file is copied
// (expanded) in order with a report before it and one at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tarn::setup {

// What the copy page shows; sent as WM_COPY_PROGRESS.
struct CopyProgress {
  std::string source;       // "Copying:"
  std::string destination;  // "To:"
  uint64_t position = 0;    // bytes of the sources done
  uint64_t total = 0;
  bool done = false;        // set with success at the end of a whole copy
  bool success = false;
  std::string error;        // the message to show when the copy stopped
};

using CopyReport = std::function<void(const CopyProgress&)>;

// Copies every distribution file from `sourceFolder` to `destinationFolder`
// (both ending in "/"), making the library folder. A missing source stops
// the copy before anything is copied; a failed copy stops it there; either
// is reported once with its message. `stop` ends the copy between files.
// True when every file was copied.
bool CopyFiles(const std::string& sourceFolder, const std::string& destinationFolder, const CopyReport& report,
               const std::atomic<bool>& stop);

}  // namespace tarn::setup
