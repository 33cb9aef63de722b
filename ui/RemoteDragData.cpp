/*
 * Builds the data a drag of remote entries carries, and reads it back. The constructor encodes
 * every entry's full path once into a block of lines. formats() lists only the routes that are
 * live, and hasFormat() asks formats(). retrieveData() answers each format when a target asks for
 * it, so the XDS answer is computed at the drop rather than when the drag starts. RemotePaths()
 * undoes the constructor's encoding on any QMimeData.
 */
#include "ui/RemoteDragData.h"

#include <QVariant>

#include <utility>

namespace tarn {

const QString RemoteDragData::kXdsFormat = QStringLiteral("XdndDirectSave0");
const QString RemoteDragData::kArkServiceFormat = QStringLiteral("application/x-kde-ark-dndextract-service");
const QString RemoteDragData::kArkPathFormat = QStringLiteral("application/x-kde-ark-dndextract-path");
const QString RemoteDragData::kRemoteItemsFormat = QStringLiteral("application/x-tarnwick-remote-items");

RemoteDragData::RemoteDragData(const std::vector<RemoteEntry>& entries, XdsAnswer xds, ArkObject ark)
    : xds_(std::move(xds)), ark_(std::move(ark)) {
  // One percent-encoded path a line: a server's name may hold any byte.
  for (const RemoteEntry& entry : entries) {
    const std::string& path = entry.FullPath();
    // Keeping "/" leaves slashes readable but escapes line feeds and "%", so a path cannot split
    // across lines; e.g. "a\nb/c" becomes "a%0Ab/c".
    remotePaths_ += QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/");
    remotePaths_ += '\n';
  }
}

QStringList RemoteDragData::formats() const {
  QStringList list;
  if (xds_) list << kXdsFormat;
  if (!ark_.service.isEmpty()) list << kArkServiceFormat << kArkPathFormat;
  list << kRemoteItemsFormat;
  return list;
}

bool RemoteDragData::hasFormat(const QString& format) const { return formats().contains(format); }

QVariant RemoteDragData::retrieveData(const QString& format, QMetaType /*type*/) const {
  // Each format repeats the condition that formats() uses to list it, so a format that is not
  // offered yields an empty QVariant.
  if (format == kXdsFormat && xds_) return xds_();
  if (format == kArkServiceFormat && !ark_.service.isEmpty()) return ark_.service.toUtf8();
  if (format == kArkPathFormat && !ark_.service.isEmpty()) return ark_.path.toUtf8();
  if (format == kRemoteItemsFormat) return remotePaths_;
  return {};
}

std::vector<std::string> RemoteDragData::RemotePaths(const QMimeData& data) {
  std::vector<std::string> paths;
  if (!data.hasFormat(kRemoteItemsFormat)) return paths;
  for (const QByteArray& line : data.data(kRemoteItemsFormat).split('\n')) {
    // The block ends with a line feed, so split() gives a trailing empty piece, which is skipped.
    if (line.isEmpty()) continue;
    const QByteArray path = QByteArray::fromPercentEncoding(line);
    paths.emplace_back(path.constData(), static_cast<size_t>(path.size()));
  }
  return paths;
}

}  // namespace tarn
