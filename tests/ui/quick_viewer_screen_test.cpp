// Quick View on a screen smaller than its default size, placed away from the
// origin: its window must open inside the screen's available area. The
// offscreen platform takes its screens from a configuration file, so this
// test has a main of its own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/engine/TransferTestSupport.h"
#include "ui/QuickViewer.h"

namespace tarn {
namespace {

TEST(QuickViewerScreenTest, TheWindowOpensInsideTheScreensAvailableArea) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  ASSERT_LT(area.width(), CQuickViewer::kDefaultWidth);
  ASSERT_LT(area.height(), CQuickViewer::kDefaultHeight);
  test::ScratchFolder scratch;
  test::WriteAll(scratch / "a.txt", "some text\n");
  test::WriteAll(scratch / "b.bin", std::string(100000, '\0'));
  for (const char* name : {"a.txt", "b.bin"}) {
    SCOPED_TRACE(name);
    CQuickViewer viewer(QString::fromStdString(scratch / name));
    viewer.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_TRUE(area.contains(viewer.frameGeometry()))
        << viewer.frameGeometry().x() << "," << viewer.frameGeometry().y() << " " << viewer.frameGeometry().width()
        << "x" << viewer.frameGeometry().height() << " in " << area.x() << "," << area.y() << " " << area.width()
        << "x" << area.height();
  }
}

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
  // One screen of 600 x 400 pixels whose top-left corner is at 200, 100.
  char folder[] = "/tmp/tarn-screen-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string config = std::string(folder) + "/screens.json";
  std::ofstream(config) << R"({"screens": [{"name": "small", "x": 200, "y": 100, "width": 600, "height": 400,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::remove(config.c_str());
  rmdir(folder);
  return result;
}
