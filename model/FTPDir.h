// One remote folder: its path, its entries as last listed, whether that
// listing is current, and its place in the folder tree. It fills itself on
// the browse session thread (Fill) and tells the main window through
// WM_DIRLISTED; the user-interface thread asks for a new listing with
// RequestRefresh. While `refreshing` is set the user-interface thread leaves
// the entries alone; Fill hands them back by clearing it and sending the
// message.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/FolderInterfaces.h"
#include "model/Listing.h"
#include "model/ServerKind.h"
#include "platform/Event.h"

namespace tarn {

class ArchiveReader;
class ArchiveWriter;
class CFTPSocket;

// The names tried as a folder's description file, in order (start-up reads
// them from the settings; empty until then).
std::vector<std::string> TheDescriptionFileNames();
void SetTheDescriptionFileNames(std::vector<std::string> names);

class CFTPDir {
 public:
  static constexpr std::string_view kClassName = "CFTPDir";
  static constexpr uint16_t kSchema = 0;
  // The listing file, in the temporary folder.
  static constexpr std::string_view kListingFileName = "dirlist.txt";
  // A listing file larger than this is treated as a failed listing.
  static constexpr int64_t kMaxListingBytes = int64_t{512} << 20;
  // The pump bound of one turn of a wait for a listing.
  static constexpr int kPumpSliceMs = 250;

  // As a cache file is read into: no path, stale, no session.
  CFTPDir();
  // A folder of the session's site. The path is normalised: a volume prefix
  // (up to its first ":") is kept, a "/" is appended when the rest ends in
  // neither "/" nor "\\", and the folder name is the last component ("/" for
  // the root).
  CFTPDir(IFolderSession* session, std::string_view path);
  // Stops the description loader (waiting for it) and destroys the entries.
  ~CFTPDir();
  CFTPDir(const CFTPDir&) = delete;
  CFTPDir& operator=(const CFTPDir&) = delete;

  // A copy of the path ("" for a folder that could not be entered).
  std::string GetPath() const;
  // A copy of the last path component, "/" for the root.
  std::string FolderName() const;
  // The final path of the root folder: a "/" appended when the text ends in
  // neither "/" nor "\\", the folder name derived without prefix handling.
  void SetPath(std::string_view path);

  // Adds the entry of one listing line (see Listing.h); true when kept.
  bool AddListingLine(std::string_view line, ServerKind& kind);
  // Lists the folder over the connection into the entries (session thread).
  // False only when it left the folder refreshing for the session's re-run
  // after a "421"; otherwise `refreshing` is cleared and the views told.
  bool Fill(CFTPSocket& connection);
  // Marks the folder stale and refreshing and posts a listing, unless one is
  // already requested (user-interface thread). Returns 1.
  int RequestRefresh(bool removeSubfolders);
  // For the session: a listing request that was dropped unexecuted (no
  // connection could be made). Clears `refreshing`, so waits end and the
  // next refresh request posts again; the folder stays stale.
  void ListingDropped();
  // After a rename on the server (user-interface thread): the entry listed
  // at oldFullPath takes the new path and name, and the views are told.
  void RenameEntry(const std::string& oldFullPath, const std::string& newFullPath, const std::string& newName);
  // The first entry with exactly this name if it is a file; else null.
  CFTPItem* FindFileEntry(std::string_view name) const;
  // Deletes the folder's contents through the document (user-interface
  // thread): lists the folder first when stale, adds folder objects for its
  // subfolders, then asks the document to delete each entry. Returns 1, or 0
  // when the wait for the listing gave up (nothing was deleted).
  int WalkForDelete(IFolderOwner& owner);

  // The cache record: the entries as a count and object records, the folder
  // name, the path and the stale mark. Reading fails on anything the writer
  // would not have written.
  void Serialize(ArchiveWriter& out) const;
  bool Serialize(ArchiveReader& in);

  // Stops the description loader if one runs and waits for it.
  void StopDescriptionLoader();

  // Fields, in the order of the design.
  bool hideDots = false;
  std::atomic<bool> refreshing{false};
  // The description loader; none runs yet (see StartDescriptionLoader).
  std::thread descThread;
  Event descStopEvent{Event::Mode::AutoReset};
  std::atomic<bool> treeFilled{false};
  std::atomic<bool> walking{false};
  IFolderTree* treeCtrl = nullptr;
  IFolderSession* session = nullptr;
  void* treeItem = nullptr;
  std::atomic<int32_t> stale{1};
  CFTPItem* descFileItem = nullptr;
  EntryList entries;

 private:
  // Step 8 of a listing: where the description loader of this folder is
  // started once it exists. Starts nothing yet; false.
  bool StartDescriptionLoader();
  // Sends WM_DIRLISTED to the main window, giving up when the session quits.
  void SendDirListed();
  void ClearEntries();
  void SetPathLocked(std::string_view text);

  // path and folderName are written on the session thread (a gone folder,
  // the root's final path) and read on the user-interface thread.
  mutable std::mutex pathMutex_;
  std::string folderName_;
  std::string path_;
};

}  // namespace tarn
