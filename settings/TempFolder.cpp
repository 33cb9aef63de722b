/*
 * Finds, creates and cleans up a private scratch folder for this user. A locked lock file inside
 * it marks the folder in use, so one running copy does not delete another's files.
 * PrepareTempFolder tries the configured "TmpPath" work folder, then the default, then a unique
 * mkdtemp folder. It takes a TempLock there, records "TmpPath" and sets the process-wide folder,
 * which a mutex guards. UseTempFolder moves the lock when another path is chosen.
 * CleanUpTempFolder releases the lock, deletes lock files of copies that ended and stops at one
 * still held. It deletes scratch files silently and asks before deleting the rest.
 */
#include "settings/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <random>
#include <string_view>
#include <vector>

#include "settings/Settings.h"
#include "platform/MessageBox.h"

namespace tarn {

namespace {

// Guards theFolder, which any thread may read or set; theFolder is empty or ends in "/".
std::mutex folderMutex;
std::string theFolder;

std::string WithSlash(std::string folder) {
  // An empty text becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// A real folder of ours that nobody else may read, enter or change.
bool IsPrivateFolder(const std::string& folder) {
  // Without its trailing "/", so that lstat sees a link as a link.
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  struct stat st;
  if (lstat(trimmed.c_str(), &st) != 0) return false;
  // A directory owned by the effective user with no group or other permission bits: mode 0700
  // passes, 0750 fails.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return false;
  // Others must not be able to rename it away: the parent is ours or
  // root's, and writable by others only with the sticky bit.
  auto slash = trimmed.find_last_of('/');
  // "tarn" has parent ".", "/tarn" has "/", and "/tmp/tarn" has "/tmp".
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
  struct stat ps;
  if (stat(parent.c_str(), &ps) != 0) return false;
  if (ps.st_uid != geteuid() && ps.st_uid != 0) return false;
  // A parent with mode 1777 passes through its sticky bit; 0777 without it fails.
  if ((ps.st_mode & 022) != 0 && (ps.st_mode & S_ISVTX) == 0) return false;
  return true;
}

bool IsLockFileName(const std::string& name) {
  // At least 7 characters, so "TMP" and ".TMP" cannot overlap; Acquire makes names of this form.
  return name.size() >= 7 && name.compare(0, 3, "TMP") == 0 &&
         name.compare(name.size() - 4, 4, ".TMP") == 0;
}

// Deletes a lock file of a copy that no longer runs; false when a running
// copy holds it (or it cannot be deleted at all).
bool DeleteFreeLockFile(const std::string& path) {
  // O_NOFOLLOW makes open fail on a link, so the link itself is unlinked; O_NONBLOCK keeps open
  // from waiting on a FIFO.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return unlink(path.c_str()) == 0;  // a link or unreadable entry
  bool deleted = false;
  // The lock is granted only when no running copy holds one, and the kernel drops a copy's lock
  // when it exits, so success means the owner has ended.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) deleted = unlink(path.c_str()) == 0;
  close(fd);
  return deleted;
}

struct Entry {
  std::string name;
  bool isFolder;
};

constexpr std::string_view kViewFolderStem = "view-";

bool IsNamed(const std::string& name, std::string_view stem, std::string_view suffix) {
  return name.size() >= stem.size() + suffix.size() && name.compare(0, stem.size(), stem) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsScratchFileName(const std::string& name) {
  return name == "dirlist.txt" || IsNamed(name, kListingFileStem, kListingFileSuffix) ||
         IsNamed(name, kDescriptionFileStem, kDescriptionFileSuffix);
}

bool IsViewFolderName(const std::string& name) { return IsNamed(name, kViewFolderStem, ""); }

std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return entries;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat makes a link to a folder count as a file, so clean-up never descends through a link.
    bool isFolder = lstat((folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({std::move(name), isFolder});
  }
  closedir(dir);
  return entries;
}

}  // namespace

std::string TheTempFolder() {
  std::lock_guard lock(folderMutex);
  return theFolder;
}

void SetTheTempFolder(std::string folder) {
  // The same slash rule as WithSlash, except that empty stays empty.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard lock(folderMutex);
  theFolder = std::move(folder);
}

std::string DefaultTempFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Used only when absolute and private: "/run/user/1000" gives "/run/user/1000/tarn/".
  if (runtime && runtime[0] == '/' && IsPrivateFolder(WithSlash(runtime)))
    return WithSlash(runtime) + "tarn/";
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  // With TMPDIR unset or relative and effective uid 1000: "/tmp/tarn-1000/".
  return WithSlash(base) + "tarn-" + std::to_string(geteuid()) + "/";
}

bool MakePrivateFolder(const std::string& folder) {
  // An existing folder is accepted only if IsPrivateFolder passes, so one made by another user
  // fails here.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(folder);
}

bool TempLock::Acquire(const std::string& folder) {
  Release(false);
  // Seeded once per process and shared by every Acquire.
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // 16 random bits as four hex digits, such as "TMP03F9.TMP". A taken name retries, up to 100
    // times; any other open error ends the attempt.
    std::snprintf(name, sizeof name, "TMP%04X.TMP", static_cast<unsigned>(random() & 0xFFFF));
    std::string path = folder + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // Another copy's clean-up may have deleted the new file before it was
    // locked: it must still be the file the name leads to.
    struct stat held, named;
    // The inode and device comparison tells a file recreated under the same name apart from the
    // one opened.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 ||
        stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      close(fd);
      continue;
    }
    // The lock lasts while fd_ stays open.
    fd_ = fd;
    path_ = path;
    return true;
  }
  return false;
}

bool TempLock::MoveTo(const std::string& folder) {
  TempLock fresh;
  // The new lock is taken before the old one goes, so a failure keeps the old lock held.
  if (!fresh.Acquire(folder)) return false;
  Release(true);
  // exchange leaves fresh without the descriptor, so the lock now belongs to this object alone.
  fd_ = std::exchange(fresh.fd_, -1);
  path_ = std::move(fresh.path_);
  return true;
}

void TempLock::Release(bool deleteFile) {
  if (fd_ < 0) return;
  // Release(false) closes the file but leaves it in place, where a later clean-up finds it free
  // and deletes it.
  if (deleteFile) unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  path_.clear();
}

TempLock& TheTempLock() {
  // One lock per process, created on the first call; initialising a function-local static is
  // thread-safe.
  static TempLock lock;
  return lock;
}

std::string WorkFolderFor(const std::string& tmpPath) {
  const std::string named = WithSlash(tmpPath);
  // The default folder is used as it is; any other gets a subfolder: "/data/tmp" gives
  // "/data/tmp/tarn/".
  return named == DefaultTempFolder() ? named : named + "tarn/";
}

namespace {

// A new private folder of a unique name beside the fallback, for when the
// fallback's name was taken (another user may create it first).
std::string MakeUniqueFallback() {
  std::string pattern = DefaultTempFolder();
  // Drops the final "/": "/tmp/tarn-1000/" becomes "/tmp/tarn-1000-XXXXXX", which mkdtemp fills in
  // and creates with mode 0700.
  pattern.pop_back();
  pattern += "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  std::string folder = WithSlash(pattern);
  return IsPrivateFolder(folder) ? folder : std::string();
}

}  // namespace

bool PrepareTempFolder(TempLock& lock, std::string* failedFolder) {
  const std::string fallback = DefaultTempFolder();
  // A missing "TmpPath" falls back to the default folder.
  std::string named = WithSlash(GetProfileString(kSettingsSection, "TmpPath", fallback.c_str()));
  std::string folder = WorkFolderFor(named);
  if (!MakePrivateFolder(folder) || !lock.Acquire(folder)) {
    named = folder = fallback;
    if (!MakePrivateFolder(folder) || !lock.Acquire(folder)) {
      named = folder = MakeUniqueFallback();
      if (folder.empty() || !lock.Acquire(folder)) {
        // Reports the unique folder that could not be locked, or the default when mkdtemp failed.
        if (failedFolder) *failedFolder = folder.empty() ? fallback : folder;
        return false;
      }
    }
  }
  // Stores the chosen path, not the work folder, so the next start derives its work folder from it
  // through WorkFolderFor.
  WriteProfileString(kSettingsSection, "TmpPath", named.c_str());
  SetTheTempFolder(folder);
  return true;
}

bool CanUseTempFolder(const std::string& named) {
  // An empty or relative path is refused. The named folder must already exist; stat follows a link
  // to it.
  if (named.empty() || named.front() != '/') return false;
  struct stat st;
  if (stat(named.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return MakePrivateFolder(WorkFolderFor(named));
}

bool UseTempFolder(const std::string& named, TempLock& lock) {
  if (!CanUseTempFolder(named)) return false;
  const std::string folder = WorkFolderFor(named);
  // When the folder is already current and the lock held, nothing moves; "TmpPath" is written in
  // either case.
  if (folder != TheTempFolder() || !lock.IsHeld()) {
    // On failure the old lock and folder stay in use.
    if (!lock.MoveTo(folder)) return false;
    SetTheTempFolder(folder);
  }
  WriteProfileString(kSettingsSection, "TmpPath", WithSlash(named).c_str());
  return true;
}

std::string MakeViewFolder(const std::string& temp) {
  if (temp.empty()) return {};
  // A fresh folder of mode 0700, for example "/tmp/tarn-1000/view-Ab3xYz/".
  std::string pattern = WithSlash(temp) + std::string(kViewFolderStem) + "XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern + "/";
}

CleanUpResult CleanUpTempFolder(const std::string& folder, TempLock* lock,
                                const CleanUpQuestion& ask) {
  CleanUpResult result;
  // This copy's own lock file is deleted first, so the scan does not find it held.
  if (lock) lock->Release(true);
  // Only a folder ending in "/" is scanned; an empty one does nothing.
  if (folder.empty() || folder.back() != '/') return result;

  // The files offered for deletion: those of the folder itself and of its
  // view folders; nothing else is counted, and nothing else goes.
  std::vector<std::string> offered;
  std::vector<std::string> viewFolders;
  for (const Entry& e : ListFolder(folder)) {
    const std::string path = folder + e.name;
    if (e.isFolder) {
      // rmdir succeeds only on an empty folder, so a folder with contents stays.
      if (e.name == "tarndrop") {
        rmdir(path.c_str());
      } else if (IsViewFolderName(e.name)) {
        viewFolders.push_back(path + "/");
        // Only files directly inside a view folder are offered; its subfolders are not entered.
        for (const Entry& inside : ListFolder(path + "/"))
          if (!inside.isFolder) offered.push_back(path + "/" + inside.name);
      }
      continue;
    }
    if (IsLockFileName(e.name)) {
      // A free lock file is a copy's that ended: gone, and not offered.
      if (DeleteFreeLockFile(path)) continue;
      // A running copy still uses the folder: nothing more is deleted, counted stays 0, and
      // scratch files removed earlier in the listing stay removed.
      result.stoppedByLock = true;
      return result;
    }
    if (IsScratchFileName(e.name)) {
      // Scratch files are deleted without asking and not counted.
      unlink(path.c_str());
      continue;
    }
    offered.push_back(path);
  }
  const int count = static_cast<int>(offered.size());
  result.counted = count;
  if (count == 0) {
    // Each rmdir removes only an empty folder; folderRemoved is true only when nothing was left.
    for (const std::string& view : viewFolders) rmdir(view.c_str());
    result.folderRemoved = rmdir(folder.c_str()) == 0;
    return result;
  }
  // The setting defaults to 1; any other stored value deletes without asking.
  if (GetProfileInt(kSettingsSection, "VerifyTempDelete", 1) == 1) {
    std::string text =
        "%s has detected %i files in the path it uses for temporary files:\r\n\r\n%s\r\n\r\n"
        "Do you want to delete these files?";
    // Placeholders are filled left to right, each find meeting the next one left: the name, then
    // the count, as in "detected 3 files", then the folder.
    text.replace(text.find("%s"), 2, kAppName);
    text.replace(text.find("%i"), 2, std::to_string(count));
    text.replace(text.find("%s"), 2, folder);
    result.asked = true;
    // Without a callback the answer is No, so nothing is deleted.
    int answer = ask ? ask(text) : static_cast<int>(IDNO);
    if (answer != IDYES) return result;
  }
  for (const std::string& path : offered) unlink(path.c_str());
  for (const std::string& view : viewFolders) rmdir(view.c_str());
  // The folder goes only if nothing else, such as a subfolder, remains in it.
  result.folderRemoved = rmdir(folder.c_str()) == 0;
  return result;
}

}  // namespace tarn
