#include "ui/MimeFileTypes.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tarn {
namespace {

// The type of a file named only by its extension; an invalid or the
// default type ("application/octet-stream") when the database has none.
QMimeType TypeOf(std::string_view extension) {
  static const QMimeDatabase database;
  const QString name = QStringLiteral("file") + QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
  return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QIcon ThemeIcon(const QMimeType& type) {
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon;
}

}  // namespace

void EnsureIconTheme() {
  // Without a desktop session (a bare X server, the offscreen platform) Qt
  // knows no theme and looks in no theme folder; the XDG data folders'
  // "icons" and the theme the set-up script installs stand in. A desktop's
  // own theme is never replaced.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    const QString icons = data + QStringLiteral("/icons");
    if (!paths.contains(icons)) paths.append(icons);
  }
  QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

MimeFileTypes::MimeFileTypes()
    : folder_((EnsureIconTheme(), QIcon::fromTheme(QStringLiteral("folder")))),
      file_(QIcon::fromTheme(QStringLiteral("text-x-generic"),
                             QIcon::fromTheme(QStringLiteral("application-x-generic")))) {}

std::string MimeFileTypes::TypeName(std::string_view extension) {
  const QMimeType type = TypeOf(extension);
  if (!type.isValid() || type.isDefault()) return {};
  return type.comment().toStdString();
}

bool MimeFileTypes::AddIcon(std::string_view extension) {
  const QIcon icon = ThemeIcon(TypeOf(extension));
  if (icon.isNull()) return false;
  added_.append(icon);
  return true;
}

QIcon MimeFileTypes::Icon(int32_t index) const {
  if (index == FileTypeCache::kFolderImage) return folder_;
  if (index >= 2 && index - 2 < added_.size()) return added_[index - 2];
  return file_;
}

}  // namespace tarn
