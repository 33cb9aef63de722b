// Drags of remote entries out to the desktop's file managers. A drag
// carries the routes a target can answer through (RemoteDragData); the
// answer is decided at once, inside the target's request, by the drag's
// DragOut, and the downloads with their questions run afterwards, on the
// event loop, once the drag loop has ended. Lives as long as the main
// window; UI thread only.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "model/RemoteEntry.h"
#include "session/CopyHook.h"

class QWidget;

namespace tarn {

class ArkDndExtract;
class CTarnwickDoc;
class DownloadQuestions;
class DragOut;
class XdsSource;

class DragOutController : public QObject {
  Q_OBJECT

 public:
  // `window` (the parent) is raised before the questions;
  // `copyHookLibrary` is where tarnext is loaded from.
  DragOutController(CTarnwickDoc* doc, QWidget* window, std::string copyHookLibrary);
  ~DragOutController() override;

  // Runs a drag of `entries` from `source` with the row's image; returns
  // when the drag loop ends (the target may answer later).
  void Drag(QWidget* source, std::vector<RemoteEntry> entries, const QPixmap& image, const QPoint& hotSpot);
  // The questions the downloads ask; tests answer them (null: the dialogs).
  void SetDownloadQuestions(DownloadQuestions* questions) { questions_ = questions; }
  ArkDndExtract& Ark() { return *ark_; }

  // Ark's route, as the D-Bus call hands it on: the folder a target named
  // for the current drag.
  void ArkNamed(const QString& path);

 signals:
  // A destination refused, or a drop that downloaded nothing, and why.
  void Failed(const QString& text);

 private:
  // Reports a refusal (log and Failed) for a folder as the target named it.
  void Refuse(const QString& named, const std::string& why);
  // Queues the downloads of `drag`, to run after the current event.
  void DeliverLater(const std::shared_ptr<DragOut>& drag);
  void Deliver(const std::shared_ptr<DragOut>& drag);
  // XDS's answer at the drop, while the target waits: "S" for a folder
  // taken, "E" for one refused; the property goes right after.
  QByteArray AnswerXds(const std::shared_ptr<DragOut>& drag);

  CTarnwickDoc* doc_;
  QPointer<QWidget> window_;
  CopyHook hook_;
  ArkDndExtract* ark_;
  std::unique_ptr<XdsSource> xds_;  // null off X11
  DownloadQuestions* questions_ = nullptr;
  std::shared_ptr<DragOut> current_;
  bool dragging_ = false;
};

}  // namespace tarn
