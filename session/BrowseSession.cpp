/*
 * Runs one worker thread per browse session, which takes requests from a queue and carries them
 * out one by one on a shared remote connection. The posting methods wrap each piece of work in a
 * request body stamped with the connection's current generation. Run hands each request to
 * Execute, which gets a connection through RunOnConnection and dispatches by kind in ExecuteOn.
 * Results reach the user-interface thread through the frame bus, and failures end up in
 * lastFailure_ and the idle status line. CancelAll makes queued and running requests of older
 * generations stale, and the destructor sets quit_ and joins the thread.
 */
#include "session/BrowseSession.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <utility>
#include <variant>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "settings/UserFolders.h"
#include "engine/LogQueue.h"
#include "engine/StatusTexts.h"
#include "folders/FTPDir.h"
#include "folders/FolderListing.h"
#include "folders/DescriptionFiles.h"
#include "folders/FolderMessages.h"
#include "model/LocalNames.h"
#include "model/FTPItem.h"
#include "platform/FrameBus.h"
#include "platform/LocalFile.h"
#include "sftp/SftpConnectSequence.h"
#include "platform/MessageBox.h"
#include "platform/MessagePump.h"
#include "session/FailureText.h"
#include "transfer/AsciiFiles.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMode.h"
#include "transfer/RunTransfer.h"
#include "transfer/TransferProgress.h"

namespace tarn {
namespace {

// Read and written from several threads, hence atomic; while it is null, SentToBackground declines
// and every transfer goes through this session's own queue.
std::atomic<CTransferList*> backgroundTransfers{nullptr};

// Returns the extension with its dot, or nothing when the last dot lies in a folder name:
// "/d/f.txt" gives ".txt", and both "/a.b/c" and "name" give "".
std::string ExtensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

CTransferList* TheBackgroundTransfers() { return backgroundTransfers.load(); }
void SetTheBackgroundTransfers(CTransferList* list) { backgroundTransfers.store(list); }

CBrowseSession::CBrowseSession(const CProfile& profile, ProgressViewFactory makeView)
    : profile_(profile), makeView_(std::move(makeView)) {
  // By the time the constructor body runs, every member is already initialised, so the thread can
  // use all of them from its first step. It sets threadDone_ once Run returns, which lets the
  // destructor's timed wait end early.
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
  // The thread has been joined at this point, so nothing else can be taking requests while the
  // queue is emptied.
  queue_.Clear();
  SetStatusText("Disconnected");
}

void CBrowseSession::SetStatusText(const std::string& text) { tarn::SetStatusText(text); }

void CBrowseSession::Beep(Sound sound) {
  // The sound goes in the message's first parameter; nothing is played when there is no frame bus.
  if (FrameBus* bus = TheFrameBus()) bus->Post(FrameMessage(WM_PLAY_SOUND, static_cast<uintptr_t>(sound)));
}

CProfile CBrowseSession::ProfileCopy() const {
  // The profile is copied under the lock because TrustCertificate changes trustedCertificate under
  // that same lock on the session thread.
  std::lock_guard lock(profileMutex_);
  return profile_;
}

// Any answer other than IDYES refuses. A yes is recorded in this session's profile and is also
// stored for the profile's name and host, so later connections find the fingerprint. `changed`
// only picks the opening wording of the question.
bool CBrowseSession::TrustCertificate(const CertificateInfo& certificate, bool changed) {
  const std::string question =
      (changed ? "The certificate of " + profile_.host +
                     " is not the one you trusted before. The server may have a new certificate, or someone may be "
                     "posing as the server."
               : "The certificate of " + profile_.host + " could not be verified: " + certificate.problem + ".") +
      "\r\n\r\nSubject: " + certificate.subject + "\r\nIssuer: " + certificate.issuer +
      "\r\nValid from: " + certificate.notBefore + "\r\nValid until: " + certificate.notAfter +
      "\r\nSHA-256 fingerprint: " + certificate.fingerprint +
      "\r\n\r\nDo you trust this certificate for this site and connect?";
  if (AskUser(TheFrameBus(), question, MessageIcon::Exclamation, MessageButtons::YesNo, &quit_) != IDYES)
    return false;
  {
    std::lock_guard lock(profileMutex_);
    profile_.trustedCertificate = certificate.fingerprint;
  }
  StoreTrustedCertificate(profile_.name, profile_.host, certificate.fingerprint);
  return true;
}

HostKeyTrust CBrowseSession::TrustHostKey(const HostKeyQuestion& question) {
  // Port 22 is left out of the text: host "h" on port 2222 reads "h (port 2222)".
  const std::string site = question.port == 22 ? question.host : question.host + " (port " + std::to_string(question.port) + ")";
  std::string text;
  if (!question.knownUnderOtherType) {
    text = "The host key of " + site + " is not known yet, so there is no proof that this is the server you mean.";
  } else {
    // A server that gained a new kind of key, or a client that prefers
    // another kind now, looks like this: a known host, a key of a new kind.
    text = site + " is known by a key of another kind in " + question.knownHostsFile + ", and now offers its " +
           question.keyType +
           " key, which is not recorded. That happens when a server or a program gains a new kind of key; it is "
           "no sign of an attack by itself.";
  }
  text += "\r\n\r\nKey type: " + question.keyType + "\r\nFingerprint: " + question.fingerprint +
          "\r\n\r\nCompare the fingerprint with the one the server's owner gives you. Trust this key?";
  // The three labels replace Yes, No and Cancel in that order. Yes remembers the key, No trusts it
  // for this connection, and Cancel or any other result (IDCANCEL is the request's default)
  // refuses.
  MessageBoxRequest request{text, MessageIcon::Exclamation, MessageButtons::YesNoCancel, nullptr, IDCANCEL, {}};
  request.labels = {"Trust and &Remember", "Trust &Once", "Cancel"};
  switch (AskUser(TheFrameBus(), request, &quit_)) {
    case IDYES: return HostKeyTrust::Remember;
    case IDNO: return HostKeyTrust::Once;
    default: return HostKeyTrust::Refuse;
  }
}

bool CBrowseSession::AnswerLogon(LogonQuestion& question) {
  // The profile's name is filled in only when the asker left the site empty.
  if (question.site.empty()) question.site = profile_.name;
  return AskLogonQuestion(TheFrameBus(), question, &quit_);
}

void CBrowseSession::Post(RequestBody body, Event* completion) {
  // The generation is taken at post time, so a CancelAll made before this request runs turns it
  // stale.
  queue_.Append(SessionRequest{std::move(body), completion, connection_.Generation()});
  // After the append: a keep-alive that starts later sees the queue full.
  connection_.GiveWay();
}

int CBrowseSession::PostList(CFTPDir* folder) {
  // Turns the raw pointer into an owning one. Nothing is posted and 0 is returned when there is no
  // lookup or the folder is unknown; otherwise 1 is returned.
  std::shared_ptr<CFTPDir> owned = lookup_ ? lookup_(folder) : nullptr;
  if (!owned) return 0;
  Post(ListRequest{owned});
  return 1;
}

int CBrowseSession::PostDescriptions(CFTPDir* folder, const std::string& remotePath, uint64_t maxBytes,
                                     uint64_t generation) {
  std::shared_ptr<CFTPDir> owned = lookup_ ? lookup_(folder) : nullptr;
  if (!owned) return 0;
  Post(DescriptionRequest{owned, remotePath, maxBytes, generation});
  return 1;
}

void CBrowseSession::LoadDescriptions(RemoteConnection& socket, DescriptionRequest& request) {
  // The request holds the folder only weakly: if the folder has closed in the meantime, nothing is
  // fetched.
  std::shared_ptr<CFTPDir> folder = request.folder.lock();
  if (!folder) return;
  // A file of this request's own in the temporary folder, gone afterwards.
  std::string path;
  std::string text;
  {
    LocalFile file;
    // Without a temporary folder, or when no unique file can be created, the descriptions are
    // skipped quietly.
    if (TheTempFolder().empty() || !file.CreateUnique(TheTempFolder(), std::string(kDescriptionFileStem),
                                                      std::string(kDescriptionFileSuffix)))
      return;
    path = file.Path();
    // A known text extension forces ASCII mode (1); every other name uses the global transfer
    // mode.
    const int ascii = AsciiFiles::Instance().IsAsciiExtension(ExtensionOf(request.remotePath)) ? 1 : GetTransferMode();
    const bool fetched = socket.RetrieveToFile(file, request.remotePath, ascii, request.maxBytes).Ok();
    // The writing handle is closed before the file is opened again for reading.
    file.Close();
    LocalFile back;
    if (fetched && back.Open(path, LocalFile::Mode::Read)) {
      char buffer[4096];
      // The bound is checked before each read, so the text can pass maxBytes by up to one buffer:
      // with maxBytes 5000 the reads reach 4096, then 8192, and then stop.
      for (ssize_t n; text.size() <= request.maxBytes && (n = back.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    }
  }
  // The file is removed only after both LocalFile objects have gone out of scope, and it is
  // removed whether or not the fetch worked.
  unlink(path.c_str());
  if (text.empty()) return;
  auto loaded = std::make_shared<LoadedDescriptions>();
  // The descriptions carry the generation the request was made for, so the receiver can match them
  // against the entries they belong to.
  loaded->entriesGeneration = request.generation;
  loaded->pairs = ParseDescriptions(text);
  // The folder's address rides in the message's last parameter, and the shared payload keeps the
  // parsed pairs alive until the message is handled.
  FrameMessage message(WM_DESCLOADED, 0, reinterpret_cast<intptr_t>(folder.get()));
  message.payload = FramePayload::Of(loaded);
  if (FrameBus* bus = TheFrameBus()) bus->Post(std::move(message));
}

bool CBrowseSession::SentToBackground(std::unique_ptr<CTransferItem>& transfer, bool background) {
  // Returns true only when the transfer was moved into the background list, which leaves
  // `transfer` empty.
  if (!background || !TheBackgroundTransfers()) return false;
  TheBackgroundTransfers()->Add(std::move(transfer));
  return true;
}

std::string CBrowseSession::DownloadFolder() const {
  // An empty download path in the profile falls back to the desktop's download folder.
  return profile_.downloadPath.empty() ? DesktopDownloadFolder() : profile_.downloadPath;
}

int CBrowseSession::QueueDownload(const RemoteEntry& item, const std::string& localPath, bool background, bool quiet,
                                  std::function<void(TransferState)> done, SizeBound bound, bool replace) {
  // Each transfer gets its own copy of the profile, taken under the profile lock.
  auto transfer = std::make_unique<CTransferItem>(ProfileCopy(), item, localPath);
  transfer->sizeBound = bound;
  transfer->replace = replace;
  if (SentToBackground(transfer, background)) return 1;
  // Both flags are cleared so that an earlier "cancel all" answer, or a pending question, does not
  // skip this newly queued transfer.
  cancelAll = 0;
  askNext = 0;
  std::shared_ptr<TransferDone> notice;
  if (done) {
    notice = std::make_shared<TransferDone>();
    notice->item = transfer.get();
    notice->call = std::move(done);
  }
  Post(TransferRequest{std::move(transfer), quiet, std::move(notice)});
  return 1;
}

int CBrowseSession::QueueUpload(const std::string& localPath, const std::string& remoteFolder, bool background,
                                const std::string& remoteName) {
  auto transfer = std::make_unique<CTransferItem>(ProfileCopy(), localPath, remoteFolder, remoteName);
  if (SentToBackground(transfer, background)) return 1;
  cancelAll = 0;
  askNext = 0;
  // The folder change is queued ahead of the upload so the upload runs in the remote folder. Both
  // kinds keep the progress display open between them.
  Post(ChangeFolderRequest{remoteFolder});
  Post(TransferRequest{std::move(transfer), false, nullptr});
  return 1;
}

void CBrowseSession::CancelAll() {
  // The cancel first: the abort posted below belongs to the new generation
  // and can never take it for its own. Cleared requests hand their folders
  // back (ListingOwed) and tell their transfers' owners (TransferDone).
  connection_.Cancel();
  queue_.Clear();
  Post(AbortRequest{});
}

Result CBrowseSession::LastFailure() const {
  std::lock_guard lock(failureMutex_);
  return lastFailure_;
}

void CBrowseSession::NoteFailure(const std::string& subject, const Result& result) {
  {
    std::lock_guard lock(failureMutex_);
    lastFailure_ = result;
  }
  // When the queue drains, idleStatus_ is shown instead of "Awaiting Command". An empty failure
  // text logs and shows nothing, although lastFailure_ is recorded even then.
  idleStatus_ = FailureText(profile_.name, subject, result);
  if (idleStatus_.empty()) return;
  TheLogQueue().PostFailure(idleStatus_ + "\r\n");
  SetStatusText(idleStatus_);
  // A refused logon also tells the frame, on top of the status line and the log.
  if (result.kind == Result::Kind::LogonRefused)
    if (FrameBus* bus = TheFrameBus()) bus->Post(FrameMessage(WM_LOGON_REFUSED));
}

void CBrowseSession::Notice(const std::string& text) {
  idleStatus_ = text;
  TheLogQueue().Post(text + "\r\n");
  SetStatusText(text);
}

void CBrowseSession::Remember(const std::string& path) {
  // The start folder is written to storage straight away, not only kept in memory.
  profile_.initialPath = path;
  profile_.Write();
}

std::string CBrowseSession::BuildRemotePath(const std::string& path, const std::string& current) {
  return connection_.ResolvePath(path, current);
}

int CBrowseSession::IsConnectionBusy() { return connection_.IsBusy(); }

void CBrowseSession::Run() {
  // The setting is read once, when the thread starts; it defaults to on.
  const bool keepAlive = GetProfileInt(kSettingsSection, "KeepAlive", 1) != 0;
  MessagePump& pump = MessagePump::Current();
  uint64_t lastActivity = TickCount();
  for (;;) {
    // A zero timeout handles messages already waiting without blocking before the queue is read.
    pump.PumpOnce(0);
    for (SessionRequest request; queue_.TakeNext(request);) {
      // Quit is checked before each request; the jump leaves both loops so the connection is still
      // reset.
      if (quit_.IsSet()) goto quit;
      // The progress display stays up across consecutive transfers.
      const bool keepsProgress = std::holds_alternative<TransferRequest>(request.body) ||
                                 std::holds_alternative<ChangeFolderRequest>(request.body);
      // A request of another kind closes the progress display and its view, as the display only
      // spans consecutive transfers and folder changes.
      if (progress_ && !keepsProgress) {
        progress_.reset();
        view_.reset();
      }
      // Cleared for each request, so the idle line shows only what the latest request reported.
      idleStatus_.clear();
      Execute(request);
      // Let go now: a request's end may hand a folder back.
      request = SessionRequest{};
      // The keep-alive timer restarts after each request, so a probe comes only after kKeepAliveMs
      // of idleness.
      lastActivity = TickCount();
    }
    progress_.reset();
    view_.reset();
    SetStatusText(idleStatus_.empty() ? "Awaiting Command" : idleStatus_);
    // Sleeps up to kIdleWakeMs until quit is set or a request arrives; a zero return ends the loop
    // and resets the connection, just as quit does.
    if (pump.PumpOnce(kIdleWakeMs, {&quit_, &queue_.WakeEvent()}) == 0) break;
    // Example: with the timer at 1000 ticks and kKeepAliveMs at 30000, a probe is sent on the
    // first wake after tick 31000, provided the queue is empty. The timer restarts even when
    // keep-alive is off.
    if (queue_.Empty() && TickCount() - lastActivity > static_cast<uint64_t>(kKeepAliveMs)) {
      if (keepAlive) KeepAlive();
      lastActivity = TickCount();
    }
  }
quit:
  // The connection is reset on the way out, whichever way the loop ended.
  connection_.Reset();
}

void CBrowseSession::KeepAlive() {
  RemoteConnection* socket = connection_.Get();
  // A keep-alive never opens a connection; it only probes one that is already open.
  if (!socket || !socket->IsConnected()) return;
  // The queue is looked at once the probe has begun, so a request posted
  // at any moment either is seen here or ends the probe (GiveWay).
  if (connection_.BeginProbe() && queue_.Empty()) (void)socket->KeepAlive();
  // EndRequest runs whether or not the probe began, mirroring Execute's abort path.
  connection_.EndRequest();
  // A probe that finds the socket closed drops it, so the next request does not start on a dead
  // connection.
  if (!socket->IsConnected()) connection_.Reset();
}

void CBrowseSession::ConnectSlot(SessionConnection& slot) { RunSiteConnectSequence(profile_, quit_, slot, *this, {}); }

void CBrowseSession::Execute(SessionRequest& request) {
  if (std::holds_alternative<AbortRequest>(request.body)) {
    // An abort never connects: a connection that a cancel closed has
    // nothing left to abort.
    RemoteConnection* socket = connection_.Get();
    // The abort is sent only when BeginRequest accepts this request's generation.
    if (socket && socket->IsConnected() && connection_.BeginRequest(request.generation)) (void)socket->Abort();
    connection_.EndRequest();
    if (socket && !socket->IsConnected()) connection_.Reset();
    // The completion event is set even when there was nothing to abort.
    if (request.completion) request.completion->Set();
    return;
  }
  // The subject is worked out before the request runs, so NoteFailure can name what failed.
  const std::string subject = FailureSubject(request.body);
  const ConnectionUse use =
      std::holds_alternative<ConnectRequest>(request.body) ? ConnectionUse::Fresh : ConnectionUse::Reuse;
  bool ran = false;
  const Result result = RunOnConnection(
      connection_, [this](SessionConnection& slot) { ConnectSlot(slot); }, request.generation,
      [&](RemoteConnection& socket) {
        // `ran` records that the request actually reached a connection; it gates the completion
        // event below.
        ran = true;
        return ExecuteOn(socket, request.body);
      },
      use);
  if (!result.Ok()) NoteFailure(subject, result);
  // A transfer whose request never got a connection is marked as an error, since it never ran to
  // set a state of its own.
  if (auto* transfer = std::get_if<TransferRequest>(&request.body);
      transfer && transfer->item && result.NeverConnected())
    transfer->item->SetState(TransferState::Error);
  // Dropped (no connection, or cancelled before it ran): the completion
  // event stays unset, as for a request a Cancel cleared from the queue.
  if (ran && request.completion) request.completion->Set();
}

Result CBrowseSession::ExecuteOn(RemoteConnection& connection, RequestBody& body) {
  // The status text shows only while the action runs and is cleared once it returns.
  auto withStatus = [&](const char* text, auto action) {
    SetStatusText(text);
    Result result = action();
    SetStatusText("");
    return result;
  };
  return std::visit(
      [&](auto& request) -> Result {
        using Kind = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<Kind, ConnectRequest>) {
          return Connect(connection, request);
        } else if constexpr (std::is_same_v<Kind, ListRequest>) {
          return List(connection, request);
        } else if constexpr (std::is_same_v<Kind, RetrieveToFileRequest>) {
          return withStatus("Retrieving File", [&] {
            int ascii = AsciiFiles::Instance().IsAsciiExtension(ExtensionOf(request.remotePath)) ? 1 : GetTransferMode();
            return request.file ? connection.RetrieveToFile(*request.file, request.remotePath, ascii) : Result::Success();
          });
        } else if constexpr (std::is_same_v<Kind, DescriptionRequest>) {
          return withStatus("Retrieving File", [&] {
            LoadDescriptions(connection, request);
            return Result::Success();
          });
        } else if constexpr (std::is_same_v<Kind, RenameRequest>) {
          return withStatus("Renaming File", [&] { return Rename(connection, request); });
        } else if constexpr (std::is_same_v<Kind, MakeFolderRequest>) {
          return withStatus("Creating Folder", [&] { return MakeFolder(connection, request); });
        } else if constexpr (std::is_same_v<Kind, DeleteFileRequest>) {
          return withStatus("Deleting File", [&] { return connection.DeleteFile(request.path); });
        } else if constexpr (std::is_same_v<Kind, TransferRequest>) {
          // In this order, so whoever sees `busy` set finds the idle event
          // clear until the transfer is over.
          transferIdle_->Reset();
          busy = 1;
          Result result = Transfer(connection, request);
          busy = 0;
          transferIdle_->Set();
          return result;
        } else if constexpr (std::is_same_v<Kind, AbortRequest>) {
          return connection.Abort();
        } else if constexpr (std::is_same_v<Kind, ChangeFolderRequest>) {
          return connection.ChangeFolder(request.path);
        } else if constexpr (std::is_same_v<Kind, DeleteTreeRequest>) {
          return DeleteTree(connection, request);
        } else {
          // A request kind added to the variant without a branch here stops the build at this
          // assertion.
          static_assert(std::is_same_v<Kind, QuoteRequest>);
          if (!connection.CanQuote())
            return Result::Failure(Result::Kind::Refused, "This kind of site takes no raw commands");
          connection.Quote(request.line);
          return Result::Success();
        }
      },
      body);
}

Result CBrowseSession::Connect(RemoteConnection& socket, ConnectRequest& request) {
  std::shared_ptr<CFTPDir> root = request.root.lock();
  // If the root folder is gone, the connect still counts as a success; there is just nothing to
  // list.
  if (!root) return Result::Success();
  return ListRootAfterLogon(socket, root, request.owed.get());
}

Result CBrowseSession::HandOver(FolderListing listing, ListingOwed* owed) {
  Result result = listing.outcome == FolderListing::Outcome::Listed ? Result::Success() : listing.failure;
  // A listing that did not succeed but carries no failure of its own is reported as Refused, so
  // the caller never sees a success for it.
  if (result.Ok() && listing.outcome != FolderListing::Outcome::Listed)
    result = Result::Failure(Result::Kind::Refused, "The folder could not be listed");
  // After a "421" the listing runs again: the folder stays owed.
  if (listing.outcome == FolderListing::Outcome::Rerun) return result;
  // The listing is handed to the frame first; only then is the owed folder marked as delivered.
  HandOverListing(TheFrameBus(), std::move(listing), &quit_);
  if (owed) owed->Delivered();
  return result;
}

Result CBrowseSession::List(RemoteConnection& socket, ListRequest& request) {
  std::shared_ptr<CFTPDir> folder = request.folder.lock();
  if (!folder) return Result::Success();
  SetStatusText("Listing Folder");
  FolderListing listing = ListFolder(socket, folder);
  SetStatusText("");
  return HandOver(std::move(listing), request.owed.get());
}

Result CBrowseSession::Rename(RemoteConnection& socket, RenameRequest& request) {
  const std::string& oldPath = request.oldPath;
  std::string newPath = request.newName;
  // A bare name stays in the old folder: "/a/b.txt" renamed to "c.txt" becomes "/a/c.txt". A new
  // name with a slash is used as the whole path.
  if (newPath.find('/') == std::string::npos) newPath = oldPath.substr(0, oldPath.rfind('/') + 1) + request.newName;
  if (Result renamed = socket.Rename(oldPath, newPath); !renamed) return renamed;
  std::shared_ptr<CFTPDir> folder = request.folder.lock();
  if (!folder) return Result::Success();
  // The entry changes on the user-interface thread, which owns it; the task
  // owns copies of everything it uses, as it may run after this returns.
  RunOnUiThread(
      TheFrameBus(),
      [folder, oldPath, newPath, newName = request.newName] {
        // The folder is redrawn only when the entry was actually renamed.
        if (!folder->RenameEntry(oldPath, newPath, newName)) return;
        if (FrameBus* bus = TheFrameBus())
          bus->Send(FrameMessage(WM_DIRLISTED, 0, reinterpret_cast<intptr_t>(folder.get())), nullptr);
      },
      &quit_);
  return Result::Success();
}

Result CBrowseSession::MakeFolder(RemoteConnection& socket, MakeFolderRequest& request) {
  if (Result made = socket.MakeFolder(request.path); !made) return made;
  // The request's folder is listed again and handed over. A failure of that listing is ignored,
  // since the folder itself was already made.
  if (std::shared_ptr<CFTPDir> folder = request.folder.lock()) ListAndHandOver(socket, folder, &quit_);
  return Result::Success();
}

Result CBrowseSession::DeleteTree(RemoteConnection& socket, DeleteTreeRequest& request) {
  // The generation is kept so that a CancelAll during the walk is reported as Cancelled, not as
  // the socket's last failure.
  const uint64_t generation = connection_.Generation();
  if (DeleteFolderTree(socket, request, request.path, 0, generation)) return Result::Success();
  if (connection_.Generation() != generation || quit_.IsSet()) return Result::Failure(Result::Kind::Cancelled);
  return socket.Failure();
}

bool CBrowseSession::DeleteFolderTree(RemoteConnection& socket, const DeleteTreeRequest& request, const std::string& path,
                                      int depth, uint64_t generation) {
  auto stopped = [&] {
    return quit_.IsSet() || connection_.Generation() != generation || socket.RerunRequested() ||
           !socket.IsConnected();
  };
  // The depth bound stops runaway recursion; the whole walk then fails.
  if (depth > kMaxDeleteDepth) {
    TheLogQueue().Post("Folder tree too deep to delete: " + path + "\r\n");
    return false;
  }
  // The folder's entries: as the document knew them, or listed now.
  std::vector<DeleteTreeRequest::Entry> entries;
  // Entries the document already knew are used without listing the folder again.
  if (auto known = request.known.find(path); known != request.known.end()) {
    entries = known->second;
  } else {
    auto scratch = std::make_shared<CFTPDir>(nullptr, path);
    SetStatusText("Listing Folder");
    FolderListing listing = ListFolder(socket, scratch);
    SetStatusText("");
    for (const auto& entry : listing.entries)
      entries.push_back({entry->FullPath(), entry->IsFolder() && !entry->IsLink()});
  }
  for (const auto& entry : entries) {
    if (stopped()) return false;
    // Only names of this folder: a listed name that would lead elsewhere
    // is left alone.
    const std::string_view name = std::string_view(entry.fullPath).substr(std::min(path.size(), entry.fullPath.size()));
    if (entry.fullPath.compare(0, path.size(), path) != 0 || !IsSafeLocalName(name)) continue;
    if (entry.isFolder) {
      // The child is given a closing slash. A failure deep in the tree stops the whole walk.
      if (!DeleteFolderTree(socket, request, entry.fullPath + "/", depth + 1, generation)) return false;
    } else {
      SetStatusText("Deleting File");
      (void)socket.DeleteFile(entry.fullPath);
      SetStatusText("");
    }
  }
  if (stopped()) return false;
  std::string folder = path;
  // Only the closing slash is dropped, and never from the root: "/a/b/" becomes "/a/b", while "/"
  // stays "/".
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  SetStatusText("Deleting File");
  (void)socket.DeleteFolder(folder);
  SetStatusText("");
  return true;
}

Result CBrowseSession::ListRootAfterLogon(RemoteConnection& socket, const std::shared_ptr<CFTPDir>& root,
                                          ListingOwed* owed) {
  auto listHere = [&] {
    SetStatusText("Listing Folder");
    std::string here;
    (void)socket.CurrentFolder(here);
    FolderListing listing = ListFolder(socket, root, here);
    SetStatusText("");
    return listing;
  };
  // No start folder is the server's own (an address's path is relative to
  // it), and the address's last name is looked for there too.
  const bool atStart = profile_.initialPath.empty() || socket.ChangeFolder(profile_.initialPath);
  FolderListing listing = listHere();
  // A listing that will be rerun, or an address without a last name, goes straight to the frame.
  if (listing.outcome == FolderListing::Outcome::Rerun || !atStart || profile_.fileToFetch.empty())
    return HandOver(std::move(listing), owed);
  // An address's last name: a file is fetched from the start folder, a
  // folder (an address without its closing "/") is opened.
  const std::string wanted = std::exchange(profile_.fileToFetch, {});
  for (const auto& entry : listing.entries) {
    if (entry->Name() != wanted) continue;
    if (entry->IsFolder()) {
      if (socket.ChangeFolder(entry->FullPath())) listing = listHere();
    } else if (std::optional<std::string> local = LocalPathFor(DownloadFolder(), entry->Name())) {
      // The profile's download folder, else the desktop's; the name joins
      // it only as one safe component. The user is told where it went.
      const uint64_t threshold =
          static_cast<uint64_t>(std::max(0, GetProfileInt(kSettingsSection, "BGTransThreshold", 50)));
      // The threshold is in KiB, and a negative setting counts as 0: with 50, files over 51200
      // bytes download in the background.
      const bool background = entry->Size() > threshold * 1024;
      if (background) Notice("Downloading " + wanted + " to " + *local + " in the background");
      QueueDownload(*entry, *local, background, false, [this, said = "Downloaded " + wanted + " to " + *local](TransferState state) {
        // Complete only after it ran, on this thread.
        if (state == TransferState::Complete) Notice(said);
      });
    } else {
      TheLogQueue().Post("Not downloaded: no safe local path for " + entry->Name() + "\r\n");
    }
    // Only the first entry with the wanted name is acted on.
    break;
  }
  return HandOver(std::move(listing), owed);
}

Result CBrowseSession::Transfer(RemoteConnection& socket, TransferRequest& request) {
  CTransferItem* item = request.item.get();
  // Once the user has chosen to cancel all, every remaining transfer is skipped as a success.
  if (!item || cancelAll) return Result::Success();
  // askNext is set when a transfer was cancelled, so the next transfer asks first whether to drop
  // all pending ones.
  if (askNext) {
    askNext = 0;
    if (AskUser(TheFrameBus(), "Cancel all pending transfers?", MessageIcon::Question, MessageButtons::YesNo, &quit_) ==
        IDYES) {
      cancelAll = 1;
      return Result::Success();
    }
  }
  // The window's Cancel and the toolbar's (the connection's cancel event)
  // both reach the data loops.
  progressCancel_.Reset();
  // Quiet transfers run without a progress display.
  if (request.quiet) return RunTransfer(socket, *item, &quit_, &progressCancel_, nullptr);
  if (!progress_) {
    // The view and the progress display are made once for a run of consecutive transfers; Run
    // closes them when the run ends.
    view_ = makeView_ ? makeView_(progressCancel_) : nullptr;
    progress_ = std::make_unique<TransferProgress>(progressCancel_, TheFrameBus(), view_.get());
  }
  progress_->Start(*item);
  Result result = RunTransfer(socket, *item, &quit_, &progressCancel_, progress_.get());
  if (item->State() == TransferState::Cancelled) askNext = 1;
  return result;
}

}  // namespace tarn
