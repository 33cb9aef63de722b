// One entry of a remote folder: a file, a folder or a UNIX symbolic link,
// read from a listing line or from a cache file. An entry is a folder exactly
// when its image index is 0; -1 is a file whose icon is not looked up yet.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/ServerKind.h"
#include "platform/DateLocale.h"
#include "platform/OleDate.h"

namespace tarn {

class ArchiveReader;
class ArchiveWriter;
class CFTPDir;
struct ListingContext;

inline constexpr std::string_view kFolderTypeText = "Folder";

class CFTPItem {
 public:
  static constexpr std::string_view kClassName = "CFTPItem";
  static constexpr uint16_t kSchema = 0;
  // The cache record's size field holds 32 bits; larger sizes are stored as
  // this value, which reads back as "4 GiB or more" until the next listing.
  static constexpr uint64_t kMaxStoredSize = 0xFFFFFFFFu;

  // Sort keys 0-7 ascend by one column, 8-15 descend by column key - 8.
  enum Column { kName, kDescription, kSize, kType, kDate, kPermissions, kOwner, kGroup };
  static constexpr int kColumnCount = 8;

  // An empty entry, as a cache record is read into.
  CFTPItem() = default;
  // The entry of one listing line (see ListingParser.h); kind may be
  // rewritten for the rest of the listing. The name stays empty when the
  // line holds no entry.
  CFTPItem(ServerKind& kind, std::string_view folderPath, std::string_view line,
           CFTPDir* parent, const ListingContext& context);

  // Accessors.
  const std::string& Name() const { return name_; }
  uint64_t Size() const { return size_; }
  const std::string& FullPath() const { return fullPath_; }
  const std::string& Description() const { return description_; }
  const std::string& TypeText() const { return typeText_; }
  const std::string& Permissions() const { return permissions_; }
  const std::string& Owner() const { return owner_; }
  const std::string& Group() const { return group_; }
  const OleDate& Date() const { return date_; }
  bool IsFolder() const { return imageIndex_ == 0; }
  bool IsLink() const { return isLink_; }
  const std::string& LinkTarget() const { return linkTarget_; }
  const CFTPItem* LinkedItem() const { return linkedItem_; }
  CFTPDir* Parent() const { return parent_; }
  int32_t ImageIndex() const { return imageIndex_; }

  void SetDescription(std::string description) { description_ = std::move(description); }
  void SetFullPath(std::string fullPath) { fullPath_ = std::move(fullPath); }
  void SetImageIndex(int32_t index) { imageIndex_ = index; }
  void SetTypeText(std::string typeText) { typeText_ = std::move(typeText); }
  // The folder the entry belongs to (set again for entries read from a cache).
  void SetParent(CFTPDir* parent) { parent_ = parent; }
  // Sets the name only; the full path is set separately.
  void Rename(std::string newName) { name_ = std::move(newName); }

  // "Treat link as folder / file": a file becomes a folder and back.
  void ToggleFolderFile();
  // The link shows its target file: image, type text, size and date.
  void CopyFromLinkTarget(const CFTPItem& target);

  // The cache record. Reading fails cleanly on a short or forged record; a
  // non-zero image index reads as -1, as icons belong to the run that made them.
  void Serialize(ArchiveWriter& out) const;
  bool Serialize(ArchiveReader& in);

  // The Size column: whole kilobytes rounded up, "0KB" for an empty file,
  // empty for a folder.
  std::string SizeText() const;
  std::string DateText(const DateLocale& locale = DateLocale::User()) const;
  // The texts of the eight columns, in column order (the icon is the list's).
  std::array<std::string, kColumnCount> RowTexts(const DateLocale& locale = DateLocale::User()) const;

  // -1, 0 or 1 for sort key 0-15; any other key gives 0.
  int Compare(const CFTPItem& other, int key) const;

  // The extension of the last path component with its dot, or "".
  static std::string GetExtension(std::string_view path);
  // The extension names a binary file type (case does not matter).
  static bool IsBinaryName(std::string_view path);

 private:
  friend class ListingLineParser;
  void MakeFolder();
  void MakeFile();

  std::string linkTarget_;
  const CFTPItem* linkedItem_ = nullptr;
  CFTPDir* parent_ = nullptr;
  int32_t imageIndex_ = -1;
  bool isLink_ = false;
  uint64_t size_ = 0;
  std::string name_;
  std::string description_;
  std::string fullPath_;
  std::string typeText_;
  std::string permissions_;
  std::string owner_;
  std::string group_;
  OleDate date_;
};

}  // namespace tarn
