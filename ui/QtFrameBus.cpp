/*
 * Wakes the queued bus with a queued DispatchPending call on this object's thread.
 */
#include "ui/QtFrameBus.h"

#include <QMetaObject>
#include <QThread>

namespace tarn {

bool QtFrameBus::OnUiThread() const { return QThread::currentThread() == thread(); }

void QtFrameBus::Wake() {
  QMetaObject::invokeMethod(this, [this] { DispatchPending(); }, Qt::QueuedConnection);
}

}  // namespace tarn
