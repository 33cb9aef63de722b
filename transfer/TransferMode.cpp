/*
 * Holds the transfer mode in an atomic so any thread can read it without a lock. LoadTransferMode
 * and SetTransferMode keep it in step with the "TransferMode" setting, while SwitchToBinaryMode
 * changes only the atomic.
 */
#include "transfer/TransferMode.h"

#include <atomic>

#include "settings/Settings.h"

namespace tarn {
namespace {

constexpr const char* kTransferModeEntry = "TransferMode";
std::atomic<int> g_transferMode{kTransferBinary};

}  // namespace

int LoadTransferMode() {
  const int stored = GetProfileInt(kSettingsSection, kTransferModeEntry, kTransferBinary);
  const int mode = stored == kTransferAscii ? kTransferAscii : kTransferBinary;
  g_transferMode.store(mode);
  return mode;
}

int GetTransferMode() { return g_transferMode.load(); }

bool SetTransferMode(int mode) {
  // Any non-zero value is stored as ASCII, so mode 5 becomes 1.
  const int value = mode ? kTransferAscii : kTransferBinary;
  g_transferMode.store(value);
  return WriteProfileInt(kSettingsSection, kTransferModeEntry, value);
}

void SwitchToBinaryMode() { g_transferMode.store(kTransferBinary); }

}  // namespace tarn
