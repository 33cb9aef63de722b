// The document's folders of the open site: one flat owning list, looked up
// by path, plus the current and the previous folder. The tree shape exists
// only in the folder tree. Views are told through a callback so the
// document can forward the hints to its views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folders/FTPDir.h"

namespace tarn {

// Update hints of the document's views.
enum ViewHint : int {
  kHintFolderChanged = 0,     // a folder other than the current one changed
  kHintCurrentFolder = 1,     // the current folder changed or is newly shown
  kHintDescriptions = 2,      // the current folder's descriptions changed
  kHintListingRequested = 3,  // the current folder's listing was just requested
};

// Which view an update leaves out.
enum class ViewSkip { None, ContentsList, FolderTree };

using FolderViewUpdate = std::function<void(int hint, CFTPDir* folder, ViewSkip skip)>;

// What a cache file holds: the folders in order and the current folder's path.
struct FolderCacheContents {
  std::vector<std::shared_ptr<CFTPDir>> folders;
  std::string currentPath;
};

class CFolderRegistry {
 public:
  explicit CFolderRegistry(FolderViewUpdate update = {});
  ~CFolderRegistry();
  CFolderRegistry(const CFolderRegistry&) = delete;
  CFolderRegistry& operator=(const CFolderRegistry&) = delete;

  void SetViewUpdate(FolderViewUpdate update) { update_ = std::move(update); }

  // The first folder whose path equals the given one ("/" appended when
  // missing) exactly, case-sensitive; null when none.
  CFTPDir* Find(std::string_view path) const;
  // Appends the folder and tells the views but the contents list (hint 0).
  CFTPDir* Add(std::unique_ptr<CFTPDir> folder);
  // Removes and destroys a held folder. When it was current, the previous
  // folder becomes current (the views but the folder tree get hint 0); a
  // removed previous folder is forgotten. False when not held.
  bool Remove(CFTPDir* folder);
  bool Holds(const CFTPDir* folder) const;

  CFTPDir* Current() const { return current_; }
  CFTPDir* Previous() const { return previous_; }
  // Makes a held folder (or null) current; the old current becomes previous.
  void SetCurrent(CFTPDir* folder);
  // Destroys every folder; no current or previous folder.
  void Clear();

  const std::vector<std::shared_ptr<CFTPDir>>& Folders() const { return folders_; }
  // The owning pointer of a held folder (a browse session request keeps a
  // weak one, so a folder removed meanwhile is skipped); null when not held.
  std::shared_ptr<CFTPDir> Share(const CFTPDir* folder) const;
  size_t Size() const { return folders_.size(); }

  // Replaces every folder by those of a cache; the current folder is the one
  // found by the saved path (or none), and there is no previous folder, as
  // the old ones are gone.
  void Adopt(FolderCacheContents contents);

 private:
  void Tell(int hint, CFTPDir* folder, ViewSkip skip) const {
    if (update_) update_(hint, folder, skip);
  }

  FolderViewUpdate update_;
  std::vector<std::shared_ptr<CFTPDir>> folders_;
  CFTPDir* current_ = nullptr;
  CFTPDir* previous_ = nullptr;
};

}  // namespace tarn
