#include "ui/AppIcon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace tarn {

QIcon BuiltInAppIcon() {
  // The build renders the SVG into these PNGs: drawing the SVG itself would
  // need Qt's SVG plugin, which the program does not otherwise depend on.
  QIcon icon;
  const QDir sizes(QStringLiteral(":/icons"));
  for (const QFileInfo& size : sizes.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
    icon.addFile(size.filePath() + QStringLiteral("/tarnwick.png"));
  return icon;
}

QIcon AppIcon() { return QIcon::fromTheme(QString::fromLatin1(kAppIconName), BuiltInAppIcon()); }

void UseAppIcon() {
  QApplication::setWindowIcon(AppIcon());
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
}

}  // namespace tarn
