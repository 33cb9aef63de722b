#include "engine/TransferLog.h"

#include <cinttypes>
#include <cstdio>

#include "engine/LogQueue.h"

namespace tarn {

void LogTransferComplete(const std::string& name, uint64_t bytes, uint64_t elapsedMs) {
  double seconds = static_cast<double>(elapsedMs) / 1000.0;
  // A transfer too quick to measure counts as one millisecond for its rate.
  double rateSeconds = elapsedMs == 0 ? 0.001 : seconds;
  char figures[160];
  std::snprintf(figures, sizeof figures, " transfer complete.  Received %" PRIu64 " bytes in %.2f seconds (%.0f bytes/sec).",
                bytes, seconds, static_cast<double>(bytes) / rateSeconds);
  TheLogQueue().Post(name + figures);
}

void LogTransferIncomplete(const std::string& name) {
  TheLogQueue().Post(name + " transfer incomplete");
}

}  // namespace tarn
