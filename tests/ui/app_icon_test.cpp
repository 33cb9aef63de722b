#include "ui/AppIcon.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace tarn {
namespace {

// Keeps the application's icon and desktop name as the test found them.
class AppIconTest : public ::testing::Test {
 protected:
  ~AppIconTest() override {
    QApplication::setWindowIcon(icon_);
    QGuiApplication::setDesktopFileName(desktopName_);
  }

 private:
  QIcon icon_ = QApplication::windowIcon();
  QString desktopName_ = QGuiApplication::desktopFileName();
};

TEST_F(AppIconTest, TheBuiltInCopyHasEveryThemeSizeDrawn) {
  const QIcon icon = BuiltInAppIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    const QImage picture = icon.pixmap(size, size).toImage();
    ASSERT_EQ(picture.size(), QSize(size, size)) << size;
    // A rounded square: clear in the corner, the folder opaque in the middle.
    EXPECT_LT(qAlpha(picture.pixel(0, 0)), 128) << size;
    EXPECT_EQ(qAlpha(picture.pixel(size / 2, size / 2)), 255) << size;
  }
}

TEST_F(AppIconTest, EveryWindowTakesTheApplicationIcon) {
  UseAppIcon();
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(16, 16).size(), QSize(16, 16));
  QWidget window;
  EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
  EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(kDesktopEntryId));
}

// The desktop entry the program names is the one the build installs, and it
// names the icon the program looks up in the theme.
TEST_F(AppIconTest, TheDesktopEntryNamesTheThemeIcon) {
  QFile entry(QStringLiteral(TARN_DATA_DIR "/") + QString::fromLatin1(kDesktopEntryId) +
              QStringLiteral(".desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text)) << entry.fileName().toStdString();
  const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("Icon=") + QString::fromLatin1(kAppIconName)));
  EXPECT_TRUE(QFile::exists(QStringLiteral(TARN_DATA_DIR "/") + QString::fromLatin1(kAppIconName) +
                            QStringLiteral(".svg")));
}

}  // namespace
}  // namespace tarn
