#include "ui/ArkDndExtract.h"

#include <QDBusConnection>

namespace tarn {

ArkDndExtract::ArkDndExtract(QObject* parent) : QObject(parent), path_(QStringLiteral("/DndExtract/1")) {}

ArkDndExtract::~ArkDndExtract() {
  if (registered_) QDBusConnection::sessionBus().unregisterObject(path_);
}

bool ArkDndExtract::Register() {
  if (registered_) return true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  registered_ = bus.registerObject(path_, this, QDBusConnection::ExportScriptableSlots);
  return registered_;
}

QString ArkDndExtract::Service() const {
  return registered_ ? QDBusConnection::sessionBus().baseService() : QString();
}

void ArkDndExtract::extractSelectedFilesTo(const QString& path) {
  // The caller may send anything; a path longer than any answer taken is
  // cut here, still too long, and refused as such.
  emit Named(path.left(64 * 1024 + 1));
}

}  // namespace tarn
