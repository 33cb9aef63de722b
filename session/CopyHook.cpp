/*
 * Plays the shell for the copy-hook library: the library is opened lazily on the first drop, and
 * each drop then prepares a marker folder and shows the hook a copy of it into a "tarndrop" entry
 * of the drop folder. The hook's answer and the marker file it left are read back. A folder is
 * returned only when both agree; without the library the drop folder itself is returned.
 */
#include "session/CopyHook.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

#include "engine/LogQueue.h"
#include "platform/LocalFile.h"
#include "session/DropMarker.h"

namespace tarn {
namespace {

void LogLine(const std::string& text) { TheLogQueue().Post(text + "\r\n"); }

}  // namespace

std::string CopyHookLibraryPath(const std::string& programFolder) {
  // An installation made by setup keeps lib/ inside the program's folder.
  const std::string inside = programFolder + "lib/tarnwick/libtarnext.so";
  struct stat info {};
  // Only a regular file inside counts; otherwise the path beside is returned unchecked, and a
  // missing library is reported later by Loaded.
  if (stat(inside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return inside;
  return programFolder + "../lib/tarnwick/libtarnext.so";
}

CopyHook::CopyHook(std::string libraryPath) : path_(std::move(libraryPath)) {}

CopyHook::~CopyHook() {
  // Every hook is released after its call, so the library can go; it is
  // kept when it says otherwise.
  if (handle_ && (!canUnloadNow_ || canUnloadNow_() == TARN_S_OK)) dlclose(handle_);
}

bool CopyHook::Loaded() {
  // tried_ makes the load run once per CopyHook, so a failed load is neither retried nor logged
  // again.
  if (tried_) return getClassObject_ != nullptr;
  tried_ = true;
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    LogLine("The copy hook " + path_ + " cannot be loaded (" + (why ? why : "unknown error") +
            "); dropped items go straight to their folder.");
    return false;
  }
  getClassObject_ = reinterpret_cast<TarnDllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
  // This export is optional: a null canUnloadNow_ still counts as loaded.
  canUnloadNow_ = reinterpret_cast<TarnDllCanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
  if (!getClassObject_) {
    LogLine("The copy hook " + path_ + " has no DllGetClassObject; dropped items go straight to their folder.");
    dlclose(handle_);
    handle_ = nullptr;
    canUnloadNow_ = nullptr;
    return false;
  }
  return true;
}

uint32_t CopyHook::CallHook(const std::string& markerFolder, const std::string& destination) {
  void* factoryObject = nullptr;
  // A factory that cannot be had yields 0, which PassDrop then treats as no folder named.
  if (getClassObject_(&TARN_CLSID_ShellExtension, &TARN_IID_IClassFactory, &factoryObject) != TARN_S_OK ||
      !factoryObject)
    return 0;
  const auto* factory = static_cast<const TarnClassFactoryTable*>(static_cast<TarnObject*>(factoryObject)->table);
  void* hookObject = nullptr;
  uint32_t answer = 0;
  if (factory->CreateInstance(factoryObject, nullptr, &TARN_IID_ICopyHookA, &hookObject) == TARN_S_OK &&
      hookObject) {
    const auto* hook = static_cast<const TarnCopyHookTable*>(static_cast<TarnObject*>(hookObject)->table);
    answer = hook->CopyCallback(hookObject, nullptr, TARN_FO_COPY, 0, markerFolder.c_str(),
                                TARN_FILE_ATTRIBUTE_DIRECTORY, destination.c_str(), TARN_FILE_ATTRIBUTE_DIRECTORY);
    hook->Release(hookObject);
  }
  factory->Release(factoryObject);
  return answer;
}

std::optional<std::string> CopyHook::PassDrop(const std::string& tempFolder, const std::string& folder) {
  if (!Loaded()) return folder;
  if (!PrepareMarkerFolder(tempFolder)) {
    LogLine("The marker folder " + MarkerFolderIn(tempFolder) + " cannot be made; nothing is downloaded.");
    return std::nullopt;
  }
  // For "/home/u/" the destination is "/home/u/tarndrop"; no separator is added after the root,
  // which already ends in one.
  const std::string destination = WithoutTrailingSlash(folder) + (folder == "/" ? "" : "/") + "tarndrop";
  const uint32_t answer = CallHook(MarkerFolderIn(tempFolder), destination);
  // The marker file is taken before the answer is checked, so it is read even when the hook did
  // not cancel.
  const std::optional<std::string> contents = TakeMarkerFile(tempFolder);
  std::optional<std::string> named = contents ? FolderFromMarker(*contents) : std::nullopt;
  // Both must hold: a cancel without a usable marker, or a marker without a cancel, downloads
  // nothing.
  if (answer != TARN_IDCANCEL || !named) {
    LogLine("The copy hook named no folder for the drop on " + folder + "; nothing is downloaded.");
    return std::nullopt;
  }
  return named;
}

}  // namespace tarn
