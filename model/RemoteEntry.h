// One remote entry as a command acts on it: a copy of what Delete,
// Download, Open, Quick View and Rename need to know of a folder's
// CFTPItem. Commands take it before anything can run a nested event loop
// (a question, a file dialog, a menu), because a listing that arrives there
// replaces the folder's entries and frees the CFTPItems; a RemoteEntry
// belongs to whoever holds it.
#pragma once

#include <cstdint>
#include <string>

#include "model/FTPItem.h"
#include "platform/OleDate.h"

namespace tarn {

class RemoteEntry {
 public:
  enum class Kind { File, Folder };

  RemoteEntry() = default;
  // Implicit on purpose: a caller that holds an entry hands on a copy.
  RemoteEntry(const CFTPItem& item)  // NOLINT(google-explicit-constructor)
      : name_(item.Name()),
        fullPath_(item.FullPath()),
        linkTarget_(item.LinkTarget()),
        size_(item.Size()),
        date_(item.Date()),
        kind_(item.IsFolder() ? Kind::Folder : Kind::File),
        isLink_(item.IsLink()) {}

  const std::string& Name() const { return name_; }
  // "/pub/a.txt"; a folder's path has no trailing "/".
  const std::string& FullPath() const { return fullPath_; }
  const std::string& LinkTarget() const { return linkTarget_; }
  uint64_t Size() const { return size_; }
  const OleDate& Date() const { return date_; }
  Kind GetKind() const { return kind_; }
  // The kind the list shows: a link treated as a folder is a folder.
  bool IsFolder() const { return kind_ == Kind::Folder; }
  bool IsLink() const { return isLink_; }

 private:
  std::string name_;
  std::string fullPath_;
  std::string linkTarget_;
  uint64_t size_ = 0;
  OleDate date_;
  Kind kind_ = Kind::File;
  bool isLink_ = false;
};

}  // namespace tarn
