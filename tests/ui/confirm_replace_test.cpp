/*
 * Tests the file-replace confirmation. The text helper turns a file's size and time into a
 * two-line description: the size in whole kilobytes with two decimals, then the long local date.
 * The dialog shows the existing and the incoming file, and its Answer reports which of its four
 * buttons closed it.
 */
#include "ui/ConfirmReplace.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

namespace tarn {
namespace {

TEST(ConfirmReplaceTest, SizesAreWholeKilobytesWithTwoDecimalsAndTheLongDate) {
  const QDateTime when(QDate(2024, 3, 5), QTime(6, 7, 8));
  struct Case {
    uint64_t bytes;
    const char* kilobytes;
  };
  // Sizes are cut down to whole kilobytes before the decimals are added: 1023 bytes gives 0.00KB
  // and 1536 gives 1.00KB, not 1.50. 5 GiB plus one byte gives 5242880.00KB, which needs the
  // 64-bit byte count.
  const Case cases[] = {{0, "0.00KB"}, {1023, "0.00KB"}, {1536, "1.00KB"}, {5368709120ULL + 1, "5242880.00KB"}};
  for (const Case& c : cases) {
    ReplaceFileInfo file{QStringLiteral("a.bin"), c.bytes, when, {}};
    EXPECT_EQ(ReplaceFileText(file), QStringLiteral("%1\nmodified on %2")
                                         .arg(QString::fromLatin1(c.kilobytes))
                                         .arg(QLocale().toString(when, QLocale::LongFormat)))
        << c.bytes;
  }
}

TEST(ConfirmReplaceTest, ShowsBothFilesAndAnswersWithTheButtonPressed) {
  const ReplaceFileInfo existing{QStringLiteral("report.pdf"), 2048, QDateTime(QDate(2024, 1, 2), QTime(3, 4)), {}};
  const ReplaceFileInfo remote{QStringLiteral("report.pdf"), 4096, QDateTime(QDate(2024, 3, 5), QTime(6, 7)), {}};
  const struct {
    const char* button;
    DownloadQuestions::Replace answer;
  } cases[] = {{"Yes", DownloadQuestions::Replace::Yes},
               {"Yes to All", DownloadQuestions::Replace::YesToAll},
               {"No", DownloadQuestions::Replace::No},
               {"Cancel", DownloadQuestions::Replace::Cancel}};
  for (const auto& c : cases) {
    CConfirmReplaceDlg dialog(existing, remote);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Confirm File Replace");
    EXPECT_EQ(dialog.Message()->text().toStdString(), "This folder already contains a file called 'report.pdf'.");
    EXPECT_TRUE(dialog.ExistingText()->text().startsWith(QStringLiteral("2.00KB\nmodified on ")));
    EXPECT_TRUE(dialog.RemoteText()->text().startsWith(QStringLiteral("4.00KB\nmodified on ")));
    QPushButton* button = dialog.findChild<QPushButton*>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr) << c.button;
    // A zero timer runs only once `exec()` has started its loop, so the click closes the dialog
    // from inside that loop.
    QTimer::singleShot(0, button, &QPushButton::click);
    dialog.exec();
    EXPECT_EQ(dialog.Answer(), c.answer) << c.button;
  }
}

}  // namespace
}  // namespace tarn
