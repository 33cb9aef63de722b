// Measures the contents list with a large folder, offscreen: the peak memory
// per entry of the entries and the list, the time from the listing's
// arrival (the document's update) to the sorted list painted in Details
// style, a re-sort by each column until painted, a style switch, and the
// longest stretch the UI thread was kept from its event loop meanwhile
// (a 2 ms timer's worst lateness).
//
//   QT_QPA_PLATFORM=offscreen build/bench/contents_list_bench [entries]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BigListing.h"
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

// The longest gap between two turns of the event loop, seen by a timer.
class StretchProbe {
 public:
  StretchProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      worst_ = std::max(worst_, clock_.restart() - 2);
    });
  }
  void Start() {
    worst_ = 0;
    clock_.start();
    timer_.start();
  }
  qint64 Stop() {
    timer_.stop();
    return std::max(worst_, clock_.elapsed() - 2);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worst_ = 0;
};

// Runs the event loop until the list's model has applied its order and the
// list was painted; the milliseconds since `timer` started.
qint64 UntilSortedAndPainted(CFTPList& list, FolderListModel& model, QElapsedTimer& timer) {
  while (model.IsSorting()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  list.repaint();
  QApplication::processEvents();
  return timer.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  test::TempRegistry registry;

  const std::string text = bench::BigUnixListing(count);
  CFTPList list(nullptr);
  list.resize(1000, 700);
  list.SetStyle(CFTPList::kDetails);
  list.show();
  QApplication::processEvents();
  auto* model = list.findChild<FolderListModel*>();
  if (!model) return 1;

  const long before = PeakKiB();
  CFTPDir folder(nullptr, "/big");
  FolderEntries entries;
  ServerKind kind = ServerKind::Unix;
  AddListingText(entries, text, kind, "/big/", &folder, ListingOptions{},
                 ListingContext::ForNow(DateLocale::UsEnglish()));
  folder.entries = std::move(entries.entries);
  folder.stale = 0;

  StretchProbe probe;
  QElapsedTimer timer;
  probe.Start();
  timer.start();
  list.OnUpdate(kHintCurrentFolder, &folder);
  const qint64 shown = UntilSortedAndPainted(list, *model, timer);
  qint64 worstStretch = probe.Stop();
  if (model->rowCount() != static_cast<int>(folder.entries.size())) {
    std::fprintf(stderr, "the list shows %d rows of %zu\n", model->rowCount(), folder.entries.size());
    return 1;
  }

  qint64 worstSort = 0;
  int worstColumn = 0;
  probe.Start();
  for (int column = 0; column < 8; ++column) {
    timer.restart();
    list.SortByColumn(column);
    const qint64 took = UntilSortedAndPainted(list, *model, timer);
    if (took > worstSort) worstSort = took, worstColumn = column;
  }
  worstStretch = std::max(worstStretch, probe.Stop());
  const long peak = PeakKiB();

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

  std::printf("%d entries: peak memory %.0f bytes per entry (entries and list; target 200)\n", count,
              1024.0 * static_cast<double>(peak - before) / count);
  std::printf("update to sorted and painted %lld ms (target 1000); worst re-sort %lld ms, by %s (target 500)\n",
              static_cast<long long>(shown), static_cast<long long>(worstSort),
              FolderListModel::kColumns[worstColumn].title);
  std::printf("longest stretch the UI thread was held meanwhile: %lld ms (target 100)\n",
              static_cast<long long>(worstStretch));
  std::printf("Details -> Small Icons %lld ms, back %lld ms\n", static_cast<long long>(toIcons),
              static_cast<long long>(toDetails));
  return 0;
}
