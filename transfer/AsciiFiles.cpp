/*
 * Keeps one program-wide list of the extensions whose files move in ASCII mode, read from and
 * written to a registry key under the current user. Load fills the list from the key, writing the
 * three default extensions first when the key is missing, and Save writes the list back. Every
 * read and every replacement of the list takes the mutex, so one thread may check an extension
 * while another replaces the list.
 */
#include "transfer/AsciiFiles.h"

#include "settings/Settings.h"
#include "model/ListingText.h"
#include "platform/Registry.h"

namespace tarn {
namespace {

RegPath AsciiFilesPath() { return {"Software", kRegistryKey, "AsciiFiles"}; }

constexpr const char* kDefaultExtensions[] = {".txt", ".htm", ".html"};

}  // namespace

AsciiFiles& AsciiFiles::Instance() {
  static AsciiFiles instance;
  return instance;
}

std::string AsciiFiles::Normalize(std::string_view name) {
  // An empty name finds no dot and becomes "."; a name that is only "." is kept as it is.
  if (!name.empty() && name.front() == '.') return std::string(name);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "." + std::string(name);
  return std::string(name.substr(dot));
}

bool AsciiFiles::Load() {
  Registry& reg = Registry::Instance();
  const RegPath path = AsciiFilesPath();
  bool ok = true;
  // The defaults are written only when the key is absent, so a key that exists with no values
  // loads as an empty list and then every extension check answers false.
  if (!reg.KeyExists(RegRoot::CurrentUser, path)) {
    for (const char* ext : kDefaultExtensions)
      if (reg.SetValue(RegRoot::CurrentUser, path, ext, RegValue::MakeSz("")) != RegStatus::Ok)
        ok = false;
  }
  std::vector<std::string> loaded;
  if (ok) {
    // Names come in the order ValueNames gives them and are normalized but not deduplicated.
    for (const std::string& name : ValueNames(reg, RegRoot::CurrentUser, path, kMaxNameLength))
      loaded.push_back(Normalize(name));
  } else {
    loaded.assign(std::begin(kDefaultExtensions), std::end(kDefaultExtensions));
  }
  // The new list is built without the lock and moved in at the end, so a reader sees either the
  // old list or the whole new one.
  std::lock_guard lock(mutex_);
  extensions_ = std::move(loaded);
  return ok;
}

bool AsciiFiles::Save() const {
  // Extensions() hands back a copy taken under the lock, so the registry writes run without
  // holding the mutex.
  return StoreValueNames(Registry::Instance(), RegRoot::CurrentUser, AsciiFilesPath(), Extensions());
}

bool AsciiFiles::IsAsciiExtension(std::string_view extension) const {
  if (extension.empty()) return false;
  std::lock_guard lock(mutex_);
  for (const std::string& ext : extensions_)
    if (EqualsIgnoringCase(ext, extension)) return true;
  return false;
}

std::vector<std::string> AsciiFiles::Extensions() const {
  std::lock_guard lock(mutex_);
  return extensions_;
}

void AsciiFiles::SetExtensions(std::vector<std::string> extensions) {
  std::lock_guard lock(mutex_);
  extensions_ = std::move(extensions);
}

}  // namespace tarn
