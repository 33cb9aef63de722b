#include "model/FTPDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "app/Settings.h"
#include "app/TempFolder.h"
#include "engine/FTPSocket.h"
#include "model/Archive.h"
#include "model/FTPItem.h"
#include "model/LocalNames.h"
#include "platform/DateLocale.h"
#include "platform/FrameBus.h"
#include "platform/LocalFile.h"

namespace tarn {

namespace {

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
  StopDescriptionLoader();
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
  descFileItem = nullptr;
  entries.clear();
}

void CFTPDir::StopDescriptionLoader() {
  if (!descThread.joinable()) return;
  descStopEvent.Set();
  descThread.join();
  descStopEvent.Reset();
}

bool CFTPDir::AddListingLine(std::string_view line, ServerKind& kind) {
  ListingOptions options{hideDots, TheDescriptionFileNames()};
  const ListingContext context = ListingContext::ForNow(DateLocale::User());
  FolderEntries folder{std::move(entries), descFileItem};
  const bool kept = tarn::AddListingLine(folder, line, kind, GetPath(), this, options, context);
  entries = std::move(folder.entries);
  descFileItem = folder.descFileItem;
  return kept;
}

void CFTPDir::SendDirListed() {
  FrameBus* bus = TheFrameBus();
  if (!bus) return;
  bus->Send(FrameMessage(WM_DIRLISTED, 0, reinterpret_cast<intptr_t>(this)),
            session ? session->QuitEvent() : nullptr);
}

bool CFTPDir::StartDescriptionLoader() { return false; }

bool CFTPDir::Fill(CFTPSocket& connection) {
  // 1. The listing's kind; the old entries go.
  descFileItem = nullptr;
  const int systemKind = connection.QuerySystem();
  ServerKind kind = systemKind >= static_cast<int>(ServerKind::Unix) && systemKind <= static_cast<int>(ServerKind::Mvs)
                        ? static_cast<ServerKind>(systemKind)
                        : ServerKind::Unix;
  ClearEntries();

  auto finish = [this] {
    refreshing = false;
    SendDirListed();
    return true;
  };

  // 2. Into the folder. A folder without a path is one that could not be
  // entered before; it is never listed in whatever folder the server is in.
  const std::string folderPath = GetPath();
  if (folderPath.empty() || !connection.ChangeFolder(folderPath)) {
    if (connection.rerun.load() != 0) return false;  // the session re-runs the request
    {
      std::lock_guard lock(pathMutex_);
      path_.clear();
    }
    return finish();
  }

  // 3. The listing file. One we could not open may be another writer's:
  // it is left alone.
  const std::string temp = TheTempFolder();
  if (temp.empty()) return finish();
  const std::string listPath = temp + std::string(kListingFileName);
  LocalFile file;
  if (!file.Open(listPath, LocalFile::Mode::CreateOrTruncate)) return finish();

  // 4. The listing, then the file reopened for reading.
  const int listed = connection.ListToFile(file);
  file.Close();
  auto failed = [&] {
    file.Close();
    unlink(listPath.c_str());
    return finish();
  };
  if (!listed || !file.Open(listPath, LocalFile::Mode::Read)) return failed();
  struct stat st;
  if (fstat(file.Handle(), &st) != 0 || st.st_size > kMaxListingBytes) return failed();
  stale = 0;
  treeFilled = false;
  if (st.st_size == 0) return failed();

  // 5. The whole text, in 1024-byte pieces, never beyond the cap.
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char piece[1024];
  for (;;) {
    const ssize_t n = file.Read(piece, sizeof piece);
    if (n < 0) {
      stale = 1;
      return failed();
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxListingBytes)) {
      stale = 1;
      return failed();
    }
    text.append(piece, static_cast<size_t>(n));
  }
  file.Close();

  // 6, 7. Entries from the lines; links resolved.
  hideDots = GetProfileInt(kSettingsSection, "HideDots", 0) != 0;
  ListingOptions options{hideDots, TheDescriptionFileNames()};
  const ListingContext context = ListingContext::ForNow(DateLocale::User());
  FolderEntries folder;
  AddListingText(folder, text, kind, folderPath, this, options, context);
  entries = std::move(folder.entries);
  descFileItem = folder.descFileItem;

  // 8. The description loader.
  if (!walking && descFileItem && GetProfileInt(kSettingsSection, "AutoLoadDesc", 1) != 0)
    StartDescriptionLoader();

  // 9. Handed back to the user-interface thread.
  return finish();
}

int CFTPDir::RequestRefresh(bool removeSubfolders) {
  if (refreshing) return 1;
  stale = 1;
  refreshing = true;
  StopDescriptionLoader();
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

void CFTPDir::ListingDropped() { refreshing = false; }

void CFTPDir::RenameEntry(const std::string& oldFullPath, const std::string& newFullPath,
                          const std::string& newName) {
  if (refreshing) return;  // a listing on its way replaces the entries anyway
  for (const auto& entry : entries) {
    if (entry->FullPath() != oldFullPath) continue;
    entry->SetFullPath(newFullPath);
    entry->Rename(newName.substr(newName.rfind('/') + 1));
    SendDirListed();
    return;
  }
}

CFTPItem* CFTPDir::FindFileEntry(std::string_view name) const {
  for (const auto& entry : entries) {
    if (entry->Name() == name) return entry->IsFolder() ? nullptr : entry.get();
  }
  return nullptr;
}

int CFTPDir::WalkForDelete(IFolderOwner& owner) {
  walking = true;
  if (stale) {
    RequestRefresh(false);
    while (refreshing) {
      if (!owner.PumpMessages(kPumpSliceMs)) {
        walking = false;
        return 0;
      }
    }
  }
  // Every subfolder needs its folder object for its own walk, also when the
  // listing came from a cache.
  for (size_t i = 0; i < entries.size(); ++i) {
    const CFTPItem& entry = *entries[i];
    if (!entry.IsFolder()) continue;
    if (!owner.FindFolder(entry.FullPath()))
      owner.AddFolder(std::make_unique<CFTPDir>(session, entry.FullPath()));
  }
  // By index: the document's work may pump messages meanwhile.
  for (size_t i = 0; i < entries.size(); ++i) owner.DeleteItem(entries[i].get());
  walking = false;
  return 1;
}

void CFTPDir::Serialize(ArchiveWriter& out) const {
  out.WriteCount(static_cast<uint32_t>(entries.size()));
  for (const auto& entry : entries) {
    out.WriteNewObject(CFTPItem::kClassName, CFTPItem::kSchema);
    entry->Serialize(out);
  }
  std::lock_guard lock(pathMutex_);
  out.WriteText(folderName_);
  out.WriteText(path_);
  out.WriteU32(stale ? 1 : 0);
}

bool CFTPDir::Serialize(ArchiveReader& in) {
  uint32_t count = 0;
  if (!in.ReadCount(count, kMinEntryRecord)) return false;
  EntryList read;
  read.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ObjectTag tag;
    if (!in.ReadObjectTag(tag)) return false;
    if (tag.kind != ObjectTag::Kind::New || tag.className != CFTPItem::kClassName || tag.schema != CFTPItem::kSchema)
      return in.Fail();
    auto item = std::make_unique<CFTPItem>();
    if (!item->Serialize(in)) return false;
    // An entry name is one component: nothing a listing would have kept
    // otherwise, and nothing that could leave a local folder later.
    if (!IsSafeLocalName(item->Name()) || item->FullPath().find('\0') != std::string::npos) return in.Fail();
    item->SetParent(this);
    read.push_back(std::move(item));
  }
  std::string name, folderPath;
  uint32_t staleMark = 0;
  if (!in.ReadText(name) || !in.ReadText(folderPath) || !in.ReadU32(staleMark)) return false;
  if (name.find('\0') != std::string::npos || folderPath.find('\0') != std::string::npos ||
      (!folderPath.empty() && folderPath.back() != '/'))
    return in.Fail();
  ClearEntries();
  entries = std::move(read);
  {
    std::lock_guard lock(pathMutex_);
    folderName_ = std::move(name);
    path_ = std::move(folderPath);
  }
  stale = staleMark != 0 ? 1 : 0;
  return true;
}

}  // namespace tarn
