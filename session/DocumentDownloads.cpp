// The document's downloads: one entry to a local path by the size routes,
// and folders with everything in them, listing them first where needed.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "engine/LogQueue.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "model/LocalNames.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"
#include "session/Document.h"
#include "session/DownloadPlan.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferMode.h"

namespace tarn {
namespace {

void LogLine(const std::string& text) { TheLogQueue().Post(text + "\r\n"); }

// Makes every missing folder of `folder` ("/a/b/"); false when one cannot be
// made or is not a folder.
bool MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Bytes free for this user on the file system of `folder`; the largest
// number when it cannot be told (the writing will tell then).
uint64_t FreeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return UINT64_MAX;
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

// The remote path a folder link leads to, in "/a/b/" form, or "" when it
// cannot be told. `folder` is the link's own folder ("/pub/").
std::string LinkTargetFolder(const std::string& folder, const std::string& target) {
  if (target.empty()) return {};
  const std::string joined = target[0] == '/' ? target : folder + target;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    const std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string path = "/";
  for (const std::string& part : parts) path += part + "/";
  return path;
}

// The folder `path` ("/a/b/") really is: the longest of its leading
// folders that was reached through a folder link stands for what that link
// resolved to.
std::string RealFolder(const std::map<std::string, std::string>& linked, const std::string& path) {
  for (size_t end = path.size(); end > 0; end = path.rfind('/', end - 2) + 1) {
    const auto found = linked.find(path.substr(0, end));
    if (found != linked.end()) return found->second + path.substr(end);
    if (end < 2) break;
  }
  return path;
}

// True when no folder of `path` below `root` is a symbolic link, so a file
// written there stays inside the folder the user chose.
bool NoLinkBelow(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0) return false;
  for (size_t slash = path.find('/', root.size()); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    struct stat st {};
    if (lstat(path.substr(0, slash).c_str(), &st) != 0) return true;  // not there yet: made as a folder
    if (S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

// Copies of a folder's entries, taken before any of them is downloaded.
std::vector<RemoteEntry> EntriesOf(const CFTPDir& folder) {
  std::vector<RemoteEntry> entries;
  entries.reserve(folder.entries.size());
  for (const auto& entry : folder.entries) entries.emplace_back(*entry);
  return entries;
}

}  // namespace

int CTarnwickDoc::DownloadItem(const RemoteEntry& item, const std::string& localPath) {
  return DownloadEntry(item, localPath, 0, nullptr);
}

int CTarnwickDoc::DownloadPlanned(const std::vector<PlannedDownload>& plan) {
  int started = 0;
  for (const PlannedDownload& download : plan)
    started += DownloadEntry(download.entry, download.localPath, 0, nullptr, download.replace) != 0;
  return started;
}

int CTarnwickDoc::DownloadEntry(const RemoteEntry& item, const std::string& localPath, int depth,
                                const std::shared_ptr<FolderDownloadRun>& run, bool replace) {
  if (!session_) return 0;
  if (GetTransferMode() == kTransferAscii && CFTPItem::IsBinaryName(item.Name())) {
    const std::string text = item.Name() +
                             "\r\n\r\nThis file appears to be a binary file and ASCII transfer mode is selected."
                             "\r\n\r\nWould you like to switch to BINARY transfer mode?";
    if (AskUser(TheFrameBus(), text, MessageIcon::Question, MessageButtons::YesNo, nullptr) == IDYES)
      SwitchToBinaryMode();
  }
  if (item.IsFolder()) return DownloadFolder(item, localPath, depth, run);

  const std::string folder = FolderOf(localPath);
  if (!MakeFolders(folder)) {
    LogLine("Unable to create the folder " + folder);
    return 0;
  }
  if (item.Size() > FreeBytes(folder)) {
    AskUser(TheFrameBus(),
            "There is insufficient space available to download this file to the specified path:\r\n\r\n" +
                localPath,
            MessageIcon::Stop, MessageButtons::Ok, nullptr);
    return 0;
  }
  const uint64_t background =
      static_cast<uint64_t>(std::max(0, GetProfileInt(kSettingsSection, "BGTransThreshold", 50))) * 1024;
  const uint64_t withWindow =
      static_cast<uint64_t>(std::max(0, GetProfileInt(kSettingsSection, "TransDlgThreshold", 5))) * 1024;
  if (item.Size() > background) {
    const int queued = session_->QueueDownload(item, localPath, true, false, {}, SizeBound::AllowGrowth, replace);
    if (FrameBus* bus = TheFrameBus()) bus->Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
    return queued;
  }
  return session_->QueueDownload(item, localPath, false, /*quiet=*/item.Size() <= withWindow, {},
                                 SizeBound::AllowGrowth, replace);
}

int CTarnwickDoc::DownloadFolder(const RemoteEntry& item, const std::string& localPath, int depth,
                                 std::shared_ptr<FolderDownloadRun> run) {
  if (depth >= kMaxDownloadDepth) {
    LogLine("Left out " + item.FullPath() + ": folders nest too deep");
    return 0;
  }
  std::string remote = item.FullPath();
  if (remote.empty() || remote.back() != '/') remote += '/';
  std::string local = localPath;
  if (local.empty() || local.back() != '/') local += '/';
  if (!run) {
    run = std::make_shared<FolderDownloadRun>();
    run->root = local;
  }
  if (run->stopped) return 0;
  // Each remote folder is taken once, however many links lead to it: a
  // link to the folder itself, to one above it or to a sibling that links
  // back would otherwise lead round in a circle. A link is resolved against
  // the folder that really holds it, not the path it was reached by.
  std::string resolved = RealFolder(run->linked, remote);
  if (item.IsLink()) {
    const std::string own = RealFolder(run->linked, FolderOf(item.FullPath()));
    resolved = LinkTargetFolder(own, item.LinkTarget());
    if (resolved.empty() || own.compare(0, resolved.size(), resolved) == 0) {
      LogLine("Left out the folder link " + item.FullPath() + ": it leads back into " +
              (resolved.empty() ? own : resolved));
      return 0;
    }
  }
  if (resolved != remote) run->linked.emplace(remote, resolved);
  // A folder reached by its own path is taken even when a link led there
  // first, so the copy keeps the tree's shape; the tree itself has no
  // circles, only links make them.
  const bool ownPath = !item.IsLink() && resolved == remote;
  const auto [taken, fresh] = run->taken.emplace(resolved, ownPath);
  if (!fresh && (taken->second || !ownPath)) {
    LogLine("Left out " + item.FullPath() + ": " + resolved + " is downloaded once already");
    return 0;
  }
  taken->second = taken->second || ownPath;
  if (!NoLinkBelow(run->root, local)) {
    LogLine("Left out " + item.FullPath() + ": the local folder " + local + " leads elsewhere through a link");
    return 0;
  }
  if (!MakeFolders(local)) {
    LogLine("Unable to create the folder " + local);
    return 0;
  }
  CFTPDir* folder = folders_.Find(remote);
  if (!folder) {
    folder = folders_.Add(std::make_unique<CFTPDir>(session_.get(), remote));
    UpdateViews(kHintFolderChanged, folder, ViewSkip::ContentsList);
  }
  if (folder->stale || folder->refreshing) {
    // Its entries come with the listing (OnDirListed goes on from there).
    pendingFolderDownloads_.push_back({remote, local, depth, run});
    if (!folder->refreshing && !folder->RequestRefresh(false)) {
      pendingFolderDownloads_.pop_back();
      return 0;
    }
    return 1;
  }
  DownloadContents(folder->GetPath(), EntriesOf(*folder), local, depth, run);
  return 1;
}

void CTarnwickDoc::DownloadContents(const std::string& folderPath, const std::vector<RemoteEntry>& entries,
                                    const std::string& local, int depth,
                                    const std::shared_ptr<FolderDownloadRun>& run) {
  // Links come after the folder's own entries, so a link to a sibling
  // finds it taken already and the sibling keeps its own name.
  for (const bool links : {false, true}) {
    for (const RemoteEntry& entry : entries) {
      if (entry.IsLink() != links) continue;
      if (run->stopped) return;
      // The names come from the server: each must stay one component under
      // the folder the user chose.
      const std::optional<std::string> path = LocalPathFor(local, entry.Name());
      if (!path) {
        LogLine("Left out '" + entry.Name() + "' of " + folderPath + ": not a usable local file name");
        continue;
      }
      bool replace = false;
      if (!entry.IsFolder() && !TakeIntoFolderDownload(entry, *path, *run, replace)) continue;
      DownloadEntry(entry, *path, depth + 1, run, replace);
    }
  }
}

bool CTarnwickDoc::TakeIntoFolderDownload(const RemoteEntry& entry, const std::string& local,
                                          FolderDownloadRun& run, bool& replace) {
  // Compared before adding: a listed size near 2^64 must not wrap the sum.
  if (++run.files > kMaxFolderDownloadFiles || entry.Size() > kMaxFolderDownloadBytes - run.bytes) {
    run.stopped = true;
    const std::string text = "The folder download stopped at its limit of " +
                             std::to_string(kMaxFolderDownloadFiles) + " files or " +
                             std::to_string(kMaxFolderDownloadBytes >> 30) + " GB: " + entry.FullPath() +
                             " and what follows were left out.";
    LogLine(text);
    AskUser(TheFrameBus(), text, MessageIcon::Exclamation, MessageButtons::Ok, nullptr);
    return false;
  }
  struct stat st {};
  if (lstat(local.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    LogLine("Left out " + entry.FullPath() + ": the local name " + local + " is taken by something that is not a file");
    return false;
  }
  run.bytes += entry.Size();
  if (!questions_) return true;
  switch (DecideLocal(entry, local, *questions_, run.replaceAll)) {
    case LocalChoice::Download: return true;
    case LocalChoice::Skip: return false;
    case LocalChoice::Cancel: run.stopped = true; return false;
    case LocalChoice::Replace: replace = true; return true;
  }
  return false;
}

int CTarnwickDoc::OpenItem(const RemoteEntry& item, ViewKind kind) {
  if (!session_ || item.IsFolder()) return 0;
  const uint64_t warnAbove =
      static_cast<uint64_t>(std::max(0, GetProfileInt(kSettingsSection, "OpenWarnThreshold", 50))) * 1024;
  if (GetProfileInt(kSettingsSection, "OpenWarning", 1) != 0 && item.Size() > warnAbove) {
    const std::string text = "This item's size is " + std::to_string(item.Size()) + " bytes.  Are you sure you want to " +
                             (kind == ViewKind::Open ? "open" : "QuickView") + " this item?";
    if (AskUser(TheFrameBus(), text, MessageIcon::Exclamation, MessageButtons::YesNo, nullptr) != IDYES) return 0;
  }
  // Each look gets a new folder of its own, so the file keeps its name for
  // the viewer and never meets another look's file of the same name.
  const std::string own = MakeViewFolder(TheTempFolder());
  if (own.empty()) {
    LogLine("Not opened: " + item.Name() + ": no temporary folder could be made in " + TheTempFolder());
    return 0;
  }
  const std::optional<std::string> local = LocalPathFor(own, item.Name());
  if (!local) {
    rmdir(own.c_str());
    LogLine("Not opened: " + item.Name() + " cannot be a local file name");
    return 0;
  }
  FileViewer viewer = viewer_;
  const std::string path = *local;
  const std::string name = item.Name();
  auto done = [viewer, kind, path, name](TransferState state) {
    // Runs where the request goes: the session thread, or the UI thread
    // when a Cancel clears the queue. The viewer runs on the UI thread.
    FrameBus* bus = TheFrameBus();
    if (!bus) return;
    PostToUiThread(bus, [viewer, kind, path, name, state] {
      if (state == TransferState::Complete) {
        if (viewer) viewer(kind, path);
        return;
      }
      // A file that did not arrive whole is of no use to the viewer; one the
      // user cancelled did not fail, and nobody needs telling.
      unlink(path.c_str());
      rmdir(FolderOf(path).c_str());
      if (state == TransferState::Cancelled) return;
      AskUser(TheFrameBus(), "Unable to download " + name + ", so it cannot be " +
                                 (kind == ViewKind::Open ? "opened." : "viewed."),
              MessageIcon::Stop, MessageButtons::Ok, nullptr);
    });
  };
  // Whatever its size, the download shows the progress window, where it
  // can be cancelled (a server may trickle even a small file), and it
  // stops at the listed size: the viewer is given what the listing said.
  return session_->QueueDownload(item, path, false, /*quiet=*/false, std::move(done), SizeBound::Exact);
}

void CTarnwickDoc::ContinueFolderDownloads(CFTPDir& folder) {
  // Those waiting for this folder's listing go on; a failed listing (the
  // folder is gone) ends them.
  std::vector<PendingFolderDownload> ready;
  for (auto it = pendingFolderDownloads_.begin(); it != pendingFolderDownloads_.end();) {
    if (it->remote == folder.GetPath()) {
      ready.push_back(*it);
      it = pendingFolderDownloads_.erase(it);
    } else {
      ++it;
    }
  }
  if (ready.empty()) return;
  const bool listed = !folder.stale;
  const std::vector<RemoteEntry> entries = EntriesOf(folder);
  const std::string path = folder.GetPath();
  for (const PendingFolderDownload& pending : ready) {
    if (!listed) {
      LogLine("Unable to download " + pending.remote + ": it could not be listed");
      continue;
    }
    DownloadContents(path, entries, pending.local, pending.depth, pending.run);
  }
}

}  // namespace tarn
