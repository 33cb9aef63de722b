// Saves one picture of the Options sheet per page, PREFIX-<page>.png, for
// scripts/screenshot.sh: the real sheet over a fresh registry holding a few
// sample values.
#include <QApplication>
#include <QTabWidget>

#include <string>

#include "settings/Settings.h"
#include "tests/support/TempRegistry.h"
#include "transfer/AsciiFiles.h"
#include "folders/FTPDir.h"
#include "ui/OptionsSheet.h"

using namespace tarn;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Without a prefix argument the program exits with 2 before any window is built; 1 means a
  // page's picture could not be saved, and 0 means every page was saved.
  if (argc < 2) return 2;
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  test::TempRegistry registry;
  WriteProfileString(kSettingsSection, "Email", "ann@example.org");
  WriteProfileString(kSettingsSection, "DownloadPath", "/home/ann/Downloads/");
  WriteProfileString(kSettingsSection, "TmpPath", "/run/user/1000/tarn/");
  WriteProfileString(kSettingsSection, "FirewallHost", "gate.example.org");
  // Filling both file-type lists keeps the File Types page's list boxes from showing empty in its
  // picture.
  SetTheDescriptionFileNames({"index", "index.txt", "00-index.txt", "00_index.txt", "00index"});
  AsciiFiles::Instance().SetExtensions({".txt", ".htm", ".html"});

  COptionsSheet sheet;
  sheet.move(40, 40);
  sheet.show();
  // The names are indexed by tab position, so they must follow the sheet's tab order and cover
  // kPageCount pages; with prefix "shot", page 1 is saved as shot-paths.png.
  const char* names[] = {"general", "paths", "connection", "transfers", "firewall", "file-types"};
  for (int i = 0; i < COptionsSheet::kPageCount; ++i) {
    sheet.Tabs()->setCurrentIndex(i);
    // A few passes of the event loop let the newly chosen tab lay out and paint before it is
    // grabbed.
    for (int n = 0; n < 5; ++n) QApplication::processEvents();
    if (!sheet.grab().save(prefix + QStringLiteral("-%1.png").arg(QLatin1String(names[i])))) return 1;
  }
  return 0;
}
