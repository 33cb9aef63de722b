// What a drag of remote entries offers a drop target. Never text/uri-list:
// the GTK file managers prefer it to XDS and would copy files that do not
// exist yet. Instead:
//  - "XdndDirectSave0" (X11 only): the target asks for it at the drop,
//    after writing the address it wants into the drag's property; the
//    answer ("S" taken, "E" refused) comes from the XDS handler;
//  - Ark's two formats (when the D-Bus object is up): the bus name and the
//    object path Dolphin calls extractSelectedFilesTo on;
//  - a private format with the entries' remote paths, so our own windows
//    know the drag as ours.
#pragma once

#include <QMimeData>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "model/RemoteEntry.h"

namespace tarn {

class RemoteDragData : public QMimeData {
  Q_OBJECT

 public:
  static const QString kXdsFormat;
  static const QString kArkServiceFormat;
  static const QString kArkPathFormat;
  static const QString kRemoteItemsFormat;

  struct ArkObject {
    QString service;  // the program's unique name on the session bus
    QString path;     // "/DndExtract/<n>"
  };
  // The XDS answer, asked for at the drop: one byte, "S" or "E".
  using XdsAnswer = std::function<QByteArray()>;

  // `xds` empty: no XDS (not X11). `ark` with an empty service: no Ark route.
  RemoteDragData(const std::vector<RemoteEntry>& entries, XdsAnswer xds, ArkObject ark);

  QStringList formats() const override;
  bool hasFormat(const QString& format) const override;

  // The remote paths a private drag carries (empty when `data` is none of ours).
  static std::vector<std::string> RemotePaths(const QMimeData& data);

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override;

 private:
  QByteArray remotePaths_;
  XdsAnswer xds_;
  ArkObject ark_;
};

}  // namespace tarn
