// A generated UNIX listing turned into a folder's entries; reports lines per
// second. Sizes of 1,000 to 100,000 lines show that the cost stays linear.
#include <benchmark/benchmark.h>

#include <string>

#include "model/Listing.h"

namespace {

// Builds a header line, a "total" line, then one line per index. Index mod 10 of 0 gives a
// directory, 1 gives a symbolic link, and the rest give files of size i×7919. For example, i = 12
// gives file000012.txt, 95028 bytes, Jan 13, 12:12.
std::string UnixListing(int lines) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string text = "SYST=UNIX Type: L8\r\ntotal 123456\r\n";
  // snprintf cuts a line that would not fit in 160 bytes rather than overflowing the buffer.
  char line[160];
  for (int i = 0; i < lines; ++i) {
    const int kind = i % 10;
    const char* month = kMonths[i % 12];
    if (kind == 0)
      std::snprintf(line, sizeof line, "drwxr-xr-x   2 ftp      ftp          4096 %s %2d  2019 dir%06d\r\n",
                    month, i % 28 + 1, i);
    else if (kind == 1)
      std::snprintf(line, sizeof line, "lrwxrwxrwx   1 root     root           12 %s %2d %02d:%02d link%06d -> file%06d.txt\r\n",
                    month, i % 28 + 1, i % 24, i % 60, i, i + 1);
    else
      std::snprintf(line, sizeof line, "-rw-r--r--   1 ftp      ftp      %10llu %s %2d %02d:%02d file%06d.txt\r\n",
                    static_cast<unsigned long long>(i) * 7919ull, month, i % 28 + 1, i % 24, i % 60, i);
    text += line;
  }
  return text;
}

void BM_UnixListingToEntries(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string text = UnixListing(lines);
  const tarn::DateLocale locale = tarn::DateLocale::UsEnglish();
  const tarn::ListingContext context(locale, tarn::OleDate::Now(), 2024);
  const tarn::ListingOptions options{false, {"00INDEX.TXT", "DESCRIPT.ION", "INDEX.TXT"}};
  for (auto _ : state) {
    // Built inside the loop, so each iteration parses into empty entries from the same starting
    // kind.
    tarn::FolderEntries folder;
    tarn::ServerKind kind = tarn::ServerKind::Unix;
    tarn::AddListingText(folder, text, kind, "/pub/", nullptr, options, context);
    benchmark::DoNotOptimize(folder.entries.data());
    // The check requires exactly one entry per generated line; the two header lines add none.
    if (folder.entries.size() != static_cast<size_t>(lines)) state.SkipWithError("lines lost");
  }
  // One item per listing line, so the reported rate is lines per second.
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
// Three sizes, each ten times the last, so linear cost shows as ten times the time per step.
BENCHMARK(BM_UnixListingToEntries)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
