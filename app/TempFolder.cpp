/*
 * Keeps one process-wide folder string behind a mutex. The setter adds the trailing slash before
 * storing.
 */
#include "app/TempFolder.h"

#include <mutex>

namespace tarn {

namespace {
std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}
std::string& Folder() {
  static std::string folder;
  return folder;
}
}  // namespace

std::string TheTempFolder() {
  std::lock_guard lock(Lock());
  return Folder();
}

void SetTheTempFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard lock(Lock());
  Folder() = std::move(folder);
}

}  // namespace tarn
