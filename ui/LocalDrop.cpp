/*
 * Separates drags of local files from drags of the program's own remote entries, and turns the
 * dropped file addresses into paths.
 */
#include "ui/LocalDrop.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "ui/RemoteDragData.h"

namespace tarn {

bool OffersLocalFiles(const QMimeData& data) {
  return data.hasUrls() && !data.hasFormat(RemoteDragData::kRemoteItemsFormat);
}

std::vector<std::string> DroppedLocalPaths(const QMimeData& data) {
  std::vector<std::string> paths;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  return paths;
}

}  // namespace tarn
