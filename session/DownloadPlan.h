// What Download and Download To decide for the selected entries before any
// byte moves: each entry's local path, and what becomes of a local file that
// is already there (resumed, replaced or left alone). Nothing is deleted
// while the user is still being asked, so a Cancel on a later entry loses
// no file. The entries are values taken before the first question: the
// questions run nested event loops, in which a listing may free the
// folder's own entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/RemoteEntry.h"

namespace tarn {

class DownloadQuestions {
 public:
  enum class Resume { Yes, No, Cancel };
  enum class Replace { Yes, YesToAll, No, Cancel };

  virtual ~DownloadQuestions() = default;
  // Download To: the local path chosen for the entry, starting in `folder`
  // (may be empty); nothing when the user cancelled.
  virtual std::optional<std::string> ChoosePath(const RemoteEntry& entry, const std::string& folder) = 0;
  // A smaller local file of a binary transfer: resume it (Yes), overwrite
  // it (No), or stop. A text transfer's file is asked about as a replace.
  virtual Resume AskResume(const std::string& localPath) = 0;
  // A local file as large or larger: replace it, for all, skip, or stop.
  virtual Replace AskReplace(const std::string& localPath, const RemoteEntry& remote) = 0;
  // An entry that is not downloaded, and why (for the log).
  virtual void Skipped(const RemoteEntry& entry, const std::string& why) = 0;
};

struct PlannedDownload {
  RemoteEntry entry;
  std::string localPath;
  bool replace = false;  // the local file goes first (a replace, or a resume declined)
};

// What becomes of an entry whose local path is `local`, asked as Download
// asks: downloaded into what is there (resumed, or nothing there yet),
// downloaded after the local file goes, left out, or everything stopped.
// `replaceAll` carries a Yes to All from one question to the next.
enum class LocalChoice { Download, Replace, Skip, Cancel };
LocalChoice DecideLocal(const RemoteEntry& entry, const std::string& local, DownloadQuestions& questions,
                        bool& replaceAll);

// Walks the entries in order. `folder` is the destination folder to start
// from (the profile's download folder, or "DownloadToPath"); it ends as the
// last folder used. Nothing when the user cancelled: then nothing at all is
// downloaded.
std::optional<std::vector<PlannedDownload>> PlanDownloads(const std::vector<RemoteEntry>& entries, bool askPath,
                                                          std::string& folder, DownloadQuestions& questions);

}  // namespace tarn
