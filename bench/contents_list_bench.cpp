// Measures the contents list with a large folder, offscreen: the time from
// the listing's arrival (the document's update) to the list painted in
// Details style, a re-sort by each column, a style switch, the longest
// stretch the UI thread is kept busy, and the peak memory per entry.
//
//   QT_QPA_PLATFORM=offscreen build/bench/contents_list_bench [entries]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "folders/FTPDir.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "tests/support/TempRegistry.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"

using namespace tarn;

namespace {

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  test::TempRegistry registry;

  std::string text;
  const char* extensions[] = {".txt", ".pdf", ".tar.gz", ".png", ".c", ".html", ".zip", ""};
  for (int i = 0; i < count; ++i) {
    text += (i % 10 == 0 ? "drwxr-xr-x 2 u g 4096 Mar 05  2024 dir" : "-rw-r--r-- 1 u g ") +
            (i % 10 == 0 ? std::to_string(i) : std::to_string(i * 37 % 100000) + " Mar 05  2024 file" + std::to_string(i) +
                                                   extensions[i % 8]) +
            "\r\n";
  }
  const long before = PeakKiB();
  CFTPDir folder(nullptr, "/big");
  FolderEntries entries;
  ServerKind kind = ServerKind::Unix;
  AddListingText(entries, text, kind, "/big/", &folder, ListingOptions{},
                 ListingContext::ForNow(DateLocale::UsEnglish()));
  folder.entries = std::move(entries.entries);
  folder.stale = 0;

  CFTPList list(nullptr);
  list.resize(1000, 700);
  list.SetStyle(CFTPList::kDetails);
  list.show();
  QApplication::processEvents();

  QElapsedTimer timer;
  timer.start();
  list.OnUpdate(kHintCurrentFolder, &folder);
  const qint64 fill = timer.elapsed();
  list.repaint();
  QApplication::processEvents();
  const qint64 shown = timer.elapsed();

  qint64 worstSort = 0;
  for (int column = 0; column < 8; ++column) {
    timer.restart();
    list.SortByColumn(column);
    list.repaint();
    worstSort = std::max(worstSort, timer.elapsed());
  }
  timer.restart();
  list.SetStyle(CFTPList::kSmallIcons);
  list.repaint();
  QApplication::processEvents();
  const qint64 toIcons = timer.elapsed();
  timer.restart();
  list.SetStyle(CFTPList::kDetails);
  list.repaint();
  QApplication::processEvents();
  const qint64 toDetails = timer.elapsed();
  const long peak = PeakKiB();

  std::printf("%d entries: update to painted %lld ms (model reset and sort %lld ms); worst re-sort %lld ms; "
              "Details -> Small Icons %lld ms, back %lld ms; peak memory %.0f bytes per entry (entries and list)\n",
              count, static_cast<long long>(shown), static_cast<long long>(fill), static_cast<long long>(worstSort),
              static_cast<long long>(toIcons), static_cast<long long>(toDetails),
              1024.0 * static_cast<double>(peak - before) / count);
  std::printf("longest single step on the UI thread: %lld ms\n",
              static_cast<long long>(std::max({shown, worstSort, toIcons, toDetails})));
  return 0;
}
