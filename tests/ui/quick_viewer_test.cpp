#include "ui/QuickViewer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStatusBar>

#include <string>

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
    EXPECT_TRUE(viewer.windowTitle().startsWith(QStringLiteral("%1 (%2 bytes)").arg(c.name).arg(c.bytes.size())));
  }
  CQuickViewer hex(QString::fromStdString(scratch / "data.bin"));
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
  std::string text;
  while (text.size() <= static_cast<size_t>(CQuickViewer::kMaxTextBytes)) text += "line of text\n";
  test::WriteAll(scratch / "long.txt", text);
  CQuickViewer viewer(QString::fromStdString(scratch / "long.txt"));
  EXPECT_EQ(viewer.TextShown().size(), CQuickViewer::kMaxTextBytes);
  EXPECT_TRUE(viewer.statusBar()->currentMessage().contains(QStringLiteral("showing the first 4194304 of")));
}

}  // namespace
}  // namespace tarn
