// Shows the Transfer Manager with an item in every state, a progress window
// in the middle of a download, the Confirm File Replace question and the
// quick viewer with a text file, for
// scripts/screenshot.sh: the real windows with sample items, no server
// needed. Runs until it is terminated.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "platform/Event.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferProgress.h"
#include "ui/ConfirmReplace.h"
#include "ui/MimeFileTypes.h"
#include "ui/QuickViewer.h"
#include "ui/TransferManager.h"
#include "ui/TransferProgressWindow.h"

using namespace tarn;

// Builds a still scene of the real transfer windows for screenshots, fed with sample data and no
// server. Six items, one per state in the state table, go into a CTransferList shown by the
// Transfer Manager. A TransferProgress run by a hand-set clock reports into a progress window. A
// replace question compares two file descriptions, and a quick viewer opens a text file written to
// a temporary folder.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  EnsureIconTheme();
  test::TempRegistry registry;
  CTransferList list;
  const char* names[] = {"gcc-13.2.0.tar.xz", "emacs-29.1.tar.gz", "README", "ls-lR.gz", "linux-6.6.iso",
                         "coreutils-9.4.tar.xz"};
  // Paired with names by index, so the Active entry is the second file and the Error entry the
  // fourth, the file the failure text below names.
  const TransferState states[] = {TransferState::Complete, TransferState::Active,    TransferState::Complete,
                                  TransferState::Error,    TransferState::Cancelled, TransferState::Pending};
  for (int i = 0; i < 6; ++i) {
    auto item = std::make_unique<CTransferItem>(CProfile("GNU mirror"),
                                                test::RemoteFile(std::string("/pub/gnu/") + names[i], 1000000),
                                                std::string("/home/ann/Downloads/") + names[i]);
    item->SetState(states[i]);
    // Only the Active item gets a percent and a rate, so only its row fills the Progress and Bps
    // columns.
    if (states[i] == TransferState::Active) {
      item->SetPercent(37.2);
      item->SetRate(51200);
    }
    if (states[i] == TransferState::Error) item->SetFailure("550 ls-lR.gz: Permission denied.");
    list.Add(std::move(item));
  }
  CTransferManagerDlg manager(list);
  manager.move(20, 260);
  manager.resize(700, 240);
  manager.show();

  // Nothing here ever sets this event, so the progress window stays up.
  Event cancel(Event::Mode::ManualReset);
  uint64_t now = 0;
  auto shown = test::DownloadItem("/pub/gnu/emacs-29.1.tar.gz", 1000000, "/home/ann/Downloads/emacs-29.1.tar.gz");
  ProgressWindowView view(cancel);
  // The clock lambda reads now by reference, so setting now to 8000 before TimerTick makes 372000
  // bytes over 8000 ms, a rate of 46500 bytes/sec.
  TransferProgress progress(cancel, nullptr, &view, [&] { return now; });
  progress.Start(*shown);
  progress.Update(372000);
  now = 8000;
  progress.TimerTick();
  const QDateTime older(QDate(2024, 1, 2), QTime(9, 30));
  const QDateTime newer(QDate(2024, 3, 5), QTime(6, 7));
  const QIcon archive = QIcon::fromTheme(QStringLiteral("package-x-generic"));
  // Same name on both sides but a different size and time, so the question has differences to
  // show.
  CConfirmReplaceDlg replace({QStringLiteral("emacs-29.1.tar.gz"), 51200000, older, archive},
                             {QStringLiteral("emacs-29.1.tar.gz"), 51213824, newer, archive});
  replace.move(420, 0);
  replace.show();

  // The folder and the file in it last until main's scope ends, which exec never reaches while the
  // windows run.
  QTemporaryDir folder;
  const QString readme = folder.filePath(QStringLiteral("README"));
  QFile file(readme);
  // If the open fails nothing is written, but the viewer is still opened on the path.
  if (file.open(QIODevice::WriteOnly))
    file.write("This is the GNU project's FTP site.\n\nMirrors of this site are listed in MIRRORS.\n"
               "Gr\xC3\xBC\xC3\x9F" "e aus Z\xC3\xBCrich.\n");
  file.close();
  auto* viewer = new CQuickViewer(readme);
  viewer->move(20, 510);
  viewer->resize(700, 240);
  viewer->show();
  return QApplication::exec();
}
