// The frame bus of the running program: messages from session, worker and
// loader threads are queued for the UI thread, which Qt wakes with one
// queued call per batch, and handled there in order.
#pragma once

#include <QObject>

#include "platform/QueuedFrameBus.h"

namespace tarn {

class QtFrameBus : public QObject, public QueuedFrameBus {
  Q_OBJECT

 public:
  // Lives on the thread that creates it, which becomes the UI thread.
  explicit QtFrameBus(Handler handler, QObject* parent = nullptr)
      : QObject(parent), QueuedFrameBus(std::move(handler)) {}

 protected:
  bool OnUiThread() const override;
  void Wake() override;
};

}  // namespace tarn
