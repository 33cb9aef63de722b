// The document's uploads: local files and folder trees into a remote folder,
// by size through the session (with the progress window) or to the
// background list, and the refresh marker after an Upload command.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/Settings.h"
#include "engine/LogQueue.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"
#include "session/Document.h"
#include "session/UploadNames.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferMode.h"

namespace tarn {
namespace {

// Every line posted to the log queue gets a CRLF ending appended here.
void LogLine(const std::string& text) { TheLogQueue().Post(text + "\r\n"); }

// Takes the last path component, e.g. "/home/u/notes.txt" gives "notes.txt"; a path with no slash
// comes back whole, and one ending in a slash gives "".
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void TransfersChanged() {
  if (FrameBus* bus = TheFrameBus()) bus->Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
}

}  // namespace

// Every path is passed to UploadItem and counted, whatever UploadItem returns, so the result
// equals the number of paths given; the refresh marker is added once, after all of them.
int CTarnwickDoc::UploadFiles(const std::vector<std::string>& localPaths) {
  CFTPDir* current = folders_.Current();
  if (!session_ || !current) return 0;
  int handed = 0;
  for (const std::string& path : localPaths) {
    UploadItem(path, current);
    ++handed;
  }
  if (handed > 0) {
    // The folder is listed again once the list reaches the marker.
    if (CTransferList* list = TheBackgroundTransfers()) list->AddRefreshMarker(current->GetPath());
    TransfersChanged();
  }
  return handed;
}

// Starts with an empty chain of folder identities; UploadFolder extends and shrinks it while
// walking a tree.
int CTarnwickDoc::UploadItem(const std::string& localPath, CFTPDir* target) {
  std::vector<std::pair<dev_t, ino_t>> path;
  return UploadEntry(localPath, target, path);
}

// stat follows symbolic links, so a link to a folder is walked as a folder, which is why
// UploadFolder checks for cycles; a null target falls back to the current folder.
int CTarnwickDoc::UploadEntry(const std::string& localPath, CFTPDir* target,
                              std::vector<std::pair<dev_t, ino_t>>& folders) {
  if (!session_) return 0;
  if (GetTransferMode() == kTransferAscii && CFTPItem::IsBinaryName(localPath)) {
    const std::string text = localPath +
                             "\r\n\r\nThis file appears to be a binary file and ASCII transfer mode is selected."
                             "\r\n\r\nWould you like to switch to BINARY transfer mode?";
    if (AskUser(TheFrameBus(), text, MessageIcon::Question, MessageButtons::YesNo, nullptr) == IDYES)
      SwitchToBinaryMode();
  }
  if (!target) target = folders_.Current();
  struct stat st {};
  if (!target || stat(localPath.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return UploadFolder(NameOf(localPath), localPath, *target, folders, st);
  if (!S_ISREG(st.st_mode)) {
    LogLine("Left out " + localPath + ": not a file or folder");
    return 0;
  }
  const uint64_t background =
      static_cast<uint64_t>(std::max(0, GetProfileInt(kSettingsSection, "BGTransThreshold", 50))) * 1024;
  // Sizes above BGTransThreshold KB (default 50, a negative setting counts as 0) go to the
  // background list: with the default, 60000 bytes is above 51200 and goes there, while 40000
  // bytes stays with the session.
  const bool toBackground = static_cast<uint64_t>(st.st_size) > background;
  const int queued = session_->QueueUpload(localPath, target->GetPath(), toBackground, UploadName(NameOf(localPath)));
  if (toBackground) TransfersChanged();
  return queued;
}

// `folders` holds the device and inode of each folder on the current walk, from the outermost
// down, so its size is the depth; the same folder reached through two separate branches is
// uploaded twice, and only a return into an open ancestor is refused.
int CTarnwickDoc::UploadFolder(const std::string& name, const std::string& localPath, CFTPDir& target,
                               std::vector<std::pair<dev_t, ino_t>>& folders, const struct stat& info) {
  // A link back to a folder already on the way would go round for ever.
  const std::pair<dev_t, ino_t> id(info.st_dev, info.st_ino);
  if (std::find(folders.begin(), folders.end(), id) != folders.end()) {
    LogLine("Left out " + localPath + ": it leads back into a folder being uploaded");
    return 0;
  }
  if (folders.size() >= static_cast<size_t>(kMaxDownloadDepth)) {
    LogLine("Left out " + localPath + ": folders nest too deep");
    return 0;
  }
  const std::string remote = target.GetPath() + name + "/";
  CFTPDir* folder = folders_.Find(remote);
  // An unknown remote folder is made by posting a change into the parent and then a make request,
  // in that order, and a CFTPDir is added at once so its children have a target before the server
  // answers.
  if (!folder) {
    session_->Post(ChangeFolderRequest{target.GetPath()});
    session_->Post(MakeFolderRequest{folders_.Share(&target), target.GetPath() + name});
    folder = folders_.Add(std::make_unique<CFTPDir>(session_.get(), remote));
    UpdateViews(kHintFolderChanged, folder, ViewSkip::ContentsList);
  }
  std::vector<std::string> names;
  // A folder that cannot be opened leaves `names` empty, so nothing below it is sent, but 1 is
  // still returned.
  if (DIR* dir = opendir(localPath.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.push_back(entryName);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  // Pushed before the children and popped after them, so the id is present only while this
  // folder's own subtree is being walked.
  folders.push_back(id);
  for (const std::string& entryName : names) UploadEntry(localPath + "/" + entryName, folder, folders);
  folders.pop_back();
  return 1;
}

}  // namespace tarn
