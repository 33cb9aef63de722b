/*
 * Decides, for each remote entry, whether to download it, skip it, replace the local file or
 * cancel everything, and PlanDownloads gathers the entries with their local paths and replace
 * flags into one plan. The local path is either chosen by the user, with the chosen folder carried
 * on to the next question, or built from the server's name under `folder`. One replaceAll flag is
 * shared across all entries, so a single Yes to All answers the replace question for the remaining
 * ones.
 */
#include "session/DownloadPlan.h"

#include <sys/stat.h>

#include "model/LocalNames.h"
#include "transfer/TransferItem.h"

namespace tarn {
namespace {

// Keeps the trailing slash, e.g. "/home/u/a.txt" gives "/home/u/"; with no slash it gives "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

LocalChoice DecideLocal(const RemoteEntry& entry, const std::string& local, DownloadQuestions& questions,
                        bool& replaceAll) {
  struct stat st {};
  // lstat does not follow links, so a link is judged by itself; a name that is not there at all is
  // simply downloaded.
  if (lstat(local.c_str(), &st) != 0) return LocalChoice::Download;
  if (entry.IsFolder()) {
    // A folder download fills the local folder that is there.
    if (S_ISDIR(st.st_mode)) return LocalChoice::Download;
    questions.Skipped(entry, "a local file of that name is in the way");
    return LocalChoice::Skip;
  }
  if (!S_ISREG(st.st_mode)) {
    questions.Skipped(entry, "the local name is taken by something that is not a file");
    return LocalChoice::Skip;
  }
  const uint64_t localSize = static_cast<uint64_t>(st.st_size);
  // A text transfer cannot resume (the local file has other line ends
  // than the server counts), so a smaller local file can only be replaced.
  if (localSize < entry.Size() && ProgramAsciiFlagFor(entry.Name()) == 0) {
    switch (questions.AskResume(local)) {
      case DownloadQuestions::Resume::Cancel: return LocalChoice::Cancel;
      case DownloadQuestions::Resume::Yes: return LocalChoice::Download;
      case DownloadQuestions::Resume::No: return LocalChoice::Replace;
    }
  }
  // Once replaceAll is set, the question is never asked again; YesToAll sets it for every later
  // entry in the same plan.
  switch (replaceAll ? DownloadQuestions::Replace::Yes : questions.AskReplace(local, entry)) {
    case DownloadQuestions::Replace::Cancel: return LocalChoice::Cancel;
    case DownloadQuestions::Replace::No: return LocalChoice::Skip;
    case DownloadQuestions::Replace::YesToAll: replaceAll = true; return LocalChoice::Replace;
    case DownloadQuestions::Replace::Yes: return LocalChoice::Replace;
  }
  return LocalChoice::Skip;
}

std::optional<std::vector<PlannedDownload>> PlanDownloads(const std::vector<RemoteEntry>& entries, bool askPath,
                                                          std::string& folder, DownloadQuestions& questions) {
  std::vector<PlannedDownload> plan;
  bool replaceAll = false;
  for (const RemoteEntry& entry : entries) {
    std::string local;
    if (askPath) {
      std::optional<std::string> chosen = questions.ChoosePath(entry, folder);
      // Cancelling a path choice abandons the whole plan, including the entries already planned.
      if (!chosen) return std::nullopt;
      local = *chosen;
      folder = FolderOf(local);
    } else {
      // The name comes from the server: it must stay one component.
      std::optional<std::string> joined = LocalPathFor(folder, entry.Name());
      if (!joined) {
        questions.Skipped(entry, "its name cannot be a local file name");
        continue;
      }
      local = *joined;
    }
    switch (DecideLocal(entry, local, questions, replaceAll)) {
      case LocalChoice::Cancel: return std::nullopt;
      case LocalChoice::Skip: break;
      case LocalChoice::Download: plan.push_back({entry, local, false}); break;
      case LocalChoice::Replace: plan.push_back({entry, local, true}); break;
    }
  }
  return plan;
}

}  // namespace tarn
