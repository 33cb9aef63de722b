/*
 * Keeps one remote folder: its normalised path and folder name, under a mutex because the session
 * thread reads them, and its entries, which are replaced whole by AdoptListing, emptied by
 * RequestRefresh, and written or read as a cache record. Every replacement or clearing raises
 * entriesGeneration, and a description request carries that value. Listing lines go through the
 * shared AddListingLine with a copy of the process-wide description file names. A description file
 * found by a listing may then be fetched through the session.
 */
#include "folders/FTPDir.h"


#include <algorithm>
#include <utility>

#include "settings/Settings.h"
#include "engine/TransferJob.h"
#include "model/Archive.h"
#include "model/FTPItem.h"
#include "model/LocalNames.h"
#include "platform/DateLocale.h"

namespace tarn {

namespace {

// Function-local statics are built on first use, and readers get a copy, so the lock is never held
// while the names are used.
std::mutex& DescNamesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& DescNames() {
  static std::vector<std::string> names;
  return names;
}

bool EndsInSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// The folder name of a normalised path text (ending in a separator).
std::string FolderNameOf(std::string_view text) {
  // For "/pub/docs/" the body is "/pub/docs" and the name "docs"; "pub/" has no separator before
  // its last and gives "pub".
  if (text == "/" || text == "\\") return "/";
  std::string_view body = text.substr(0, text.size() - 1);
  const size_t cut = body.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? body : body.substr(cut + 1));
}

// The smallest cache record of one entry: its tag and a body of empty texts.
constexpr size_t kMinEntryRecord = 2 + 4 + 4 + 4 + 4 + 8 + 7;

}  // namespace

std::vector<std::string> TheDescriptionFileNames() {
  std::lock_guard lock(DescNamesMutex());
  return DescNames();
}

void SetTheDescriptionFileNames(std::vector<std::string> names) {
  std::lock_guard lock(DescNamesMutex());
  DescNames() = std::move(names);
}

CFTPDir::CFTPDir() = default;

CFTPDir::CFTPDir(IFolderSession* session, std::string_view text) : session(session) {
  // A volume prefix is the text up to its first ":" when no separator comes
  // before it; a ":" inside a later component is part of a name.
  std::string_view prefix;
  const size_t colon = text.find(':');
  // For "C:/pub" the prefix is "C:", the path "C:/pub/" and the name "pub"; in "/a:b/c" a
  // separator precedes the colon, so no prefix is taken.
  if (colon != std::string_view::npos && text.substr(0, colon).find_first_of("/\\") == std::string_view::npos) {
    prefix = text.substr(0, colon + 1);
    text.remove_prefix(colon + 1);
  }
  std::string rest(text);
  if (!EndsInSeparator(rest)) rest += '/';
  folderName_ = FolderNameOf(rest);
  path_ = std::string(prefix) + rest;
}

CFTPDir::~CFTPDir() {
  ClearEntries();
}

std::string CFTPDir::GetPath() const {
  std::lock_guard lock(pathMutex_);
  return path_;
}

std::string CFTPDir::FolderName() const {
  std::lock_guard lock(pathMutex_);
  return folderName_;
}

void CFTPDir::SetPath(std::string_view text) {
  std::string normalised(text);
  if (!EndsInSeparator(normalised)) normalised += '/';
  std::lock_guard lock(pathMutex_);
  folderName_ = FolderNameOf(normalised);
  path_ = std::move(normalised);
}

void CFTPDir::ClearEntries() {
  // The description item is forgotten with the entries it was listed among, and the generation
  // bump tells views holding entry pointers to drop them.
  descFileItem = nullptr;
  entries.clear();
  ++entriesGeneration;
}

bool CFTPDir::AddListingLine(std::string_view line, ServerKind& kind) {
  ListingOptions options{hideDots, TheDescriptionFileNames()};
  const ListingContext context = ListingContext::ForNow(DateLocale::User());
  // The entries move into a temporary FolderEntries and back, so the shared parser can append to
  // them and record a description file without copying the list.
  FolderEntries folder{std::move(entries), descFileItem};
  const bool kept = tarn::AddListingLine(folder, line, kind, GetPath(), this, options, context);
  entries = std::move(folder.entries);
  descFileItem = folder.descFileItem;
  return kept;
}

bool CFTPDir::StartDescriptionLoader() {
  if (!session || !descFileItem) return false;
  // AutoLoadMax is in kilobytes, with negative values clamped to zero: the default 50 gives 51200
  // bytes, so a file of exactly 51200 bytes is not loaded, and with a limit of 0 no file is.
  const uint64_t limit =
      static_cast<uint64_t>(std::max(0, GetProfileInt(kSettingsSection, "AutoLoadMax", 50))) * 1024;
  if (descFileItem->Size() >= limit) return false;
  // A listed size is the file: a server sending more is stopped there.
  const uint64_t bound = DownloadByteBound(descFileItem->Size(), SizeBound::Exact);
  // The transfer bound is the smaller of the listed size's bound and the limit; true only when the
  // session accepted the request.
  return session->PostDescriptions(this, descFileItem->FullPath(), std::min(bound, limit), entriesGeneration) != 0;
}

void CFTPDir::AdoptListing(FolderListing listing) {
  using Outcome = FolderListing::Outcome;
  // A rerun keeps refreshing set; a dropped listing clears it but keeps the old entries, and the
  // root's final path is set before the entries are cleared.
  if (listing.outcome == Outcome::Rerun) return;  // still refreshing: the listing runs again
  refreshing = false;
  if (listing.outcome == Outcome::Dropped) return;
  if (listing.path) SetPath(*listing.path);
  ClearEntries();
  // A gone folder keeps its stale mark and gets no description item; only its path is emptied,
  // under the lock the session thread reads it with.
  if (listing.outcome == Outcome::Gone) {
    std::lock_guard lock(pathMutex_);
    path_.clear();
    return;
  }
  if (listing.stale) {
    stale = *listing.stale;
    treeFilled = false;
  }
  hideDots = listing.hideDots;
  entries = std::move(listing.entries);
  ++entriesGeneration;
  descFileItem = listing.descFileItem;
  // The loader starts only outside a walk and when AutoLoadDesc is nonzero (default 1); the
  // generation it carries lets replies for these entries be told from older ones.
  if (!walking && descFileItem && GetProfileInt(kSettingsSection, "AutoLoadDesc", 1) != 0) StartDescriptionLoader();
}

int CFTPDir::RequestRefresh(bool removeSubfolders) {
  // A second request while one is outstanding posts nothing and returns 1; otherwise the result is
  // whatever PostList returns.
  if (refreshing) return 1;
  stale = 1;
  refreshing = true;
  if (treeItem && treeCtrl) treeCtrl->ShowBusy(*this);
  ClearEntries();
  if (removeSubfolders && treeItem) {
    treeFilled = false;
    if (treeCtrl) treeCtrl->RemoveSubfolders(*this);
  }
  if (!session) {
    // Nobody to list it: not left waiting for a listing that never comes.
    refreshing = false;
    return 1;
  }
  return session->PostList(this);
}

bool CFTPDir::RenameEntry(const std::string& oldFullPath, const std::string& newFullPath,
                          const std::string& newName) {
  if (refreshing) return false;  // a listing on its way replaces the entries anyway
  for (const auto& entry : entries) {
    if (entry->FullPath() != oldFullPath) continue;
    entry->SetFullPath(newFullPath);
    // rfind returns npos when the name holds no "/", and npos + 1 wraps to 0, so the whole name is
    // kept; "dir/new.txt" gives "new.txt". Only the first entry with the old path changes.
    entry->Rename(newName.substr(newName.rfind('/') + 1));
    return true;
  }
  return false;
}

CFTPItem* CFTPDir::FindFileEntry(std::string_view name) const {
  for (const auto& entry : entries) {
    // The search stops at the first name match: if that entry is a folder the result is null even
    // when a later entry of the same name is a file.
    if (entry->Name() == name) return entry->IsFolder() ? nullptr : entry.get();
  }
  return nullptr;
}

bool CFTPDir::IsCacheable(const CFTPItem& entry) {
  // An entry name is one component: nothing that could leave a local
  // folder later.
  return IsSafeLocalName(entry.Name()) && entry.FullPath().find('\0') == std::string::npos;
}

void CFTPDir::Serialize(ArchiveWriter& out) const {
  // An entry the reader would refuse is left out rather than making the
  // whole file unreadable: a server's listing may hold such names.
  const auto cacheable = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return IsCacheable(*e); });
  // The count uses the same predicate as the loop below, so it equals the number of records
  // written.
  out.WriteCount(static_cast<uint32_t>(cacheable));
  for (const auto& entry : entries) {
    if (!IsCacheable(*entry)) continue;
    out.WriteNewObject(CFTPItem::kClassName, CFTPItem::kSchema);
    entry->Serialize(out);
  }
  // The lock covers only the two path texts, the fields the session thread also reads.
  std::lock_guard lock(pathMutex_);
  out.WriteText(folderName_);
  out.WriteText(path_);
  out.WriteU32(stale ? 1 : 0);
}

bool CFTPDir::Serialize(ArchiveReader& in) {
  uint32_t count = 0;
  if (!in.ReadCount(count, kMinEntryRecord)) return false;
  // Entries are read into a local list, sharing one text pool, and the folder changes only after
  // every check passes, so a failed read leaves the current entries, path and mark as they were.
  EntryList read;
  read.reserve(count);
  TextPool texts;
  for (uint32_t i = 0; i < count; ++i) {
    ObjectTag tag;
    if (!in.ReadObjectTag(tag)) return false;
    if (tag.kind != ObjectTag::Kind::New || tag.className != CFTPItem::kClassName || tag.schema != CFTPItem::kSchema)
      return in.Fail();
    auto item = std::make_unique<CFTPItem>();
    if (!item->Serialize(in, &texts)) return false;
    if (!IsCacheable(*item)) return in.Fail();
    item->SetParent(this);
    read.push_back(std::move(item));
  }
  std::string name, folderPath;
  uint32_t staleMark = 0;
  if (!in.ReadText(name) || !in.ReadText(folderPath) || !in.ReadU32(staleMark)) return false;
  // An empty path is accepted as a gone folder's; any other must end in "/" as the constructor and
  // SetPath make it.
  if (name.find('\0') != std::string::npos || folderPath.find('\0') != std::string::npos ||
      (!folderPath.empty() && folderPath.back() != '/'))
    return in.Fail();
  ClearEntries();
  entries = std::move(read);
  ++entriesGeneration;
  {
    std::lock_guard lock(pathMutex_);
    folderName_ = std::move(name);
    path_ = std::move(folderPath);
  }
  // Any nonzero mark reads back as stale 1.
  stale = staleMark != 0 ? 1 : 0;
  return true;
}

}  // namespace tarn
