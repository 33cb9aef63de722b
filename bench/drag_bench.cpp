// Measures a drag out of a large folder, offscreen: the time from the
// pointer's move past the drag distance, with every row selected, to the
// drag handed on with its row picture and the entries as values; and the
// time to decide the answer a target waits for at the drop (the folder the
// target named checked, the destination kept). Best of five each.
//
//   QT_QPA_PLATFORM=offscreen build/bench/drag_bench [entries]
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QMouseEvent>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "folders/FTPDir.h"
#include "model/Listing.h"
#include "platform/DateLocale.h"
#include "session/DragOut.h"
#include "session/DropDestination.h"
#include "tests/support/TempRegistry.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"

using namespace tarn;

namespace {

void Mouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  test::TempRegistry registry;

  std::string text;
  for (int i = 0; i < count; ++i)
    text += "-rw-r--r-- 1 u g " + std::to_string(i * 37 % 100000) + " Mar 05  2024 file" + std::to_string(i) +
            ".txt\r\n";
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
  list.OnUpdate(kHintCurrentFolder, &folder);
  QApplication::processEvents();
  // A large folder's rows come once their order was worked out apart.
  if (auto* model = list.findChild<FolderListModel*>())
    while (model->IsSorting()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QTreeView* view = list.findChild<QTreeView*>();

  QElapsedTimer timer;
  qint64 handedOn = -1;
  size_t dragged = 0;
  QSize picture;
  list.SetDragStarter([&](QWidget*, std::vector<RemoteEntry> values, const QPixmap& image, const QPoint&) {
    handedOn = timer.nsecsElapsed();
    dragged = values.size();
    picture = image.size();
  });
  const QPoint press = view->visualRect(view->model()->index(0, 0)).center();
  qint64 bestStart = std::numeric_limits<qint64>::max();
  for (int run = 0; run < 5; ++run) {
    handedOn = -1;
    // A press and release without a drag leaves the pressed row alone
    // selected: every run starts from all of them.
    view->selectAll();
    Mouse(view->viewport(), QEvent::MouseButtonPress, press, Qt::LeftButton);
    timer.start();
    Mouse(view->viewport(), QEvent::MouseMove, press + QPoint(40, 0), Qt::LeftButton);
    if (handedOn >= 0 && dragged == static_cast<size_t>(count)) bestStart = std::min(bestStart, handedOn);
    Mouse(view->viewport(), QEvent::MouseButtonRelease, press + QPoint(40, 0), Qt::NoButton);
  }
  if (bestStart == std::numeric_limits<qint64>::max()) {
    std::fprintf(stderr, "no drag of every row started\n");
    return 1;
  }

  const std::filesystem::path destination = std::filesystem::temp_directory_path() / "tarn-drag-bench";
  std::filesystem::create_directories(destination);
  const std::string uri = "file://" + destination.string() + "/file0.txt";
  qint64 bestAnswer = std::numeric_limits<qint64>::max();
  for (int run = 0; run < 5; ++run) {
    DragOut drag(list.SelectedEntries(), 1);
    timer.start();
    const DropFolder answer = drag.Answer(FolderFromXdsUri(uri, ThisHostName()));
    const qint64 took = timer.nsecsElapsed();
    if (!answer.Taken()) {
      std::fprintf(stderr, "the folder was refused: %s\n", answer.refusal.c_str());
      return 1;
    }
    bestAnswer = std::min(bestAnswer, took);
  }
  std::filesystem::remove_all(destination);

  std::printf("%d rows selected: drag handed on with its %dx%d picture and %zu entries in %.2f ms "
              "(limit 100 ms); the answer at the drop decided in %.3f ms (limit 50 ms); best of 5\n",
              count, picture.width(), picture.height(), dragged, bestStart / 1e6, bestAnswer / 1e6);
  return 0;
}
