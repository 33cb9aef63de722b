// The document: the open site's browse session, its folders with the
// current and previous folder, and the commands that hand folder operations
// to the session. Everything here runs on the user-interface thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/Profile.h"
#include "folders/FolderRegistry.h"
#include "model/RemoteEntry.h"
#include "platform/Event.h"
#include "session/BrowseSession.h"

namespace tarn {

struct FrameMessage;
struct PlannedDownload;
class DownloadQuestions;

// A view of the document (the contents list, the folder tree, the log pane).
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  virtual void OnUpdate(int hint, CFTPDir* folder) = 0;
};

class CTarnwickDoc {
 public:
  CTarnwickDoc();
  ~CTarnwickDoc();
  CTarnwickDoc(const CTarnwickDoc&) = delete;
  CTarnwickDoc& operator=(const CTarnwickDoc&) = delete;

  // The views in their order: contents list, folder tree, log pane (any may be null).
  void SetViews(DocumentView* contents, DocumentView* tree, DocumentView* log);
  // The progress display of foreground transfers (the UI's dialog).
  void SetProgressViewFactory(ProgressViewFactory factory) { makeView_ = std::move(factory); }

  int OpenSession(const CProfile& profile);
  // The Disconnect command; false when the user kept a running transfer.
  bool Disconnect();
  // The close check of the frame: ends the session; false when refused.
  bool CanClose();
  // Ends the session without asking (the program's shutdown): the cache is
  // written or deleted as at a close.
  void EndSession() { DeleteContents(); }
  bool HasSession() const { return session_ != nullptr; }
  // Which session is open: a number no other session of this run had, or
  // 0 without one. What was taken from one session (a drag's entries) is
  // not used on another.
  uint64_t SessionNumber() const { return session_ ? sessionsOpened_ : 0; }
  int IsConnecting() const { return session_ ? session_->Connecting() : 0; }
  bool IsConnectionBusy() const { return session_ && session_->IsConnectionBusy(); }
  void Cancel();
  // Why the session's last failed request failed (Done without a session
  // or a failure): for the status bar.
  Result LastFailure() const { return session_ ? session_->LastFailure() : Result::Success(); }
  void Remember();
  void Quote(const std::string& line);
  // The commands that act on entries of a folder take them as values
  // (RemoteEntry), which a listing arriving meanwhile cannot free.
  int RenameItem(const RemoteEntry& item, const std::string& newName);
  int NewFolder(const std::string& name);
  int GoTo(const std::string& typed);
  // What the Go To dialog offers: the folders' paths in list order, each
  // only when no path offered before begins with it (letter case ignored).
  std::vector<std::string> GoToChoices() const;
  // Lists the folder again (the current one when null), dropping its
  // subfolders' nodes and objects when asked, and tells the views.
  void Refresh(CFTPDir* folder = nullptr, bool removeSubfolders = true);
  const std::string& Title() const { return title_; }
  const std::string& SiteName() const { return siteName_; }
  CBrowseSession* Session() const { return session_.get(); }
  CFolderRegistry& Folders() { return folders_; }
  CFTPDir* CurrentFolder() const { return folders_.Current(); }

  // The main frame hands on the session threads' messages. A listing that
  // WM_DIRLISTED carries is swapped into its folder first.
  void OnDirListed(const FrameMessage& message);
  // WM_DESCLOADED: the descriptions it carries go to the first entry of
  // each name, when the folder still has the entries they were read for.
  void OnDescLoaded(const FrameMessage& message);

  CFTPDir* FindFolder(const std::string& path);
  // Downloads one entry to a full local path: a file by its size (quietly
  // through the session, with the progress window, or to the background
  // list), a folder with everything in it, listing folders first where
  // needed. Names from the server never leave the local folder; folder
  // links that lead back into the download are left out. Non-zero when the
  // download was started or queued.
  int DownloadItem(const RemoteEntry& item, const std::string& localPath);
  // Download and Download To after their questions: each entry downloads;
  // a file to replace stays until its replacement is complete. Returns how
  // many started.
  int DownloadPlanned(const std::vector<PlannedDownload>& plan);
  // Open and Quick View of a file: fetched into a new folder of its own in
  // the temporary folder (so two files of one name never meet) and, only
  // when it arrived whole, handed to the viewer on the UI thread. A
  // download that fails or is cancelled leaves no file and tells the user.
  // The viewer runs on the UI thread and may ask questions of its own.
  enum class ViewKind { Open, QuickView };
  using FileViewer = std::function<void(ViewKind kind, const std::string& localPath)>;
  void SetFileViewer(FileViewer viewer) { viewer_ = std::move(viewer); }
  int OpenItem(const RemoteEntry& item, ViewKind kind);

  // The Upload command: each local file (or folder) into the current
  // folder, then a refresh marker for it in the background list. Returns
  // how many paths were handed on.
  int UploadFiles(const std::vector<std::string>& localPaths);
  // Uploads a local file, or a folder with everything in it, into `target`
  // (the current folder when null): to the background list above
  // "BGTransThreshold" KB, else through the session with the progress
  // window. A new remote folder is made through the session; a worker
  // storing into it first makes it if it is not there yet. Local links
  // back into a folder being uploaded are left out. Non-zero when queued.
  int UploadItem(const std::string& localPath, CFTPDir* target = nullptr);
  // Folders nested deeper than this below a downloaded folder are left out.
  static constexpr int kMaxDownloadDepth = 32;
  // One folder download takes at most this many files, or this many bytes;
  // past that it stops and says so.
  static constexpr uint64_t kMaxFolderDownloadFiles = 100000;
  static constexpr uint64_t kMaxFolderDownloadBytes = uint64_t{1} << 40;
  // Asks about local files a folder download finds in its way, as Download
  // asks about the selected entries; without it they are resumed.
  void SetDownloadQuestions(DownloadQuestions* questions) { questions_ = questions; }

  // Deletes one entry of the current folder on the server: a file or link
  // at once, a folder with everything in it. A folder's objects leave the
  // document when the delete is posted.
  int DeleteItem(const RemoteEntry& item);

 private:
  bool ConfirmStopTransfer();
  void DeleteContents();
  void UpdateViews(int hint, CFTPDir* folder, ViewSkip skip);
  std::unique_ptr<CBrowseSession> MakeSession(const CProfile& profile);
  // One folder download command, from the folder chosen to its last
  // listing: what it has taken and decided so far.
  struct FolderDownloadRun {
    std::string root;             // the local folder made for it: nothing leads out of it
    // Remote folders entered, links resolved, each with whether it was
    // entered by its own path (not through a link).
    std::map<std::string, bool> taken;
    // Folders reached through a folder link ("/pub/tree/sneaky/") and the
    // folder each really is ("/pub/tree2/").
    std::map<std::string, std::string> linked;
    uint64_t files = 0;
    uint64_t bytes = 0;
    bool replaceAll = false;  // Yes to All in a replace question
    bool stopped = false;     // cancelled, or its budget spent
  };
  int DownloadEntry(const RemoteEntry& item, const std::string& localPath, int depth,
                    const std::shared_ptr<FolderDownloadRun>& run, bool replace = false);
  int DownloadFolder(const RemoteEntry& item, const std::string& localPath, int depth,
                     std::shared_ptr<FolderDownloadRun> run);
  // Downloads copies of a listed folder's entries: a question on the way
  // (the binary-mode one) may let a listing replace the folder's own.
  void DownloadContents(const std::string& folderPath, const std::vector<RemoteEntry>& entries,
                        const std::string& local, int depth, const std::shared_ptr<FolderDownloadRun>& run);
  // A file of a folder download: counted against the budget, and asked
  // about when a local file is in its way. False when it is left out;
  // `replace` is set when the local file is to be replaced.
  bool TakeIntoFolderDownload(const RemoteEntry& entry, const std::string& local, FolderDownloadRun& run,
                              bool& replace);
  void ContinueFolderDownloads(CFTPDir& folder);
  int UploadEntry(const std::string& localPath, CFTPDir* target, std::vector<std::pair<dev_t, ino_t>>& folders);
  int UploadFolder(const std::string& name, const std::string& localPath, CFTPDir& target,
                   std::vector<std::pair<dev_t, ino_t>>& folders, const struct stat& info);

  // Folder downloads waiting for their folder's listing.
  struct PendingFolderDownload {
    std::string remote;  // "/pub/a/"
    std::string local;   // ends in "/"
    int depth;
    std::shared_ptr<FolderDownloadRun> run;
  };
  std::vector<PendingFolderDownload> pendingFolderDownloads_;
  FileViewer viewer_;
  DownloadQuestions* questions_ = nullptr;

  Event stopEvent_{Event::Mode::ManualReset};
  std::unique_ptr<CBrowseSession> session_;
  uint64_t sessionsOpened_ = 0;
  CFolderRegistry folders_;
  DocumentView* views_[3] = {nullptr, nullptr, nullptr};
  ProgressViewFactory makeView_;
  std::string siteName_;
  std::string title_;
};

}  // namespace tarn
