#include "setup/CopyFiles.h"

#include <sys/stat.h>

#include "setup/Distribution.h"
#include "setup/ExpandCopy.h"
#include "setup/FolderPath.h"
#include "setup/SetupTexts.h"

namespace tarn::setup {
namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

void Fail(const CopyReport& report, CopyProgress progress, std::string message) {
  progress.error = std::move(message);
  report(progress);
}

}  // namespace

bool CopyFiles(const std::string& sourceFolder, const std::string& destinationFolder, const CopyReport& report,
               const std::atomic<bool>& stop) {
  CopyProgress progress;
  for (const DistributionFile& file : DistributionFiles()) {
    const std::string source = sourceFolder + file.source;
    struct stat info {};
    if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      Fail(report, progress, Format(kFileMissing, source));
      return false;
    }
    progress.total += static_cast<uint64_t>(info.st_size);
  }
  for (const DistributionFile& file : DistributionFiles()) {
    if (stop) return false;
    progress.source = sourceFolder + file.source;
    progress.destination = destinationFolder + file.destination;
    report(progress);
    struct stat info {};
    const bool ok = stat(progress.source.c_str(), &info) == 0 &&
                    CreateFolderPath(FolderOf(progress.destination)) &&
                    ExpandCopy(progress.source, progress.destination, file.executable ? 0755 : 0644);
    if (!ok) {
      Fail(report, progress, Format(kCopyFailed, progress.source));
      return false;
    }
    progress.position += static_cast<uint64_t>(info.st_size);
  }
  progress.position = progress.total;
  progress.done = true;
  progress.success = true;
  report(progress);
  return true;
}

}  // namespace tarn::setup
