#include "session/Document.h"

#include "folders/DescriptionFiles.h"

#include <cctype>

#include <algorithm>

#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "folders/FolderCache.h"
#include "folders/FolderListing.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"

namespace tarn {

CTarnwickDoc::CTarnwickDoc() {
  folders_.SetViewUpdate([this](int hint, CFTPDir* folder, ViewSkip skip) { UpdateViews(hint, folder, skip); });
}

CTarnwickDoc::~CTarnwickDoc() {
  stopEvent_.Set();
  DeleteContents();
}

void CTarnwickDoc::SetViews(DocumentView* contents, DocumentView* tree, DocumentView* log) {
  views_[0] = contents;
  views_[1] = tree;
  views_[2] = log;
}

void CTarnwickDoc::UpdateViews(int hint, CFTPDir* folder, ViewSkip skip) {
  for (int i = 0; i < 3; ++i) {
    if ((i == 0 && skip == ViewSkip::ContentsList) || (i == 1 && skip == ViewSkip::FolderTree)) continue;
    if (views_[i]) views_[i]->OnUpdate(hint, folder);
  }
}

bool CTarnwickDoc::ConfirmStopTransfer() {
  if (!session_ || !session_->busy) return true;
  // A transfer that ends while the question is up leaves nothing to
  // cancel: the question goes and the command goes ahead.
  MessageBoxRequest question{"A file transfer is currently active.  Do you want to cancel the transfer?",
                             MessageIcon::Exclamation, MessageButtons::YesNo, session_->TransferIdleEvent(), IDYES, {}};
  return AskUser(TheFrameBus(), question, nullptr) == IDYES;
}

std::unique_ptr<CBrowseSession> CTarnwickDoc::MakeSession(const CProfile& profile) {
  auto session = std::make_unique<CBrowseSession>(profile, makeView_);
  session->SetFolderLookup([this](CFTPDir* folder) { return folders_.Share(folder); });
  return session;
}

int CTarnwickDoc::OpenSession(const CProfile& profile) {
  if (!ConfirmStopTransfer()) return 0;
  DeleteContents();
  session_ = MakeSession(profile);
  ++sessionsOpened_;
  siteName_ = profile.name;
  if (profile.cacheData && LoadFolderCache(folders_, profile.name, session_.get())) {
    title_ = profile.name;
    // The session connects when its first request needs the connection.
    for (const auto& folder : folders_.Folders()) {
      if (folder.get() != folders_.Current()) UpdateViews(kHintFolderChanged, folder.get(), ViewSkip::ContentsList);
    }
    UpdateViews(kHintCurrentFolder, folders_.Current(), ViewSkip::None);
    return 1;
  }
  // A folder of an SSH site's home ("/~/docs") has its path only once the
  // log-on has found the home: the root waits for it, as a root without a
  // start folder waits for the server's.
  const std::string& start = profile.initialPath;
  const bool inHome = profile.IsSftp() && (start.starts_with("~") || start == "/~" || start.starts_with("/~/"));
  CFTPDir* added = folders_.Add(std::make_unique<CFTPDir>(session_.get(), inHome ? std::string() : start));
  folders_.SetCurrent(added);
  // Marked here, before the session thread can reach it, so this thread
  // leaves the root's entries alone until its first listing is in.
  added->refreshing = true;
  session_->Post(ConnectRequest{folders_.Share(added)});
  title_ = profile.name;
  return 1;
}

bool CTarnwickDoc::Disconnect() {
  if (!ConfirmStopTransfer()) return false;
  stopEvent_.Set();
  stopEvent_.Reset();
  DeleteContents();
  return true;
}

bool CTarnwickDoc::CanClose() {
  if (!ConfirmStopTransfer()) return false;
  DeleteContents();
  return true;
}

void CTarnwickDoc::DeleteContents() {
  pendingFolderDownloads_.clear();
  if (session_) {
    std::string name = session_->ProfileName();
    // The session thread ends before its folders are saved or destroyed.
    session_.reset();
    CProfile stored(name);
    if (stored.Read()) {
      if (stored.cacheData)
        SaveFolderCache(folders_, name);
      else
        DeleteFolderCache(name);
    }
  }
  folders_.Clear();
  UpdateViews(kHintFolderChanged, nullptr, ViewSkip::None);
  title_.clear();
}

void CTarnwickDoc::Cancel() {
  if (session_) session_->CancelAll();
}

void CTarnwickDoc::Remember() {
  if (session_ && folders_.Current()) session_->Remember(folders_.Current()->GetPath());
}

void CTarnwickDoc::Quote(const std::string& line) {
  if (session_) session_->Post(QuoteRequest{line});
}

int CTarnwickDoc::RenameItem(const RemoteEntry& item, const std::string& newName) {
  CFTPDir* current = folders_.Current();
  if (!session_ || !current) return 0;
  bool hasPath = newName.find('/') != std::string::npos;
  bool clash = !hasPath && current->FindFileEntry(newName) != nullptr;
  std::shared_ptr<CFTPDir> shared = folders_.Share(current);
  session_->Post(RenameRequest{shared, item.FullPath(), newName});
  if (hasPath || clash) session_->Post(ListRequest{shared});
  return 1;
}

int CTarnwickDoc::NewFolder(const std::string& name) {
  CFTPDir* current = folders_.Current();
  if (!session_ || !current) return 0;
  session_->Post(MakeFolderRequest{folders_.Share(current), current->GetPath() + name});
  return 1;
}

int CTarnwickDoc::GoTo(const std::string& typed) {
  if (!session_) return 0;
  std::string path = typed;
  std::replace(path.begin(), path.end(), '\\', '/');
  CFTPDir* current = folders_.Current();
  path = session_->BuildRemotePath(path, current ? current->GetPath() : "/");
  if (path.empty() || path.back() != '/') path += '/';

  if (CFTPDir* found = folders_.Find(path)) {
    folders_.SetCurrent(found);
    if (found->stale && !found->refreshing) {
      found->RequestRefresh(false);
      UpdateViews(kHintListingRequested, found, ViewSkip::None);
    }
    UpdateViews(kHintCurrentFolder, found, ViewSkip::None);
    return 1;
  }
  // The folder joins the list first, so the session can find it when the
  // listing request is posted.
  // Only the posting can fail here: the session may already have listed
  // the folder (and cleared `refreshing`) by the time the post returns.
  CFTPDir* folder = folders_.Add(std::make_unique<CFTPDir>(session_.get(), path));
  if (!folder->RequestRefresh(false)) {
    folders_.Remove(folder);
    return 0;
  }
  folders_.SetCurrent(folder);
  UpdateViews(kHintFolderChanged, folder, ViewSkip::None);
  return 1;
}

std::vector<std::string> CTarnwickDoc::GoToChoices() const {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::vector<std::string> choices;
  std::vector<std::string> lowered;
  for (const auto& folder : folders_.Folders()) {
    const std::string path = folder->GetPath();
    const std::string key = lower(path);
    if (path.empty() || std::any_of(lowered.begin(), lowered.end(), [&](const std::string& offered) {
          return offered.compare(0, key.size(), key) == 0;
        }))
      continue;
    choices.push_back(path);
    lowered.push_back(key);
  }
  return choices;
}

void CTarnwickDoc::Refresh(CFTPDir* folder, bool removeSubfolders) {
  if (!folder) folder = folders_.Current();
  if (!folder || !folders_.Holds(folder)) return;
  folder->RequestRefresh(removeSubfolders);
  UpdateViews(kHintListingRequested, folder, ViewSkip::None);
}

void CTarnwickDoc::OnDirListed(const FrameMessage& message) {
  CFTPDir* folder = reinterpret_cast<CFTPDir*>(message.lParam);
  if (auto listing = message.payload.As<FolderListing>()) {
    // The folder is named by the listing itself, never by an address that a
    // new folder may have taken over meanwhile.
    std::shared_ptr<CFTPDir> listed = listing->folder.lock();
    if (!listed || !folders_.Holds(listed.get())) return;
    folder = listed.get();
    folder->AdoptListing(std::move(*listing));
  } else if (!folders_.Holds(folder)) {
    return;
  }
  if (folder == folders_.Current())
    UpdateViews(kHintCurrentFolder, folder, ViewSkip::None);
  else
    UpdateViews(kHintFolderChanged, folder, ViewSkip::ContentsList);
  if (pendingFolderDownloads_.empty()) return;
  // Going on may ask whether to replace a file: asked once this handler has
  // returned, so the session that sent the listing is not held by it.
  std::weak_ptr<CFTPDir> listed = folders_.Share(folder);
  PostToUiThread(TheFrameBus(), [this, listed] {
    const std::shared_ptr<CFTPDir> still = listed.lock();
    if (still && folders_.Holds(still.get())) ContinueFolderDownloads(*still);
  });
}

void CTarnwickDoc::OnDescLoaded(const FrameMessage& message) {
  CFTPDir* folder = reinterpret_cast<CFTPDir*>(message.lParam);
  auto loaded = message.payload.As<LoadedDescriptions>();
  if (!loaded || !folders_.Holds(folder) || folder->entriesGeneration != loaded->entriesGeneration) return;
  for (const auto& [name, description] : loaded->pairs) {
    for (const auto& entry : folder->entries) {
      if (entry->Name() != name) continue;
      entry->SetDescription(description);
      break;
    }
  }
  if (folder == folders_.Current()) UpdateViews(kHintDescriptions, folder, ViewSkip::FolderTree);
}

CFTPDir* CTarnwickDoc::FindFolder(const std::string& path) { return folders_.Find(path); }

int CTarnwickDoc::DeleteItem(const RemoteEntry& item) {
  if (!session_ || item.FullPath().empty()) return 0;
  if (!item.IsFolder() || item.IsLink()) {
    session_->Post(DeleteFileRequest{item.FullPath()});
    return 1;
  }
  // The session thread walks the folder, listing what the document has not
  // listed; the folder objects below it go now, with the folder itself.
  DeleteTreeRequest request;
  request.path = item.FullPath();
  if (request.path.empty() || request.path.back() != '/') request.path += '/';
  std::vector<CFTPDir*> below;
  for (const auto& folder : folders_.Folders()) {
    const std::string path = folder->GetPath();
    if (path.compare(0, request.path.size(), request.path) != 0) continue;
    below.push_back(folder.get());
    if (folder->stale || folder->refreshing) continue;
    auto& entries = request.known[path];
    for (const auto& entry : folder->entries)
      entries.push_back({entry->FullPath(), entry->IsFolder() && !entry->IsLink()});
  }
  session_->Post(std::move(request));
  for (CFTPDir* folder : below) folders_.Remove(folder);
  return 1;
}

}  // namespace tarn
