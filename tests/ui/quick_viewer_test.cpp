/*
 * Tests that the quick viewer picks its view from a file's bytes and keeps large files cheap: text
 * in a detected encoding, pictures as images, and everything else as a hex dump. Each test writes
 * files into a scratch folder, builds a CQuickViewer from the path, and reads back Shown(),
 * Encoding(), TextShown(), the window title and the status bar message. The text tests check the
 * bounds on bytes, lines and line length. The hex and line-feed tests also compare this process's
 * resident memory before and after opening the file.
 */
#include "ui/QuickViewer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QStatusBar>

#include <fstream>
#include <string>

#include "ui/HexView.h"
#include <QScreen>
#include <QScrollBar>
#include <tuple>

#include "tests/engine/TransferTestSupport.h"

namespace tarn {
namespace {

TEST(QuickViewerTest, TextInItsEncodingPicturesAsPicturesAndTheRestAsHex) {
  test::ScratchFolder scratch;
  struct Case {
    const char* name;
    std::string bytes;
    CQuickViewer::Kind kind;
    const char* encoding;
    const char* text;  // the start of what is shown
  };
  // The Latin-1 bytes FC DF decode to the same ü and ß as the UTF-8 file, so both expect the same
  // shown text. The UTF-16 file starts with the FF FE byte order mark. The NUL in data.bin sends
  // it to hex, with no encoding and no text.
  const Case cases[] = {
      {"utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e\n", CQuickViewer::Kind::Text, "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"latin1.txt", "Gr\xFC\xDF" "e\n", CQuickViewer::Kind::Text, "ISO-8859-1", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"utf16.txt", std::string("\xFF\xFEH\0i\0", 6), CQuickViewer::Kind::Text, "UTF-16LE", "Hi"},
      {"data.bin", std::string("\x01\x02\0ABC", 6), CQuickViewer::Kind::Hex, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteAll(scratch / c.name, c.bytes);
    CQuickViewer viewer(QString::fromStdString(scratch / c.name));
    EXPECT_EQ(viewer.Shown(), c.kind);
    EXPECT_EQ(viewer.Encoding().toStdString(), c.encoding);
    if (c.kind == CQuickViewer::Kind::Text)
      EXPECT_TRUE(viewer.TextShown().startsWith(QString::fromUtf8(c.text))) << viewer.TextShown().toStdString();
    else
      EXPECT_TRUE(viewer.TextShown().isEmpty());
    // The title holds the byte count of the file, e.g. "utf8.txt (8 bytes)" for G, r, two 2-byte
    // letters, e and a line feed.
    EXPECT_TRUE(viewer.windowTitle().startsWith(QStringLiteral("%1 (%2 bytes)").arg(c.name).arg(c.bytes.size())));
  }
  CQuickViewer hex(QString::fromStdString(scratch / "data.bin"));
  // A short last row is padded with spaces so its character column lines up with that of a full
  // row; unprintable bytes show as '.'.
  EXPECT_EQ(hex.HexRow(0).toStdString(), "00000000  01 02 00 41 42 43                                 |...ABC|");

  QImage picture(8, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(scratch / "red.png")));
  CQuickViewer image(QString::fromStdString(scratch / "red.png"));
  EXPECT_EQ(image.Shown(), CQuickViewer::Kind::Image);
  EXPECT_EQ(image.statusBar()->currentMessage().toStdString(), "8 x 4 pixels");
}

TEST(QuickViewerTest, ALongTextShowsItsFirstPartAndSaysSo) {
  test::ScratchFolder scratch;
  // Lines long enough that the byte bound comes before the line bound.
  std::string text;
  const std::string line = std::string(99, 'x') + "\n";
  while (text.size() <= static_cast<size_t>(CQuickViewer::kMaxTextBytes)) text += line;
  // 100-byte lines: the byte bound must be reached while fewer lines than the line bound have been
  // read, so this test exercises only the byte cut.
  ASSERT_LT(CQuickViewer::kMaxTextBytes / static_cast<qint64>(line.size()), CQuickViewer::kMaxTextLines);
  test::WriteAll(scratch / "long.txt", text);
  CQuickViewer viewer(QString::fromStdString(scratch / "long.txt"));
  // Every byte here is ASCII, so the count of characters shown equals the count of bytes.
  EXPECT_EQ(viewer.TextShown().size(), CQuickViewer::kMaxTextBytes);
  EXPECT_TRUE(viewer.statusBar()->currentMessage().contains(QStringLiteral("showing the first 4194304 of")));
}

// The resident memory of this process, from /proc/self/statm.
qint64 ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  qint64 pages = 0, resident = 0;
  // The first field of statm is the total program size and the second is resident pages, both
  // counted in pages.
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(QuickViewerTest, TheHexViewOfA6GBFileLaysOutOnlyTheRowsOnScreen) {
  // A sparse file: 6 GB that take no disk space. The old view laid out one
  // row per 16 bytes (28 s, 4.7 GB, and a crash under an 8 GB address-space
  // limit, having mapped the whole file).
  test::ScratchFolder scratch;
  const std::string path = scratch / "big.bin";
  // Five bytes past a multiple of 16 leave a short last row: (6000000005 + 15) / 16 = 375000001
  // rows, the last starting at offset 6000000000 and holding only "tail!".
  const qint64 size = 6'000'000'000 + 5;
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing, so only the two pwrite regions hold data on
    // disk.
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, "\x01\x02", 2, 0), 2);
    ASSERT_EQ(pwrite(fd, "tail!", 5, size - 5), 5);
    close(fd);
  }
  const qint64 before = ResidentBytes();
  CQuickViewer viewer(QString::fromStdString(path));
  ASSERT_EQ(viewer.Shown(), CQuickViewer::Kind::Hex);
  viewer.show();
  QApplication::processEvents();
  HexView* hex = viewer.Hex();
  ASSERT_NE(hex, nullptr);
  // repaint() paints at once, so the counters read next describe this paint.
  hex->viewport()->repaint();
  EXPECT_EQ(hex->RowCount(), (size + 15) / 16);
  EXPECT_GT(hex->RowsFormattedLastPaint(), 0);
  // One row more than fits allows for a row cut off at the bottom edge.
  EXPECT_LE(hex->RowsFormattedLastPaint(), hex->RowsInView() + 1);
  EXPECT_LE(hex->BytesHeld(), CQuickViewer::kHexWindowBytes);
  EXPECT_EQ(viewer.HexRow(0).left(16).toStdString(), "00000000  01 02 ");

  // The last row, at the end of the scroll range, reads only its part.
  hex->ScrollToRow(hex->RowCount());
  hex->viewport()->repaint();
  EXPECT_EQ(hex->TopRow(), hex->RowCount() - hex->RowsInView());
  EXPECT_LE(hex->RowsFormattedLastPaint(), hex->RowsInView() + 1);
  EXPECT_LE(hex->BytesHeld(), CQuickViewer::kHexWindowBytes);
  const QString last = viewer.HexRow(hex->RowCount() - 1);
  // The field width of 8 is a minimum: 6000000000 is 165a0bc00 in hex, nine lowercase digits.
  EXPECT_TRUE(last.startsWith(QStringLiteral("%1  ").arg((size - 1) / 16 * 16, 8, 16, QLatin1Char('0')))) << last.toStdString();
  EXPECT_TRUE(last.endsWith(QStringLiteral("|tail!|"))) << last.toStdString();
  // The middle, by the scroll bar as a user drags it.
  hex->verticalScrollBar()->setValue(hex->verticalScrollBar()->maximum() / 2);
  hex->viewport()->repaint();
  // Dragging to half the scroll bar's range must land within 0.1% of the middle row.
  EXPECT_NEAR(static_cast<double>(hex->TopRow()), static_cast<double>(hex->RowCount()) / 2, hex->RowCount() / 1000.0);
  EXPECT_LE(hex->BytesHeld(), CQuickViewer::kHexWindowBytes);
  // Far below the 100 MB the whole window may cost.
  EXPECT_LT(ResidentBytes() - before, qint64{100} << 20);
}

TEST(QuickViewerTest, FourMiBOfLineFeedsShowTheFirstLinesAndSaySo) {
  // 18 s and 1.85 GB in a text view of one block per line.
  test::ScratchFolder scratch;
  const std::string path = scratch / "feeds.txt";
  test::WriteAll(path, std::string(4 << 20, '\n'));
  const qint64 before = ResidentBytes();
  CQuickViewer viewer(QString::fromStdString(path));
  ASSERT_EQ(viewer.Shown(), CQuickViewer::Kind::Text);
  auto* text = qobject_cast<QPlainTextEdit*>(viewer.centralWidget());
  ASSERT_NE(text, nullptr);
  // Text ending in a line feed gives the document one more, empty block after the last line.
  EXPECT_EQ(text->blockCount(), CQuickViewer::kMaxTextLines + 1);  // the last, empty line after the cut
  EXPECT_EQ(viewer.TextShown().count(QLatin1Char('\n')), CQuickViewer::kMaxTextLines);
  EXPECT_EQ(viewer.statusBar()->currentMessage().toStdString(),
            "UTF-8 - showing the first " + std::to_string(CQuickViewer::kMaxTextLines) + " lines (" +
                std::to_string(CQuickViewer::kMaxTextLines) + " of " + std::to_string(4 << 20) + " bytes)");
  EXPECT_LT(ResidentBytes() - before, qint64{100} << 20);
}

TEST(QuickViewerTest, TheLineBoundCountsCrLfAndLoneCrAndUtf16LineEnds) {
  test::ScratchFolder scratch;
  const qint64 n = CQuickViewer::kMaxTextLines;
  // Each UTF-16LE line "a\n" is 4 bytes after the 2-byte byte order mark; ten lines beyond the
  // bound make sure a cut happens.
  std::string crlf, cr, utf16 = "\xFF\xFE";
  for (qint64 i = 0; i < n + 10; ++i) {
    crlf += "ab\r\n";
    cr += "ab\r";
    utf16 += std::string("a\0\n\0", 4);
  }
  for (const auto& [name, bytes, shownBytes] :
       {std::tuple{"crlf.txt", crlf, 4 * n}, std::tuple{"cr.txt", cr, 3 * n}, std::tuple{"utf16.txt", utf16, 2 + 4 * n}}) {
    SCOPED_TRACE(name);
    test::WriteAll(scratch / name, bytes);
    CQuickViewer viewer(QString::fromStdString(scratch / name));
    auto* text = qobject_cast<QPlainTextEdit*>(viewer.centralWidget());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->blockCount(), n + 1);
    EXPECT_TRUE(viewer.statusBar()->currentMessage().contains(
        QStringLiteral("showing the first %1 lines (%2 of %3 bytes)").arg(n).arg(shownBytes).arg(bytes.size())))
        << viewer.statusBar()->currentMessage().toStdString();
  }
  // Exactly the bound: nothing is cut and nothing said.
  test::WriteAll(scratch / "exact.txt", std::string(n, '\n'));
  // n line feeds make exactly n lines, so nothing is cut and the status shows only the encoding.
  CQuickViewer exact(QString::fromStdString(scratch / "exact.txt"));
  EXPECT_EQ(exact.statusBar()->currentMessage().toStdString(), "UTF-8");
}

TEST(QuickViewerTest, ALongLineIsShownInPiecesAndSaysSo) {
  // One line of 4 MiB took 4 s to lay out.
  test::ScratchFolder scratch;
  // If the bounds are 4194304 bytes and 4096 characters, as the status texts expect, this is 1024
  // pieces.
  const qint64 pieces = CQuickViewer::kMaxTextBytes / CQuickViewer::kMaxLineChars;
  test::WriteAll(scratch / "line.txt", std::string(CQuickViewer::kMaxTextBytes, 'x'));
  CQuickViewer viewer(QString::fromStdString(scratch / "line.txt"));
  auto* text = qobject_cast<QPlainTextEdit*>(viewer.centralWidget());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->blockCount(), pieces);
  // A block's length counts its separator, hence the minus one.
  EXPECT_EQ(text->document()->firstBlock().length() - 1, CQuickViewer::kMaxLineChars);
  // A line feed is put between each pair of pieces: pieces - 1 extra characters.
  EXPECT_EQ(viewer.TextShown().size(), CQuickViewer::kMaxTextBytes + pieces - 1);
  EXPECT_EQ(viewer.statusBar()->currentMessage().toStdString(),
            "UTF-8 - lines longer than 4096 characters shown in pieces");
  // A surrogate pair at the cut stays whole; a line of exactly the bound is
  // not cut.
  QString pair = QString(CQuickViewer::kMaxLineChars - 1, u'y') + QString::fromUcs4(U"\U0001F600") + u'z';
  // The pair takes UTF-16 positions kMaxLineChars - 1 and kMaxLineChars, straddling the cut, so
  // the first piece must end after the whole pair.
  test::WriteAll(scratch / "pair.txt", pair.toStdString());
  CQuickViewer paired(QString::fromStdString(scratch / "pair.txt"));
  EXPECT_TRUE(paired.TextShown().startsWith(QString(CQuickViewer::kMaxLineChars - 1, u'y') + QString::fromUcs4(U"\U0001F600") + u'\n'))
      << paired.TextShown().right(4).toStdString();
  test::WriteAll(scratch / "exact.txt", std::string(CQuickViewer::kMaxLineChars, 'x') + "\n");
  CQuickViewer exact(QString::fromStdString(scratch / "exact.txt"));
  // A line of exactly kMaxLineChars plus its line feed is shown unchanged.
  EXPECT_EQ(exact.TextShown().size(), CQuickViewer::kMaxLineChars + 1);
  EXPECT_EQ(exact.statusBar()->currentMessage().toStdString(), "UTF-8");
}

TEST(QuickViewerTest, APictureOfMorePixelsThanTheBoundIsShownAsBytes) {
  test::ScratchFolder scratch;
  // 9 million pixels must fall back to hex and 2000 x 2000 = 4 million must show, so the pixel
  // bound lies between the two.
  QImage big(3000, 3000, QImage::Format_Mono);  // 9 million pixels, 1 MB here
  big.fill(0);
  ASSERT_TRUE(big.save(QString::fromStdString(scratch / "big.png")));
  CQuickViewer viewer(QString::fromStdString(scratch / "big.png"));
  EXPECT_EQ(viewer.Shown(), CQuickViewer::Kind::Hex);
  EXPECT_TRUE(viewer.statusBar()->currentMessage().endsWith(QStringLiteral("a picture too large to show")));
  QImage small(2000, 2000, QImage::Format_Mono);
  small.fill(0);
  ASSERT_TRUE(small.save(QString::fromStdString(scratch / "small.png")));
  CQuickViewer shown(QString::fromStdString(scratch / "small.png"));
  EXPECT_EQ(shown.Shown(), CQuickViewer::Kind::Image);
}

TEST(QuickViewerTest, TheWindowOpensInsideTheScreensAvailableArea) {
  test::ScratchFolder scratch;
  test::WriteAll(scratch / "a.txt", "text\n");
  CQuickViewer viewer(QString::fromStdString(scratch / "a.txt"));
  viewer.show();
  QApplication::processEvents();
  const QRect area = viewer.screen()->availableGeometry();
  // frameGeometry includes the window frame, so the frame must fit inside the area too.
  EXPECT_TRUE(area.contains(viewer.frameGeometry()));
}

}  // namespace
}  // namespace tarn
