// One remote folder: its path, its entries as last listed, whether that
// listing is current, and its place in the folder tree. The user-interface
// thread owns it: it asks for a listing with RequestRefresh, the browse
// session thread lists the folder into a listing of its own (ListFolder) and
// hands that over in WM_DIRLISTED, and the user-interface thread swaps it in
// with AdoptListing. `refreshing` only says that a listing is on its way.
// The path is also read by the session thread, under its lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RemoteConnection.h"
#include "folders/FolderInterfaces.h"
#include "folders/FolderListing.h"
#include "model/Listing.h"
#include "model/ServerKind.h"

namespace tarn {

class ArchiveReader;
class ArchiveWriter;

// The names tried as a folder's description file, in order (start-up reads
// them from the settings; empty until then).
std::vector<std::string> TheDescriptionFileNames();
void SetTheDescriptionFileNames(std::vector<std::string> names);

class CFTPDir {
 public:
  static constexpr std::string_view kClassName = "CFTPDir";
  static constexpr uint16_t kSchema = 0;
  // A listing file larger than this is treated as a failed listing.
  static constexpr int64_t kMaxListingBytes = static_cast<int64_t>(RemoteConnection::kMaxListingBytes);
  // The entries one folder keeps; a listing with more is cut there, with a
  // log line. Each costs some 300 to 400 bytes with its row (bench/
  // listing_cap_bench.cpp), so a full folder stays below half a gigabyte.
  static constexpr size_t kMaxListingEntries = 1'000'000;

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
  // Takes a listing the session thread made of this folder (user-interface
  // thread): the entries, the fresh or stale mark, a gone folder's empty
  // path or the root's final path; clears `refreshing` unless the listing
  // is to be run again. The views are told by the caller.
  void AdoptListing(FolderListing listing);
  // Marks the folder stale and refreshing and posts a listing, unless one is
  // already requested (user-interface thread). Returns 1.
  int RequestRefresh(bool removeSubfolders);
  // After a rename on the server (user-interface thread): the entry listed
  // at oldFullPath takes the new path and name. False when no entry moved.
  bool RenameEntry(const std::string& oldFullPath, const std::string& newFullPath, const std::string& newName);
  // The first entry with exactly this name if it is a file; else null.
  CFTPItem* FindFileEntry(std::string_view name) const;
  // Whether an entry may go into a cache file: its name is one safe
  // component and its path holds no NUL. The reader refuses anything else.
  static bool IsCacheable(const CFTPItem& entry);
  // The cache record: the entries as a count and object records, the folder
  // name, the path and the stale mark. Reading fails on anything the writer
  // would not have written.
  void Serialize(ArchiveWriter& out) const;
  bool Serialize(ArchiveReader& in);

  // Fields, in the order of the design; all but the path belong to the
  // user-interface thread.
  bool hideDots = false;
  bool refreshing = false;
  bool treeFilled = false;
  bool walking = false;
  IFolderTree* treeCtrl = nullptr;
  IFolderSession* session = nullptr;
  void* treeItem = nullptr;
  int32_t stale = 1;
  CFTPItem* descFileItem = nullptr;
  EntryList entries;
  // Raised whenever the entries are replaced or emptied, so a view that
  // keeps pointers to them can tell they are gone.
  uint64_t entriesGeneration = 0;

 private:
  // After a listing with a description file: the session fetches it (when
  // it is below "AutoLoadMax" KB) and hands the parsed descriptions back
  // with WM_DESCLOADED, tagged with these entries' generation. Nothing runs
  // beside the session, so a refresh has nothing to stop: results for older
  // entries are dropped when they arrive.
  bool StartDescriptionLoader();
  void ClearEntries();
  void SetPathLocked(std::string_view text);

  // path and folderName are written on the user-interface thread and read
  // by the session thread too.
  mutable std::mutex pathMutex_;
  std::string folderName_;
  std::string path_;
};

}  // namespace tarn
