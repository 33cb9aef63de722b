// One entry of a remote folder: a file, a folder or a UNIX symbolic link,
// read from a listing line or from a cache file. An entry is a folder exactly
// when its image index is 0; -1 is a file whose icon is not looked up yet.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/ServerKind.h"
#include "model/SharedText.h"
#include "model/SortFields.h"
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
  CFTPItem(const CFTPItem& other);
  CFTPItem& operator=(const CFTPItem& other);
  CFTPItem(CFTPItem&&) noexcept = default;
  CFTPItem& operator=(CFTPItem&&) noexcept = default;
  ~CFTPItem();
  // The entry of one listing line (see ListingParser.h); kind may be
  // rewritten for the rest of the listing. The name stays empty when the
  // line holds no entry.
  CFTPItem(ServerKind& kind, std::string_view folderPath, std::string_view line,
           CFTPDir* parent, const ListingContext& context);

  // Accessors.
  const std::string& Name() const { return name_; }
  uint64_t Size() const { return size_; }
  std::string FullPath() const { return ownPath_ ? pathHead_.str() : pathHead_.str() + name_; }
  const std::string& Description() const { return SortText(kDescription).str(); }
  const std::string& TypeText() const { return typeText_.str(); }
  const std::string& Permissions() const { return Attributes().permissions.str(); }
  const std::string& Owner() const { return Attributes().owner.str(); }
  const std::string& Group() const { return Attributes().group.str(); }
  const OleDate& Date() const { return date_; }
  bool IsFolder() const { return imageIndex_ == 0; }
  bool IsLink() const { return isLink_; }
  const std::string& LinkTarget() const;
  const CFTPItem* LinkedItem() const { return extras_ ? extras_->linkedItem : nullptr; }
  CFTPDir* Parent() const { return parent_; }
  int32_t ImageIndex() const { return imageIndex_; }

  void SetDescription(std::string_view description);
  // The folder part of the path is taken from the pool when one is given.
  void SetFullPath(std::string_view fullPath, TextPool* folderPaths = nullptr);
  void SetImageIndex(int32_t index) { imageIndex_ = index; }
  void SetTypeText(std::string_view typeText) { typeText_ = SharedText(typeText); }
  void SetTypeText(SharedText typeText) { typeText_ = std::move(typeText); }
  // The folder the entry belongs to (set again for entries read from a cache).
  void SetParent(CFTPDir* parent) { parent_ = parent; }
  // Sets the name only; the full path is set separately.
  void Rename(std::string newName);

  // "Treat link as folder / file": a file becomes a folder and back.
  void ToggleFolderFile();
  // The link shows its target file: image, type text, size and date.
  void CopyFromLinkTarget(const CFTPItem& target);

  // The cache record. Reading fails cleanly on a short or forged record; a
  // non-zero image index reads as -1, as icons belong to the run that made them.
  // Texts the records repeat are shared through the pool when one is given.
  void Serialize(ArchiveWriter& out) const;
  bool Serialize(ArchiveReader& in, TextPool* texts = nullptr);

  // The Size column: whole kilobytes rounded up, "0KB" for an empty file,
  // empty for a folder.
  std::string SizeText() const;
  std::string DateText(const DateLocale& locale = DateLocale::User()) const;
  // The texts of the eight columns, in column order (the icon is the list's).
  std::array<std::string, kColumnCount> RowTexts(const DateLocale& locale = DateLocale::User()) const;

  // -1, 0 or 1 for sort key 0-15; any other key gives 0.
  int Compare(const CFTPItem& other, int key) const;
  // What sort key 0-15 compares of this entry (views into it).
  SortFields SortFieldsFor(int key) const;
  // The shared text of a text column (Description, Type, Permissions,
  // Owner, Group); empty for the others.
  const SharedText& SortText(int column) const;

  // The extension of the entry's full path (see GetExtension).
  std::string Extension() const { return GetExtension(ownPath_ ? std::string_view(pathHead_.str()) : name_); }
  // The extension of the last path component with its dot, or "".
  static std::string GetExtension(std::string_view path);
  // The extension names a binary file type (case does not matter).
  static bool IsBinaryName(std::string_view path);

 private:
  friend class ListingLineParser;
  void MakeFolder();
  void MakeFile();

  // What few entries have: a link's target and the entry of this folder it
  // shows, a description.
  struct Extras {
    SharedText linkTarget;
    SharedText description;
    const CFTPItem* linkedItem = nullptr;
  };
  Extras& MakeExtras();
  const EntryAttributes& Attributes() const;

  // A folder holds a million entries at most, so every byte here counts:
  // the texts most entries repeat are shared, what few entries have is kept
  // apart, and the full path is the folder's shared path with the name
  // appended (ownPath_: pathHead_ is the whole path, as after a rename).
  CFTPDir* parent_ = nullptr;
  uint64_t size_ = 0;
  std::string name_;
  SharedText pathHead_;
  std::unique_ptr<Extras> extras_;
  SharedText typeText_;
  SharedAttributes attributes_;
  OleDate date_;
  int32_t imageIndex_ = -1;
  bool isLink_ = false;
  bool ownPath_ = false;
};

}  // namespace tarn
