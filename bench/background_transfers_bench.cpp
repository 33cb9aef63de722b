// Measures background transfers with the real main window offscreen: the
// wall time of queued downloads carried out by the workers (sequentially or
// side by side, with progress windows and the Transfer Manager open), and
// the longest the UI thread was late for a 5 ms probe timer meanwhile.
//
//   QT_QPA_PLATFORM=offscreen background_transfers_bench PORT USER PASSWORD
//       REMOTE_FOLDER COUNT SIZE METHOD LIMIT OUT_FOLDER
//
// Downloads REMOTE_FOLDER/big-01.bin .. big-COUNT.bin (SIZE bytes each) to
// OUT_FOLDER. METHOD 0 is one worker after another, 1 side by side with at
// most LIMIT logins (0: no limit). The main window and the Transfer Manager
// are open (and painted) before the downloads are queued, and every worker's
// progress window shows, as a user would have them. Prints one line
// of results: the wall time, the worst lateness of the probe, the most CPU
// the UI thread used within one probe period and in all, how many probe
// periods were more than a frame (16 ms) late, and how many progress windows
// were made and shown at most at once. With TARN_BENCH_NO_MANAGER set the
// Transfer Manager stays closed; with TARN_BENCH_TRACE set every lateness
// above a frame is printed with its time.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "model/FTPItem.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "platform/FrameBus.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferWorkers.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"
#include "ui/QtFrameBus.h"
#include "ui/SessionDocument.h"
#include "ui/TransferProgressWindow.h"

using namespace tarn;

namespace {

// Milliseconds of CPU the calling thread has used.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Milliseconds the calling thread has waited for a core (runnable, not
// running), from the scheduler's statistics; 0 where there are none.
double RunQueueWaitMs() {
  std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
  if (!file) return 0;
  unsigned long long running = 0, waiting = 0;
  const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
  std::fclose(file);
  return read == 2 ? static_cast<double>(waiting) / 1e6 : 0;
}

// With TARN_BENCH_TRACE: the dearest single event (in the UI thread's CPU
// time) per receiver class and event type, to see what holds the UI thread
// up.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool trace = false;
  struct Cost {
    qint64 worstNs = 0;
    qint64 totalNs = 0;
    int count = 0;
  };
  std::map<std::string, Cost> costs;
  int depth = 0;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!trace || depth > 0) return QApplication::notify(receiver, event);
    const double cpuBefore = ThreadCpuMs();
    ++depth;
    const std::string key = std::string(receiver->metaObject()->className()) + " " + std::to_string(event->type());
    const bool result = QApplication::notify(receiver, event);
    --depth;
    Cost& cost = costs[key];
    // The UI thread's own CPU time: time it waited for a core is not the
    // event's.
    const auto ns = static_cast<qint64>((ThreadCpuMs() - cpuBefore) * 1e6);
    cost.worstNs = std::max(cost.worstNs, ns);
    cost.totalNs += ns;
    ++cost.count;
    return result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  TimedApplication app(argc, argv);
  app.trace = std::getenv("TARN_BENCH_TRACE") != nullptr;
  if (argc != 10) {
    std::fprintf(stderr, "usage: %s PORT USER PASSWORD REMOTE_FOLDER COUNT SIZE METHOD LIMIT OUT_FOLDER\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string folder = argv[4];
  const int count = std::atoi(argv[5]);
  const std::string size = argv[6];
  const int method = std::atoi(argv[7]);
  const int limit = std::atoi(argv[8]);
  const std::string out = argv[9];
  test::TempRegistry registry;
  SetTheTempFolder(out + "/");
  WriteProfileInt(kSettingsSection, "TransferMethod", method);
  WriteProfileInt(kSettingsSection, "LimitTransfers", limit > 0 ? 1 : 0);
  WriteProfileInt(kSettingsSection, "MaxTransfers", limit);

  CProfile site("Bench");
  site.host = "127.0.0.1";
  site.port = port;
  site.login = argv[2];
  site.password = argv[3];
  site.pasvMode = 1;
  site.retries = 1;

  CTarnwickApp program;
  CMainFrame& frame = program.Frame();
  frame.show();
  if (!std::getenv("TARN_BENCH_NO_MANAGER")) frame.ShowTransferManager();
  // The user opened the windows before queueing the downloads: their first
  // paints are over when the probe starts.
  {
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
  }

  // The probe: how late a 5 ms timer fires while the workers run.
  const bool trace = app.trace;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.elapsed();
  double lastCpu = ThreadCpuMs();
  double lastWait = trace ? RunQueueWaitMs() : 0;
  double worstBusy = 0;  // the UI thread's own CPU time in the worst period
  qint64 worstLate = 0;
  int lateFrames = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    const double cpu = ThreadCpuMs();
    const qint64 late = now - last - 5;
    worstLate = std::max(worstLate, late);
    worstBusy = std::max(worstBusy, cpu - lastCpu);
    if (late > 16) {
      ++lateFrames;
      if (trace)
        std::fprintf(stderr, "late %lld ms at %lld ms, UI thread busy %.1f ms and waiting for a core %.1f ms of it\n",
                     static_cast<long long>(late), static_cast<long long>(now), cpu - lastCpu,
                     RunQueueWaitMs() - lastWait);
    }
    last = now;
    lastCpu = cpu;
    if (trace) lastWait = RunQueueWaitMs();
  });
  probe.start(5);

  // The progress windows: how many were made, and most shown at once.
  size_t windowsMade = 0;
  int mostShown = 0;
  QTimer windowCount;
  QObject::connect(&windowCount, &QTimer::timeout, [&] {
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!qobject_cast<CTransferProgressDlg*>(widget)) continue;
      if (!widget->property("benchSeen").toBool()) {
        widget->setProperty("benchSeen", true);
        ++windowsMade;
      }
      shown += widget->isVisible();
    }
    mostShown = std::max(mostShown, shown);
  });
  windowCount.start(100);

  const DateLocale locale = DateLocale::UsEnglish();
  const ListingContext context = ListingContext::ForNow(locale);
  QElapsedTimer wall;
  wall.start();
  const double cpuAtStart = ThreadCpuMs();
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big-%02d.bin", i);
    ServerKind kind = ServerKind::Unix;
    const CFTPItem entry(kind, folder, "-rw-r--r-- 1 u g " + size + " Mar 05  2024 " + name, nullptr, context);
    program.Transfers().AddDownload(site, entry, out + "/" + name);
  }
  int complete = 0;
  int ended = 0;
  // The UI thread sleeps in its event loop as the program's does; a check
  // every 50 ms ends the loop when every item has ended. (processEvents with
  // a time bound does not wait for events: looping on it kept the UI thread
  // busy all the time, competing with the workers and losing the scheduler's
  // favour for a thread that mostly sleeps.)
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    complete = ended = 0;
    program.Transfers().ForEach([&](CTransferItem& item) {
      const TransferState state = item.State();
      complete += state == TransferState::Complete;
      ended += state != TransferState::Pending && state != TransferState::Active;
    });
    if (ended >= count || wall.elapsed() > 1800000) loop.quit();
  });
  check.start(50);
  loop.exec();
  check.stop();
  const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
  const double uiCpu = ThreadCpuMs() - cpuAtStart;
  probe.stop();
  windowCount.stop();
  std::printf(
      "method=%d limit=%d files=%d complete=%d wall_s=%.2f ui_worst_late_ms=%lld ui_worst_busy_ms=%.1f "
      "ui_cpu_ms=%.0f late_frames=%d progress_windows_made=%zu most_shown=%d\n",
      method, limit, count, complete, seconds, static_cast<long long>(worstLate), worstBusy, uiCpu, lateFrames,
      windowsMade, mostShown);
  if (app.trace) {
    std::vector<std::pair<std::string, TimedApplication::Cost>> costs(app.costs.begin(), app.costs.end());
    std::sort(costs.begin(), costs.end(), [](auto& a, auto& b) { return a.second.worstNs > b.second.worstNs; });
    for (size_t i = 0; i < costs.size() && i < 15; ++i)
      std::fprintf(stderr, "%-50s worst %.2f ms total %.1f ms count %d\n", costs[i].first.c_str(),
                   costs[i].second.worstNs / 1e6, costs[i].second.totalNs / 1e6, costs[i].second.count);
  }
  return complete == count ? 0 : 1;
}
