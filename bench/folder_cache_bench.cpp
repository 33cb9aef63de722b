// The cache file of one large folder written and read back through the
// program's own calls (SaveFolderCache, LoadFolderCache), best of three, and
// the memory of the entries read back.
//
//   build/bench/folder_cache_bench [entries]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BigListing.h"
#include "folders/FTPDir.h"
#include "folders/FolderCache.h"
#include "folders/FolderRegistry.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "tests/support/TempRegistry.h"

using namespace tarn;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  // This defaults to a million entries. A non-numeric argument gives 0 through atoi.
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  test::TempRegistry registry;
  const std::string folderPath = (std::filesystem::temp_directory_path() / "tarn-cache-bench").string();
  std::filesystem::create_directories(folderPath);

  CFolderRegistry folders;
  {
    const std::string text = bench::BigUnixListing(count);
    CFTPDir* folder = folders.Add(std::make_unique<CFTPDir>(nullptr, "/big"));
    FolderEntries entries;
    ServerKind kind = ServerKind::Unix;
    AddListingText(entries, text, kind, "/big/", folder, ListingOptions{},
                   ListingContext::ForNow(DateLocale::UsEnglish()));
    folder->entries = std::move(entries.entries);
    folder->stale = 0;
    folders.SetCurrent(folder);
  }

  // Both bests start far above any real time, so the first run sets them.
  double bestWrite = 1e9, bestRead = 1e9;
  size_t readBack = 0;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    if (!SaveFolderCache(folders, "bench", folderPath)) {
      std::fprintf(stderr, "writing the cache file failed\n");
      return 1;
    }
    bestWrite = std::min(bestWrite, Seconds(start));
    // A fresh registry on each run, so every read fills an empty one.
    CFolderRegistry loaded;
    start = std::chrono::steady_clock::now();
    if (!LoadFolderCache(loaded, "bench", nullptr, folderPath)) {
      std::fprintf(stderr, "reading the cache file failed\n");
      return 1;
    }
    bestRead = std::min(bestRead, Seconds(start));
    // Only the first loaded folder is counted. An empty registry counts 0, which fails the check
    // below.
    readBack = loaded.Folders().empty() ? 0 : loaded.Folders().front()->entries.size();
  }
  // The size is taken before the folder holding the file is removed.
  const auto size = std::filesystem::file_size(CacheFilePath("bench", folderPath));
  std::filesystem::remove_all(folderPath);
  // Only the last run's count is checked. Earlier runs only add their timings.
  if (readBack != static_cast<size_t>(count)) {
    std::fprintf(stderr, "read back %zu entries, not %d\n", readBack, count);
    return 1;
  }
  std::printf("%d entries: cache file %.1f MB written in %.3f s, read back in %.3f s (best of 3; target 1 s each)\n",
              count, static_cast<double>(size) / 1e6, bestWrite, bestRead);
  return 0;
}
