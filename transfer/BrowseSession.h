// The browse session of an open site: a thread of its own that executes
// every folder operation on the site's control connection strictly one after
// the other. The user-interface thread only appends requests and returns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/Profile.h"
#include "engine/ConnectSequence.h"
#include "engine/SessionConnection.h"
#include "model/FolderInterfaces.h"
#include "transfer/SessionRequest.h"

namespace tarn {

class CFTPItem;
class ProgressView;
class TransferProgress;

// Where background transfers go (the program-wide transfer list); null
// means none exists, and such transfers then run in the foreground.
class IBackgroundTransfers {
 public:
  virtual ~IBackgroundTransfers() = default;
  virtual void Add(std::unique_ptr<CTransferItem> item) = 0;
};
IBackgroundTransfers* TheBackgroundTransfers();
void SetTheBackgroundTransfers(IBackgroundTransfers* list);

class CBrowseSession : public IFolderSession, private SessionFeedback {
 public:
  // The idle thread wakes this often, and sends a keep-alive NOOP after
  // this much idleness.
  static constexpr int kIdleWakeMs = 500;
  static constexpr int kKeepAliveMs = 10000;
  // A server that keeps answering 421 gets this many reconnects for one request.
  static constexpr int kMaxReruns = 3;

  using ProgressViewFactory = std::function<std::unique_ptr<ProgressView>()>;

  explicit CBrowseSession(const CProfile& profile, ProgressViewFactory makeView = {});
  // Sets the quit event and waits up to 2000 ms for the thread.
  ~CBrowseSession() override;
  CBrowseSession(const CBrowseSession&) = delete;
  CBrowseSession& operator=(const CBrowseSession&) = delete;

  // Posting operations (user-interface thread).
  void PostConnect(const std::shared_ptr<CFTPDir>& root);
  int PostList(CFTPDir* folder) override;
  int PostList(const std::shared_ptr<CFTPDir>& folder);
  int PostChangeFolder(const std::string& path);
  int QueueDownload(const CFTPItem& item, const std::string& localPath, bool background);
  int QueueUpload(const std::string& localPath, const std::string& remoteFolder, bool background);
  int PostRetrieveToFile(const std::string& remotePath, LocalFile* file, Event* completion);
  int PostRename(const std::shared_ptr<CFTPDir>& folder, const CFTPItem& item, const std::string& newName);
  int PostMakeFolder(const std::shared_ptr<CFTPDir>& folder, const std::string& path);
  int PostDeleteFile(const std::string& path);
  int PostDeleteFolder(const std::string& path);
  int PostQuote(const std::string& line);
  // Clears the queue, asks for an abort and cancels what the connection does.
  void CancelAll();
  // The Cancel button of the foreground transfer's progress display.
  void CancelForegroundTransfer() { progressCancel_.Set(); }

  void Remember(const std::string& path);
  void SetStatus(const std::string& text) { SetStatusText(text); }
  std::string ProfileName() const { return profile_.name; }
  std::string BuildRemotePath(const std::string& path, const std::string& current);
  int IsConnectionBusy();
  Event* QuitEvent() override { return &quit_; }

  // Folders are posted by raw pointer from folder objects; the session
  // finds their owning pointer through this look-up (the document's).
  void SetFolderLookup(std::function<std::shared_ptr<CFTPDir>(CFTPDir*)> lookup) { lookup_ = std::move(lookup); }

  std::atomic<int> busy{0};
  std::atomic<int> cancelAll{0};
  std::atomic<int> askNext{0};
  int Connecting() const { return connection_.connecting; }

 private:
  void Run();
  void Execute(SessionRequest& request);
  bool ExecuteOnce(SessionRequest& request);
  // False when the root was left refreshing for a re-run after a "421".
  bool ListRootAfterLogon(CFTPSocket& socket, const std::shared_ptr<CFTPDir>& root);
  void ForegroundTransfer(SessionRequest& request);
  void SetStatusText(const std::string& text) override;
  void Beep(Sound sound) override;

  CProfile profile_;
  ProgressViewFactory makeView_;
  Event quit_{Event::Mode::ManualReset};
  Event threadDone_{Event::Mode::ManualReset};
  CRequestQueue queue_;
  SessionConnection connection_;
  std::unique_ptr<ProgressView> view_;
  std::unique_ptr<TransferProgress> progress_;
  Event progressCancel_{Event::Mode::ManualReset};
  std::function<std::shared_ptr<CFTPDir>(CFTPDir*)> lookup_;
  std::thread thread_;
};

}  // namespace tarn
