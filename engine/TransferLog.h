// The log lines that end a file transfer, whatever protocol moved it.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// "NAME transfer complete.  Received N bytes in S seconds (R bytes/sec)."
void LogTransferComplete(const std::string& name, uint64_t bytes, uint64_t elapsedMs);
// "NAME transfer incomplete"
void LogTransferIncomplete(const std::string& name);

}  // namespace tarn
