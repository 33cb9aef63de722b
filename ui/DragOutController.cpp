/*
 * Runs drags of remote entries out of the window and turns a target's answer into downloads. Drag
 * builds a shared DragOut for the entries and the session, registers the Ark route and, where an
 * XdsSource exists, the XDS route, then blocks in QDrag::exec(). A target answers through ArkNamed
 * or AnswerXds, and DragOut::Answer decides at once whether the folder is taken; refusals go to
 * Refuse, which logs them and emits Failed. Downloads run only in Deliver, queued by DeliverLater
 * once exec() has returned, or straight from a route when its answer comes after the drag loop;
 * dragging_ tells the two apart.
 */
#include "ui/DragOutController.h"

#include <QApplication>
#include <QDrag>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "settings/TempFolder.h"
#include "engine/LogQueue.h"
#include "session/Document.h"
#include "session/DragOut.h"
#include "session/DropDestination.h"
#include "ui/ArkDndExtract.h"
#include "ui/DownloadQuestionsDialogs.h"
#include "ui/RemoteDragData.h"
#include "ui/XdsSource.h"

namespace tarn {

DragOutController::DragOutController(CTarnwickDoc* doc, QWidget* window, std::string copyHookLibrary)
    : QObject(window),
      doc_(doc),
      window_(window),
      hook_(std::move(copyHookLibrary)),
      ark_(new ArkDndExtract(this)),
      xds_(XdsSource::ForThisDisplay()) {
  connect(ark_, &ArkDndExtract::Named, this, &DragOutController::ArkNamed);
}

DragOutController::~DragOutController() = default;

void DragOutController::Drag(QWidget* source, std::vector<RemoteEntry> entries, const QPixmap& image,
                             const QPoint& hotSpot) {
  // dragging_ refuses a new drag while exec() of another one is still running.
  if (!doc_ || !doc_->HasSession() || entries.empty() || dragging_) return;
  auto drag = std::make_shared<DragOut>(std::move(entries), doc_->SessionNumber());
  // current_ keeps the last drag after Drag returns, so an Ark answer that arrives late still
  // finds it.
  current_ = drag;
  ark_->Register();
  // Qt owns the drag and its data, and keeps them until the target is
  // done, which may be after this returns, or after this window has gone.
  RemoteDragData::XdsAnswer xdsAnswer;
  if (xds_) {
    // The answer holds the controller weakly and the drag strongly; once the controller is gone it
    // answers "E".
    xdsAnswer = [self = QPointer<DragOutController>(this), drag]() -> QByteArray {
      return self ? self->AnswerXds(drag) : QByteArray("E");
    };
  }
  auto* data = new RemoteDragData(drag->Entries(), std::move(xdsAnswer),
                                  RemoteDragData::ArkObject{ark_->Service(), ark_->Path()});
  auto* qdrag = new QDrag(source);
  qdrag->setMimeData(data);
  if (!image.isNull()) {
    qdrag->setPixmap(image);
    qdrag->setHotSpot(hotSpot);
  }
  dragging_ = true;
  if (xds_) {
    // Runs inside exec()'s loop, once Qt owns XdndSelection for the drag.
    const std::string name = XdsFileName(drag->Entries().front().Name());
    // The offered name is built from the first entry only.
    QTimer::singleShot(0, this, [this, name] { xds_->Offer(name); });
  }
  // What exec() says is not read: targets report success and failure
  // alike; only a route's answer counts.
  qdrag->exec(Qt::CopyAction, Qt::CopyAction);
  dragging_ = false;
  // Answers taken while the loop ran did not deliver; their downloads are queued here instead.
  if (drag->HasDestination()) DeliverLater(drag);
}

void DragOutController::ArkNamed(const QString& path) {
  const std::shared_ptr<DragOut> drag = current_;
  if (!drag) return;
  // FolderFromArkPath gets the UTF-8 bytes of the named path together with the desktop folder and
  // this host's name.
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QByteArray named = path.toUtf8();
  const DropFolder answer =
      drag->Answer(FolderFromArkPath(std::string_view(named.constData(), static_cast<size_t>(named.size())),
                                     desktop.toStdString(), ThisHostName()));
  if (!answer.Taken()) {
    Refuse(path, answer.refusal);
    return;
  }
  // Dolphin waits for the call; the downloads follow it, and the drag's end.
  if (!dragging_) DeliverLater(drag);
}

QByteArray DragOutController::AnswerXds(const std::shared_ptr<DragOut>& drag) {
  const std::optional<std::string> written = xds_->Answer(kMaxDropAnswer);
  const DropFolder answer = drag->Answer(FolderFromXdsUri(written.value_or(std::string()), ThisHostName()));
  // Withdraw is queued to run after the current event rather than being called inside the answer.
  QTimer::singleShot(0, this, [this] { xds_->Withdraw(); });
  if (!answer.Taken()) {
    // Whatever the target wrote is shown short.
    Refuse(QString::fromUtf8(written.value_or(std::string()).c_str()).left(200), answer.refusal);
    return QByteArray("E");
  }
  if (!dragging_) DeliverLater(drag);
  return QByteArray("S");
}

void DragOutController::Refuse(const QString& named, const std::string& why) {
  const QString text = QStringLiteral("Unable to download to %1: %2.").arg(named, QString::fromStdString(why));
  TheLogQueue().PostFailure(text.toStdString() + "\r\n");
  emit Failed(text);
}

void DragOutController::DeliverLater(const std::shared_ptr<DragOut>& drag) {
  QTimer::singleShot(0, this, [this, drag] { Deliver(drag); });
}

void DragOutController::Deliver(const std::shared_ptr<DragOut>& drag) {
  // Without a document or a destination there is nothing to deliver.
  if (!doc_ || !drag->HasDestination()) return;
  if (window_) {
    window_->raise();
    window_->activateWindow();
  }
  DialogDownloadQuestions dialogs(window_);
  // Questions set by SetDownloadQuestions replace the dialogs, which live only for this call.
  DownloadQuestions& questions = questions_ ? *questions_ : dialogs;
  // The busy callback pushes a wait cursor on true and pops it on false, so each true needs a
  // matching false for the override cursor to come back.
  const DragOut::Delivery delivery = drag->Deliver(*doc_, hook_, TheTempFolder(), questions, [](bool busy) {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  });
  // A refusal from the delivery is reported against the drag's folder.
  if (!delivery.refusal.empty()) Refuse(QString::fromStdString(drag->Folder()), delivery.refusal);
}

}  // namespace tarn
