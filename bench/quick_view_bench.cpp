// Measures Quick View opening large files, offscreen: the time from the
// window's construction to its first paint and the memory it added, for
//   - the hex view of a sparse 6 GB file (was 28 s and 4.7 GB),
//   - the text view of 4 MiB of line feeds (was 18 s and 1.85 GB),
//   - the text view of 4 MiB in one line, and of 4 MiB of short lines.
// The target is under 1 s and under 100 MB each.
//
//   QT_QPA_PLATFORM=offscreen build/bench/quick_view_bench [folder]
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"
#include "ui/QuickViewer.h"

using namespace tarn;

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool Measure(const char* what, const std::string& path) {
  const long before = ResidentKiB();
  QElapsedTimer timer;
  timer.start();
  auto* viewer = new CQuickViewer(QString::fromStdString(path));
  viewer->show();
  viewer->repaint();
  QApplication::processEvents();
  const qint64 ms = timer.elapsed();
  const long added = ResidentKiB() - before;
  std::printf("%-34s %6lld ms  %7ld KiB added\n", what, static_cast<long long>(ms), added);
  delete viewer;
  QApplication::processEvents();
  return ms < 1000 && added < 100 * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  test::TempDir scratch;
  const std::string folder = argc > 1 ? argv[1] : scratch.path().string();
  const std::string sparse = folder + "/sparse-6g.bin";
  {
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, 6'000'000'000) != 0 || pwrite(fd, "\x01", 1, 0) != 1) return 2;
    close(fd);
  }
  std::ofstream(folder + "/feeds.txt") << std::string(4 << 20, '\n');
  std::ofstream(folder + "/one-line.txt") << std::string(4 << 20, 'x');
  std::string shortLines;
  while (shortLines.size() < (4u << 20)) shortLines += "a line\n";
  std::ofstream(folder + "/short-lines.txt") << shortLines;
  bool ok = true;
  ok = Measure("hex view, sparse 6 GB file", sparse) && ok;
  ok = Measure("text view, 4 MiB of line feeds", folder + "/feeds.txt") && ok;
  ok = Measure("text view, 4 MiB in one line", folder + "/one-line.txt") && ok;
  ok = Measure("text view, 4 MiB of short lines", folder + "/short-lines.txt") && ok;
  unlink(sparse.c_str());
  return ok ? 0 : 1;
}
