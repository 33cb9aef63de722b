// The program's folder for temporary files (listing files, downloads for
// viewing) and the lock file that holds it for the whole run. Every file a
// request makes there has a name of its own, created exclusively, so two
// requests or two running copies never share one.
//
// The folder must be private to the user: it is a real folder (not a link),
// owned by the user, with no rights for group or others, in a parent that
// others cannot rename it out of. A folder that fails the check is not used.
// The lock file "TMP<hex>.TMP" is held with an exclusive advisory lock, so a
// clean-up by another running copy sees it held and stops before deleting
// anything of ours (Linux would let it delete an open file).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarn {

// Scratch files of requests: "<stem>XXXXXX<suffix>" (LocalFile::CreateUnique),
// deleted by the request and, when a run ended before it could, by the
// clean-up without asking.
inline constexpr std::string_view kListingFileStem = "dirlist-";
inline constexpr std::string_view kListingFileSuffix = ".txt";
inline constexpr std::string_view kDescriptionFileStem = "descriptions-";
inline constexpr std::string_view kDescriptionFileSuffix = ".tmp";

// A new private folder "view-XXXXXX/" in `temp` for the file of one Open or
// Quick View; "" when none can be made.
std::string MakeViewFolder(const std::string& temp);

// The folder in use, ending in "/"; empty until PrepareTempFolder succeeded.
std::string TheTempFolder();
// A "/" is appended when missing; "" unsets the folder.
void SetTheTempFolder(std::string folder);

// The fallback folder: "tarn/" in $XDG_RUNTIME_DIR when that is a private
// folder of the user, otherwise "tarn-<uid>/" in $TMPDIR (or /tmp).
std::string DefaultTempFolder();

// The program's own folder for a "TmpPath" value: the fallback itself, or a
// "tarn/" folder inside any other folder the user names, so that the
// clean-up never touches the user's own files there.
std::string WorkFolderFor(const std::string& tmpPath);

// Creates the folder (mode 0700) when missing and checks that it is private.
bool MakePrivateFolder(const std::string& folder);

class TempLock {
 public:
  TempLock() = default;
  ~TempLock() { Release(false); }
  TempLock(const TempLock&) = delete;
  TempLock& operator=(const TempLock&) = delete;

  // Creates a unique "TMP<hex>.TMP" in folder (ending in "/") and locks it.
  bool Acquire(const std::string& folder);
  // Locks a new file in folder and only then deletes the one held before;
  // false, with the old lock kept, when the new one cannot be taken.
  bool MoveTo(const std::string& folder);
  // Closes the file and, when asked, deletes it first.
  void Release(bool deleteFile);
  bool IsHeld() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The program-wide lock of the running copy.
TempLock& TheTempLock();

// Settles the folder: the work folder of "TmpPath" (default
// DefaultTempFolder()), else the fallback, else a new private folder of a
// unique name beside it (the fallback's name may be taken by another user);
// locks it with `lock`, writes "TmpPath" and sets TheTempFolder().
// On failure `failedFolder` names the last folder tried (for "Error
// accessing temp path: %s").
bool PrepareTempFolder(TempLock& lock, std::string* failedFolder);

// Whether a folder the user names can hold the temporary files: it exists
// and its work folder (WorkFolderFor) is, or can be made, private.
bool CanUseTempFolder(const std::string& named);
// Makes the work folder of `named` the one in use from now on: moves
// `lock` there, writes "TmpPath" and sets TheTempFolder(). False, with
// nothing changed, when that folder cannot be used.
bool UseTempFolder(const std::string& named, TempLock& lock);

// Asks the clean-up question; returns IDYES to go on.
using CleanUpQuestion = std::function<int(const std::string& text)>;

struct CleanUpResult {
  bool stoppedByLock = false;  // another running copy holds its lock file
  int counted = -1;            // files counted by the first pass, -1 when stopped
  bool asked = false;          // the question was asked
  bool folderRemoved = false;
};

// Cleans `folder` (ending in "/"): releases and deletes `lock`'s file; first
// pass deletes free "TMP*.TMP" lock files, scratch files and an empty
// "tarndrop" folder, counting the other files (those in view folders
// included); with a count, asks (when "VerifyTempDelete" is 1) and on Yes
// deletes exactly those files, the view folders and the folder.
CleanUpResult CleanUpTempFolder(const std::string& folder, TempLock* lock,
                                const CleanUpQuestion& ask);

}  // namespace tarn
