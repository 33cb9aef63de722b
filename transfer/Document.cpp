/*
 * Holds one open site: the browse session, the folder list and the three views, and turns user
 * commands into requests posted to the session. Opening a site first asks whether to stop a busy
 * transfer, then tears down the old session and folders, then either shows cached folders or adds
 * the initial folder and posts a connect. DeleteContents destroys the session before it saves or
 * drops the folder cache and clears the folders. OnDirListed and OnDescLoaded update views only
 * for folders still in the list. PumpMessages keeps the interface running during waits until
 * stopEvent_ is set.
 */
#include "transfer/Document.h"

#include <algorithm>

#include "model/FTPDir.h"
#include "model/FTPItem.h"
#include "model/FolderCache.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"
#include "platform/MessagePump.h"

namespace tarn {

CTarnwickDoc::CTarnwickDoc() {
  folders_.SetViewUpdate([this](int hint, CFTPDir* folder, ViewSkip skip) { UpdateViews(hint, folder, skip); });
}

// Setting the stop event first makes PumpMessages return false from here on, before the session
// and folders are taken down.
CTarnwickDoc::~CTarnwickDoc() {
  stopEvent_.Set();
  DeleteContents();
}

void CTarnwickDoc::SetViews(DocumentView* contents, DocumentView* tree, DocumentView* log) {
  views_[0] = contents;
  views_[1] = tree;
  views_[2] = log;
}

// Slot 0 is the contents list, 1 the tree and 2 the log; a skip drops only slot 0 or 1, so the log
// view is always updated, and empty slots are passed over.
void CTarnwickDoc::UpdateViews(int hint, CFTPDir* folder, ViewSkip skip) {
  for (int i = 0; i < 3; ++i) {
    if ((i == 0 && skip == ViewSkip::ContentsList) || (i == 1 && skip == ViewSkip::FolderTree)) continue;
    if (views_[i]) views_[i]->OnUpdate(hint, folder);
  }
}

bool CTarnwickDoc::ConfirmStopTransfer() {
  // With no session, or one whose busy count is zero, there is nothing to ask; otherwise only a
  // Yes answer lets the caller go on.
  if (!session_ || !session_->busy) return true;
  return AskUser(TheFrameBus(), "A file transfer is currently active.  Do you want to cancel the transfer?",
                 MessageIcon::Exclamation, MessageButtons::YesNo, nullptr) == IDYES;
}

std::unique_ptr<CBrowseSession> CTarnwickDoc::MakeSession(const CProfile& profile) {
  auto session = std::make_unique<CBrowseSession>(profile, makeView_);
  // The lookup captures this; session_ is reset in DeleteContents, which the destructor also runs.
  session->SetFolderLookup([this](CFTPDir* folder) { return folders_.Share(folder); });
  return session;
}

int CTarnwickDoc::OpenSession(const CProfile& profile) {
  if (!ConfirmStopTransfer()) return 0;
  DeleteContents();
  session_ = MakeSession(profile);
  siteName_ = profile.name;
  // With caching on and a cache that loads, non-current folders update the tree only, then the
  // current folder updates every view, and no connect is posted here.
  if (profile.cacheData && LoadFolderCache(folders_, profile.name, session_.get())) {
    title_ = profile.name;
    // The session connects when its first request needs the connection.
    for (const auto& folder : folders_.Folders()) {
      if (folder.get() != folders_.Current()) UpdateViews(kHintFolderChanged, folder.get(), ViewSkip::ContentsList);
    }
    UpdateViews(kHintCurrentFolder, folders_.Current(), ViewSkip::None);
    return 1;
  }
  // Otherwise one folder at the profile's initial path becomes current, and the connect request
  // carries its shared pointer as the root.
  CFTPDir* added = folders_.Add(std::make_unique<CFTPDir>(session_.get(), profile.initialPath));
  folders_.SetCurrent(added);
  // Marked here, before the session thread can reach it, so this thread
  // leaves the root's entries alone until its first listing is in.
  added->refreshing = true;
  session_->PostConnect(folders_.Share(added));
  title_ = profile.name;
  return 1;
}

bool CTarnwickDoc::Disconnect() {
  if (!ConfirmStopTransfer()) return false;
  // The event is reset again, unlike in the destructor, so PumpMessages works for the next
  // session.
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
  if (session_) {
    // The name is read now because the session is gone after the reset.
    std::string name = session_->ProfileName();
    // The session thread ends before its folders are saved or destroyed.
    session_.reset();
    // The profile is read again, so the stored cache setting decides between saving and deleting;
    // if it cannot be read, the cache is left as it is.
    CProfile stored(name);
    if (stored.Read()) {
      if (stored.cacheData)
        SaveFolderCache(folders_, name);
      else
        DeleteFolderCache(name);
    }
  }
  folders_.Clear();
  // A null folder with kHintFolderChanged tells every view that the list is now empty.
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
  if (session_) session_->PostQuote(line);
}

int CTarnwickDoc::RenameItem(const CFTPItem& item, const std::string& newName) {
  CFTPDir* current = folders_.Current();
  if (!session_ || !current) return 0;
  // A new name containing "/" moves the item, and one already among the folder's entries clashes;
  // either way the folder is listed again, after the rename in queue order.
  bool hasPath = newName.find('/') != std::string::npos;
  bool clash = !hasPath && current->FindFileEntry(newName) != nullptr;
  std::shared_ptr<CFTPDir> shared = folders_.Share(current);
  int posted = session_->PostRename(shared, item, newName);
  if (posted && (hasPath || clash)) session_->PostList(shared);
  return posted;
}

int CTarnwickDoc::NewFolder(const std::string& name) {
  CFTPDir* current = folders_.Current();
  if (!session_ || !current) return 0;
  // The new path is the current folder's path with the name appended as it is.
  return session_->PostMakeFolder(folders_.Share(current), current->GetPath() + name);
}

// Backslashes become "/", the path is resolved against the current folder (or "/"), and a "/" is
// appended, so if BuildRemotePath yields "/pub/docs" the lookup uses "/pub/docs/".
int CTarnwickDoc::GoTo(const std::string& typed) {
  if (!session_) return 0;
  std::string path = typed;
  std::replace(path.begin(), path.end(), '\\', '/');
  CFTPDir* current = folders_.Current();
  path = session_->BuildRemotePath(path, current ? current->GetPath() : "/");
  if (path.empty() || path.back() != '/') path += '/';

  if (CFTPDir* found = folders_.Find(path)) {
    folders_.SetCurrent(found);
    // A known folder becomes current at once; a stale one is listed again only if no listing is
    // already under way.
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

void CTarnwickDoc::OnDirListed(CFTPDir* folder) {
  // The folder may have been removed since its listing was posted, so a pointer not in the list is
  // ignored; the current folder updates every view, any other only the tree.
  if (!folders_.Holds(folder)) return;
  if (folder == folders_.Current())
    UpdateViews(kHintCurrentFolder, folder, ViewSkip::None);
  else
    UpdateViews(kHintFolderChanged, folder, ViewSkip::ContentsList);
}

void CTarnwickDoc::OnDescLoaded(CFTPDir* folder) {
  // Descriptions matter only for the current folder and skip the tree.
  if (folders_.Holds(folder) && folder == folders_.Current())
    UpdateViews(kHintDescriptions, folder, ViewSkip::FolderTree);
}

CFTPDir* CTarnwickDoc::FindFolder(const std::string& path) { return folders_.Find(path); }

void CTarnwickDoc::AddFolder(std::unique_ptr<CFTPDir> folder) { folders_.Add(std::move(folder)); }

void CTarnwickDoc::RemoveFolder(CFTPDir* folder) { folders_.Remove(folder); }

int CTarnwickDoc::DeleteItem(CFTPItem* item) {
  if (!session_ || !item) return 0;
  // Files and links go in one request, so a link to a folder is never descended into.
  if (!item->IsFolder() || item->IsLink()) return session_->PostDeleteFile(item->FullPath());
  CFTPDir* folder = folders_.Find(item->FullPath());
  if (!folder) {
    // A folder never opened has no folder object yet; make one so that its
    // contents can be listed and deleted first.
    folder = folders_.Add(std::make_unique<CFTPDir>(session_.get(), item->FullPath()));
  }
  // A false walk stops the delete with 0. The trailing "/" is dropped except for the root, so
  // "/a/b/" is posted as "/a/b", and the folder leaves the list only once that post succeeds.
  if (!folder->WalkForDelete(*this)) return 0;
  std::string path = folder->GetPath();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  int posted = session_->PostDeleteFolder(path);
  if (posted) folders_.Remove(folder);
  return posted;
}

bool CTarnwickDoc::PumpMessages(int timeoutMs) {
  // False tells the waiting caller to give up. A pump_ hook replaces the platform pump; otherwise
  // one pass of up to timeoutMs runs, which also wakes when stopEvent_ is set.
  if (stopEvent_.IsSet() || !session_) return false;
  if (pump_) return pump_(timeoutMs);
  MessagePump::Current().PumpOnce(timeoutMs, {&stopEvent_});
  return !stopEvent_.IsSet();
}

}  // namespace tarn
