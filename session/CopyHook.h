// The program's side of the copy hook (tarnext). No Linux file manager
// loads copy hooks, so when a drag's route has named the destination folder
// the program plays the shell: it loads the library, lets it see a copy of
// the marker folder into the destination, and reads back the marker file
// the hook wrote before it cancelled that copy. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "shellext/tarnext.h"

namespace tarn {

// Where the program finds the library: lib/tarnwick/ inside the program's
// own folder when it is there (an installation made by setup), otherwise
// lib/tarnwick/ beside it (bin/ of a package, ui/ in the build tree).
// `programFolder` ends in "/".
std::string CopyHookLibraryPath(const std::string& programFolder);

class CopyHook {
 public:
  explicit CopyHook(std::string libraryPath);
  ~CopyHook();
  CopyHook(const CopyHook&) = delete;
  CopyHook& operator=(const CopyHook&) = delete;

  // The destination folder (ending in "/") of a drop on `folder` (ending
  // in "/"), as the marker file tells it; the temporary folder holds the
  // marker folder. Nothing when the hook left no marker file that names a
  // folder: then nothing is downloaded. Without the library the folder is
  // taken as it is, and the log says once why the library is not used.
  std::optional<std::string> PassDrop(const std::string& tempFolder, const std::string& folder);

  // The library is loaded and has its entry points.
  bool Loaded();

 private:
  // Asks the library's factory for a hook and lets it see the copy; the
  // hook's answer (TARN_IDCANCEL when it took the marker), or 0 when no
  // hook could be had.
  uint32_t CallHook(const std::string& markerFolder, const std::string& destination);

  std::string path_;
  void* handle_ = nullptr;
  TarnDllGetClassObjectFn getClassObject_ = nullptr;
  TarnDllCanUnloadNowFn canUnloadNow_ = nullptr;
  bool tried_ = false;
};

}  // namespace tarn
