/*
 * Runs one FTP session on its own thread. Other threads post requests such as connect, list,
 * transfers, renames and deletes to a queue, and the thread takes them in order, reconnecting
 * first when the socket is down and re-running a request while the socket asks for it. Uploads and
 * downloads may go to a program-wide background list instead, when one is set and the caller asks
 * for background. Between requests the thread waits on the quit event and the queue's wake event,
 * and it sends a NOOP after a quiet spell. The destructor sets quit and joins the thread before
 * clearing the queue.
 */
#include "transfer/BrowseSession.h"

#include <atomic>

#include "app/Settings.h"
#include "engine/LogQueue.h"
#include "engine/StatusTexts.h"
#include "model/FTPDir.h"
#include "model/FTPItem.h"
#include "platform/FrameBus.h"
#include "platform/LocalFile.h"
#include "platform/MessageBox.h"
#include "platform/MessagePump.h"
#include "transfer/AsciiFiles.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferMode.h"
#include "transfer/TransferProgress.h"

namespace tarn {
namespace {

// Atomic because one thread may set it while session threads read it in QueueDownload and
// QueueUpload.
std::atomic<IBackgroundTransfers*> backgroundTransfers{nullptr};

// Only a dot in the last path component counts: "/a.b/c" gives "" and "/a/c.txt" gives ".txt", the
// dot kept to match the AsciiFiles entries.
std::string ExtensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

IBackgroundTransfers* TheBackgroundTransfers() { return backgroundTransfers.load(); }
void SetTheBackgroundTransfers(IBackgroundTransfers* list) { backgroundTransfers.store(list); }

CBrowseSession::CBrowseSession(const CProfile& profile, ProgressViewFactory makeView)
    : profile_(profile), makeView_(std::move(makeView)) {
  // The thread starts in the constructor body, after every member is constructed; threadDone_ is
  // set once Run has returned.
  thread_ = std::thread([this] {
    Run();
    threadDone_.Set();
  });
}

CBrowseSession::~CBrowseSession() {
  quit_.Set();
  // Every wait of the session thread watches the quit event, so the thread
  // ends within one wait; a thread cannot be killed safely, so after the
  // bounded wait we still join rather than free what it uses.
  threadDone_.Wait(2000);
  thread_.join();
  // The queue is cleared only after the join, so no request is taken while it is being emptied.
  queue_.Clear();
  SetStatusText("Disconnected");
}

void CBrowseSession::SetStatusText(const std::string& text) { tarn::SetStatusText(text); }

void CBrowseSession::Beep(Sound sound) {
  if (FrameBus* bus = TheFrameBus()) bus->Post({WM_PLAY_SOUND, static_cast<uintptr_t>(sound)});
}

void CBrowseSession::PostConnect(const std::shared_ptr<CFTPDir>& root) {
  SessionRequest r;
  r.kind = ReqConnect;
  r.folder = root;
  queue_.Append(std::move(r));
}

int CBrowseSession::PostList(const std::shared_ptr<CFTPDir>& folder) {
  SessionRequest r;
  r.kind = ReqList;
  r.folder = folder;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::PostList(CFTPDir* folder) {
  // lookup_ maps a raw folder pointer to the shared_ptr that owns it; with no lookup or no owner,
  // nothing is queued and 0 is returned.
  std::shared_ptr<CFTPDir> owned = lookup_ ? lookup_(folder) : nullptr;
  if (!owned) return 0;
  return PostList(owned);
}

int CBrowseSession::PostChangeFolder(const std::string& path) {
  SessionRequest r;
  r.kind = ReqChangeFolder;
  r.text = path;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::QueueDownload(const CFTPItem& item, const std::string& localPath, bool background) {
  auto transfer = std::make_unique<CTransferItem>(profile_, item, localPath);
  // A background transfer goes to the program-wide list and skips this queue, leaving cancelAll
  // and askNext untouched.
  if (background && TheBackgroundTransfers()) {
    TheBackgroundTransfers()->Add(std::move(transfer));
    return 1;
  }
  // A new foreground transfer clears both flags, so an earlier "cancel all" answer does not
  // swallow it.
  cancelAll = 0;
  askNext = 0;
  SessionRequest r;
  r.kind = ReqDownload;
  r.transfer = std::move(transfer);
  r.text = localPath;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::QueueUpload(const std::string& localPath, const std::string& remoteFolder, bool background) {
  auto transfer = std::make_unique<CTransferItem>(profile_, localPath, remoteFolder);
  if (background && TheBackgroundTransfers()) {
    TheBackgroundTransfers()->Add(std::move(transfer));
    return 1;
  }
  cancelAll = 0;
  askNext = 0;
  // The folder change is queued just ahead of the upload so Store runs in remoteFolder; Run also
  // keeps the progress window open across a ReqChangeFolder.
  PostChangeFolder(remoteFolder);
  SessionRequest r;
  r.kind = ReqUpload;
  r.transfer = std::move(transfer);
  r.text = localPath + "\n" + remoteFolder;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::PostRetrieveToFile(const std::string& remotePath, LocalFile* file, Event* completion) {
  SessionRequest r;
  r.kind = ReqRetrieveToFile;
  r.file = file;
  r.text = remotePath;
  r.completion = completion;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::PostRename(const std::shared_ptr<CFTPDir>& folder, const CFTPItem& item,
                               const std::string& newName) {
  SessionRequest r;
  r.kind = ReqRename;
  r.folder = folder;
  r.text = item.FullPath();
  r.newName = newName;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::PostMakeFolder(const std::shared_ptr<CFTPDir>& folder, const std::string& path) {
  SessionRequest r;
  r.kind = ReqMakeFolder;
  r.folder = folder;
  r.text = path;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::PostDeleteFile(const std::string& path) {
  SessionRequest r;
  r.kind = ReqDeleteFile;
  r.text = path;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::PostDeleteFolder(const std::string& path) {
  SessionRequest r;
  r.kind = ReqDeleteFolder;
  r.text = path;
  queue_.Append(std::move(r));
  return 1;
}

int CBrowseSession::PostQuote(const std::string& line) {
  SessionRequest r;
  r.kind = ReqQuote;
  r.text = line;
  queue_.Append(std::move(r));
  return 1;
}

void CBrowseSession::CancelAll() {
  // Pending requests are dropped and an abort is queued, while connection_.Cancel() interrupts the
  // running operation from the caller's thread; the abort runs once that operation returns.
  queue_.Clear();
  SessionRequest r;
  r.kind = ReqAbort;
  queue_.Append(std::move(r));
  connection_.Cancel();
}

void CBrowseSession::Remember(const std::string& path) {
  profile_.initialPath = path;
  profile_.Write();
}

std::string CBrowseSession::BuildRemotePath(const std::string& path, const std::string& current) {
  return connection_.ResolvePath(path, current);
}

int CBrowseSession::IsConnectionBusy() { return connection_.IsBusy(); }

void CBrowseSession::Run() {
  const bool keepAlive = GetProfileInt(kSettingsSection, "KeepAlive", 1) != 0;
  MessagePump& pump = MessagePump::Current();
  uint64_t lastActivity = TickCount();
  for (;;) {
    pump.PumpOnce(0);
    for (SessionRequest request; queue_.TakeNext(request);) {
      // A quit seen mid-queue skips the remaining requests and goes straight to resetting the
      // connection.
      if (quit_.IsSet()) goto quit;
      // The progress window stays open across a run of downloads, uploads and folder changes, so
      // one window shows a whole batch; any other kind of request closes it first.
      if (progress_ && request.kind != ReqDownload && request.kind != ReqUpload && request.kind != ReqChangeFolder) {
        progress_.reset();
        view_.reset();
      }
      Execute(request);
      lastActivity = TickCount();
    }
    progress_.reset();
    view_.reset();
    SetStatusText("Awaiting Command");
    // A zero from this wait ends the loop; kIdleWakeMs bounds the wait so the keep-alive check
    // below still runs when nothing arrives.
    if (pump.PumpOnce(kIdleWakeMs, {&quit_, &queue_.WakeEvent()}) == 0) break;
    // Example: once kKeepAliveMs has passed with an empty queue, a connected socket gets one NOOP.
    // lastActivity is reset even when KeepAlive is off, so the check comes once per period.
    if (queue_.Empty() && TickCount() - lastActivity > static_cast<uint64_t>(kKeepAliveMs)) {
      CFTPSocket* socket = connection_.Get();
      if (keepAlive && socket && socket->connected) socket->SendNoop();
      lastActivity = TickCount();
    }
  }
quit:
  connection_.Reset();
}

void CBrowseSession::Execute(SessionRequest& request) {
  // A request runs at most kMaxReruns + 1 times, repeating only while the socket reports its rerun
  // flag.
  for (int run = 0; run <= kMaxReruns; ++run) {
    if (!ExecuteOnce(request)) {  // dropped: no connection could be made
      // A listing that could not run is handed back through ListingDropped, so the folder learns
      // that no entries are coming.
      if (request.kind == ReqList)
        if (std::shared_ptr<CFTPDir> folder = request.folder.lock()) folder->ListingDropped();
      return;
    }
    CFTPSocket* socket = connection_.Get();
    if (!socket || !socket->TakeRerunFlag()) break;
  }
  // completion is set only after a request that ran, reruns included; a dropped request returns
  // above without setting it.
  if (request.completion) request.completion->Set();
}

bool CBrowseSession::ExecuteOnce(SessionRequest& request) {
  CFTPSocket* socket = connection_.Get();
  // Every request other than connect first runs the connect sequence when the socket is missing or
  // down; if that fails, the request is dropped.
  if (request.kind != ReqConnect && (!socket || !socket->connected)) {
    RunConnectSequence(profile_, quit_, connection_, *this, {});
    socket = connection_.Get();
    if (!socket || !socket->connected) return false;
  }

  auto withStatus = [&](const char* text, auto action) {
    SetStatusText(text);
    action();
    SetStatusText("");
  };
  switch (request.kind) {
    case ReqConnect: {
      std::shared_ptr<CFTPDir> root = request.folder.lock();
      std::function<void(CFTPSocket&)> after;
      bool listed = false;
      if (root) after = [this, root, &listed](CFTPSocket& s) { listed = ListRootAfterLogon(s, root); };
      RunConnectSequence(profile_, quit_, connection_, *this, after);
      // The document marks the root refreshing when it posts the connect; a
      // connect that gave up, or a listing left for a re-run, hands it back.
      if (root && !listed) root->ListingDropped();
      break;
    }
    case ReqList: {
      std::shared_ptr<CFTPDir> folder = request.folder.lock();
      if (folder) withStatus("Listing Folder", [&] { folder->Fill(*socket); });
      break;
    }
    case ReqRetrieveToFile:
      withStatus("Retrieving File", [&] {
        // An extension in the AsciiFiles list forces ASCII (1); any other file takes the current
        // transfer mode.
        int ascii = AsciiFiles::Instance().IsAsciiExtension(ExtensionOf(request.text)) ? 1 : GetTransferMode();
        if (request.file) socket->RetrieveToFile(*request.file, request.text, ascii);
      });
      break;
    case ReqRename:
      withStatus("Renaming File", [&] {
        const std::string& oldPath = request.text;
        std::string newPath = request.newName;
        // A new name without "/" stays in the old entry's folder, so renaming "/pub/a.txt" to
        // "b.txt" gives "/pub/b.txt"; a name with "/" is used as the full new path.
        if (newPath.find('/') == std::string::npos)
          newPath = oldPath.substr(0, oldPath.rfind('/') + 1) + request.newName;
        if (!socket->Rename(oldPath, newPath)) return;
        if (std::shared_ptr<CFTPDir> folder = request.folder.lock())
          RunOnUiThread(TheFrameBus(), [&] { folder->RenameEntry(oldPath, newPath, request.newName); }, &quit_);
      });
      break;
    case ReqMakeFolder:
      withStatus("Creating Folder", [&] {
        if (!socket->MakeFolder(request.text)) return;
        if (std::shared_ptr<CFTPDir> folder = request.folder.lock()) {
          // The user-interface thread leaves the entries alone while this is set.
          folder->refreshing = true;
          folder->Fill(*socket);
        }
      });
      break;
    case ReqDeleteFile:
      withStatus("Deleting File", [&] { socket->DeleteFile(request.text); });
      break;
    case ReqDownload:
    case ReqUpload:
      // busy stays 1 for exactly the length of the foreground transfer.
      busy = 1;
      ForegroundTransfer(request);
      busy = 0;
      break;
    case ReqAbort:
      socket->Abort();
      break;
    case ReqChangeFolder:
      socket->ChangeFolder(request.text);
      break;
    case ReqDeleteFolder:
      withStatus("Deleting File", [&] { socket->DeleteFolder(request.text); });
      break;
    case ReqQuote:
      socket->Quote(request.text);
      break;
  }
  return true;
}

bool CBrowseSession::ListRootAfterLogon(CFTPSocket& socket, const std::shared_ptr<CFTPDir>& root) {
  auto listHere = [&] {
    std::string folder = socket.CurrentFolder();
    if (folder.empty() || folder.back() != '/') folder += '/';
    root->SetPath(folder);
    root->refreshing = true;
    SetStatusText("Listing Folder");
    const bool listed = root->Fill(socket);
    SetStatusText("");
    return listed;
  };
  // With no initial path, or when the change to it fails, the server's current folder is listed
  // and nothing is fetched; fileToFetch is then left as it is.
  if (profile_.initialPath.empty() || !socket.ChangeFolder(profile_.initialPath)) return listHere();
  if (!listHere()) return false;
  if (profile_.fileToFetch.empty()) return true;
  if (const CFTPItem* entry = root->FindFileEntry(profile_.fileToFetch)) {
    std::string local = profile_.downloadPath;
    if (local.empty() || local.back() != '/') local += '/';
    local += entry->Name();
    // Example: the default of 50 sends a file over 51200 bytes to the background; a negative
    // setting counts as 0.
    uint64_t threshold = static_cast<uint64_t>(std::max(0, GetProfileInt(kSettingsSection, "BGTransThreshold", 50)));
    QueueDownload(*entry, local, entry->Size() > threshold * 1024);
  }
  // Cleared even when the file was not in the listing, so a later logon of this session does not
  // try it again.
  profile_.fileToFetch.clear();
  return true;
}

void CBrowseSession::ForegroundTransfer(SessionRequest& request) {
  CTransferItem* item = request.transfer.get();
  // After the user chose to cancel all, every queued transfer is skipped until a new one is
  // queued, which clears cancelAll.
  if (!item || cancelAll) return;
  // askNext is raised when a transfer ends cancelled; the next transfer then asks first, and Yes
  // skips it and all later ones.
  if (askNext) {
    askNext = 0;
    if (AskUser(TheFrameBus(), "Cancel all pending transfers?", MessageIcon::Question, MessageButtons::YesNo, &quit_) ==
        IDYES) {
      cancelAll = 1;
      return;
    }
  }
  // The cancel event is reset for each transfer, so a cancel of the previous item does not end
  // this one.
  progressCancel_.Reset();
  if (!progress_) {
    // The view factory is optional; without one, TransferProgress gets a null view.
    view_ = makeView_ ? makeView_() : nullptr;
    progress_ = std::make_unique<TransferProgress>(progressCancel_, TheFrameBus(), view_.get());
  }
  progress_->Start(*item);
  CFTPSocket* socket = connection_.Get();
  if (request.kind == ReqDownload)
    socket->Retrieve(*item, &quit_, &progressCancel_, progress_.get());
  else
    socket->Store(*item, &quit_, &progressCancel_, progress_.get());
  if (item->State() == TransferState::Cancelled) askNext = 1;
}

}  // namespace tarn
