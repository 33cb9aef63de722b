/*
 * Keeps the document's folders in one owning vector, searched linearly by path or by pointer, with
 * the current and previous folder held as raw pointers into it. Remove, Clear and Adopt reset
 * those pointers before a folder can be destroyed, so they never point at a destroyed folder. Only
 * Add and the removal of the current folder tell the views.
 */
#include "folders/FolderRegistry.h"

#include <algorithm>

namespace tarn {

CFolderRegistry::CFolderRegistry(FolderViewUpdate update) : update_(std::move(update)) {}

CFolderRegistry::~CFolderRegistry() { Clear(); }

CFTPDir* CFolderRegistry::Find(std::string_view path) const {
  std::string wanted(path);
  // "pub" is looked up as "pub/", and "" as "/".
  if (wanted.empty() || wanted.back() != '/') wanted += '/';
  for (const auto& folder : folders_) {
    if (folder->GetPath() == wanted) return folder.get();
  }
  return nullptr;
}

CFTPDir* CFolderRegistry::Add(std::unique_ptr<CFTPDir> folder) {
  if (!folder) return nullptr;
  CFTPDir* added = folder.get();
  folders_.push_back(std::move(folder));
  Tell(kHintFolderChanged, added, ViewSkip::ContentsList);
  return added;
}

std::shared_ptr<CFTPDir> CFolderRegistry::Share(const CFTPDir* folder) const {
  for (const auto& f : folders_) {
    if (f.get() == folder) return f;
  }
  return nullptr;
}

bool CFolderRegistry::Holds(const CFTPDir* folder) const {
  return std::any_of(folders_.begin(), folders_.end(), [&](const auto& f) { return f.get() == folder; });
}

bool CFolderRegistry::Remove(CFTPDir* folder) {
  auto it = std::find_if(folders_.begin(), folders_.end(), [&](const auto& f) { return f.get() == folder; });
  if (it == folders_.end()) return false;
  // Moved out before the erase, the removed folder stays alive through the view update and is
  // destroyed on return.
  std::shared_ptr<CFTPDir> removed = std::move(*it);
  folders_.erase(it);
  if (previous_ == folder) previous_ = nullptr;
  if (current_ == folder) {
    current_ = previous_;
    previous_ = nullptr;
    Tell(kHintFolderChanged, current_, ViewSkip::FolderTree);
  }
  return true;
}

void CFolderRegistry::SetCurrent(CFTPDir* folder) {
  if (folder && !Holds(folder)) return;
  previous_ = current_;
  current_ = folder;
}

void CFolderRegistry::Clear() {
  current_ = nullptr;
  previous_ = nullptr;
  // Each folder stops its description loader as it goes.
  folders_.clear();
}

void CFolderRegistry::Adopt(FolderCacheContents contents) {
  Clear();
  for (auto& folder : contents.folders) folders_.push_back(std::move(folder));
  // The empty check matters: Find would turn "" into "/" and make the root current.
  current_ = contents.currentPath.empty() ? nullptr : Find(contents.currentPath);
}

}  // namespace tarn
