// The browse session of an open site: a thread of its own that executes
// every folder operation on the site's control connection strictly one after
// the other. The user-interface thread only appends requests and returns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "settings/Profile.h"
#include "engine/ConnectSequence.h"
#include "engine/SessionConnection.h"
#include "engine/TransferJob.h"
#include "folders/FolderInterfaces.h"
#include "session/SessionRequest.h"
#include "engine/RunOnConnection.h"
#include "transfer/TransferProgress.h"

namespace tarn {

class RemoteEntry;
struct FolderListing;
class CTransferList;
class TransferProgress;

// Where background transfers go (the program-wide transfer list); null
// means none exists, and such transfers then run in the foreground.
CTransferList* TheBackgroundTransfers();
void SetTheBackgroundTransfers(CTransferList* list);

class CBrowseSession : public IFolderSession, private SessionFeedback {
 public:
  // How deep a folder delete walks before it gives up.
  static constexpr int kMaxDeleteDepth = 100;
  // The idle thread wakes this often, and sends a keep-alive NOOP after
  // this much idleness.
  static constexpr int kIdleWakeMs = 500;
  static constexpr int kKeepAliveMs = 10000;
  // A server that keeps answering 421 gets this many reconnects for one request.
  static constexpr int kMaxReruns = tarn::kMaxReruns;

  explicit CBrowseSession(const CProfile& profile, ProgressViewFactory makeView = {});
  // Sets the quit event and waits up to 2000 ms for the thread.
  ~CBrowseSession() override;
  CBrowseSession(const CBrowseSession&) = delete;
  CBrowseSession& operator=(const CBrowseSession&) = delete;

  // Posting (user-interface thread): appends the request and returns.
  void Post(RequestBody body, Event* completion = nullptr);
  int PostList(CFTPDir* folder) override;
  int PostDescriptions(CFTPDir* folder, const std::string& remotePath, uint64_t maxBytes,
                       uint64_t generation) override;
  // `quiet`: a foreground download without the progress window (small files).
  // `done` (foreground only) is told the item's last state when the
  // request goes, run or dropped, on whichever thread lets it go.
  // `bound`: how far the download may pass the item's listed size.
  // `replace`: a local file that is there is replaced (once the download is
  // complete), never resumed.
  int QueueDownload(const RemoteEntry& item, const std::string& localPath, bool background, bool quiet = false,
                    std::function<void(TransferState)> done = {}, SizeBound bound = SizeBound::AllowGrowth,
                    bool replace = false);
  // `remoteName`: the name on the server (empty: the local file's name).
  int QueueUpload(const std::string& localPath, const std::string& remoteFolder, bool background,
                  const std::string& remoteName = {});
  // Cancels the request that runs now (a foreground transfer's data loop
  // and a folder delete's walk included) and clears the queue; the
  // connection it ran on is then closed and the next request connects
  // again. Requests posted afterwards are not touched.
  void CancelAll();
  // Why the session's last failed request failed (Done when none failed
  // yet): the server's refusal with its code and text, a cancel, a
  // time-out, a lost connection, a local file. Any thread.
  Result LastFailure() const;
  // The Cancel button of the foreground transfer's progress display.
  void CancelForegroundTransfer() { progressCancel_.Set(); }

  void Remember(const std::string& path);
  void SetStatus(const std::string& text) { SetStatusText(text); }
  std::string ProfileName() const { return profile_.name; }
  // The profile's download folder, else the desktop's.
  std::string DownloadFolder() const;
  // The profile's own download folder, empty when it names none.
  const std::string& ProfileDownloadPath() const { return profile_.downloadPath; }
  std::string BuildRemotePath(const std::string& path, const std::string& current);
  int IsConnectionBusy();
  Event* QuitEvent() override { return &quit_; }
  // Set while no transfer runs on the session (`busy` is 0): a question
  // about the running transfer goes away when it is set.
  std::shared_ptr<Event> TransferIdleEvent() const { return transferIdle_; }

  // Folders post themselves by raw pointer; the session finds their owning
  // pointer through this look-up (the document's).
  void SetFolderLookup(std::function<std::shared_ptr<CFTPDir>(CFTPDir*)> lookup) { lookup_ = std::move(lookup); }

  std::atomic<int> busy{0};
  std::atomic<int> cancelAll{0};
  std::atomic<int> askNext{0};
  int Connecting() const { return connection_.connecting; }

 private:
  void Run();
  // The keep-alive NOOP of an idle, connected session. It never connects,
  // and a Cancel or a request posted while it waits ends it at once: the
  // connection then closes, as after any cancel, and the next request
  // connects anew.
  void KeepAlive();
  // Background transfers go to the program-wide list when one exists.
  bool SentToBackground(std::unique_ptr<CTransferItem>& transfer, bool background);
  void Execute(SessionRequest& request);
  // One run of a request on a logged-on connection; what it did.
  Result ExecuteOn(RemoteConnection& socket, RequestBody& body);
  // The connect sequence with this session's status texts and sounds.
  void ConnectSlot(SessionConnection& slot);
  // Keeps the failure, writes its line to the log and shows it in the
  // status bar until the next request starts.
  void NoteFailure(const std::string& subject, const Result& result);
  // A line for the log and the status bar that stays until the next request.
  void Notice(const std::string& text);
  // The kinds of request, on a logged-on connection.
  Result Connect(RemoteConnection& socket, ConnectRequest& request);
  Result List(RemoteConnection& socket, ListRequest& request);
  Result Rename(RemoteConnection& socket, RenameRequest& request);
  Result MakeFolder(RemoteConnection& socket, MakeFolderRequest& request);
  Result Transfer(RemoteConnection& socket, TransferRequest& request);
  Result DeleteTree(RemoteConnection& socket, DeleteTreeRequest& request);
  void LoadDescriptions(RemoteConnection& socket, DescriptionRequest& request);
  // One folder of a delete walk, `depth` folders below the one asked for;
  // false when the walk must stop (a cancel, the quit, a "421").
  bool DeleteFolderTree(RemoteConnection& socket, const DeleteTreeRequest& request, const std::string& path, int depth,
                        uint64_t generation);
  // Lists the start folder after the log-on; the root stays owed (left
  // refreshing) when the listing must run again after a "421".
  Result ListRootAfterLogon(RemoteConnection& socket, const std::shared_ptr<CFTPDir>& root, ListingOwed* owed);
  // Hands a listing over and marks it delivered; its failure as a result.
  Result HandOver(FolderListing listing, ListingOwed* owed);
  void SetStatusText(const std::string& text) override;
  void Beep(Sound sound) override;
  // Asks the user through the frame bus; a certificate trusted is kept
  // with the profile (and stored when the profile is a stored site).
  bool TrustCertificate(const CertificateInfo& certificate, bool changed) override;
  HostKeyTrust TrustHostKey(const HostKeyQuestion& question) override;
  bool AnswerLogon(LogonQuestion& question) override;
  // The profile for a transfer item, taken under the lock that guards the
  // trusted certificate.
  CProfile ProfileCopy() const;

  CProfile profile_;
  mutable std::mutex profileMutex_;
  ProgressViewFactory makeView_;
  Event quit_{Event::Mode::ManualReset};
  Event threadDone_{Event::Mode::ManualReset};
  CRequestQueue queue_;
  // What the status bar shows while the session waits, until the next
  // request starts: the last request's failure, or a notice (session thread).
  std::string idleStatus_;
  SessionConnection connection_;
  std::unique_ptr<ProgressView> view_;
  std::unique_ptr<TransferProgress> progress_;
  Event progressCancel_{Event::Mode::ManualReset};
  std::shared_ptr<Event> transferIdle_ = std::make_shared<Event>(Event::Mode::ManualReset, true);
  std::function<std::shared_ptr<CFTPDir>(CFTPDir*)> lookup_;
  mutable std::mutex failureMutex_;
  Result lastFailure_;
  std::thread thread_;
};

}  // namespace tarn
