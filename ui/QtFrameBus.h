// The frame bus of the running program: messages from session, worker and
// loader threads are queued for the UI thread, which Qt wakes with a queued
// call, and handled there in order. A sender of Send waits on an event (never
// on the UI thread's event loop) until its message was handled, until its
// stop event is set, or until the bus is shut down.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Event.h"
#include "platform/FrameBus.h"

namespace tarn {

class QtFrameBus : public QObject, public FrameBus {
  Q_OBJECT

 public:
  using Handler = std::function<intptr_t(const FrameMessage&)>;

  // Lives on the thread that creates it, which becomes the UI thread.
  explicit QtFrameBus(Handler handler, QObject* parent = nullptr);
  ~QtFrameBus() override;

  void Post(FrameMessage message) override;
  bool Send(FrameMessage message, Event* stopEvent, intptr_t* result = nullptr) override;

  // Ends the bus: every waiting sender gives up, later messages go nowhere.
  void ShutDown();

  // Handles every waiting message in order (UI thread); how many.
  int DispatchPending();

 private:
  intptr_t Handle(const FrameMessage& message);
  struct SendState;
  struct Pending {
    FrameMessage message;
    std::shared_ptr<SendState> send;  // null for posted messages
  };

  // Queues (mutex held by the caller) and wakes the UI thread once.
  void EnqueueLocked(Pending pending);

  Handler handler_;
  std::mutex mutex_;
  std::deque<Pending> queue_;
  bool wakePending_ = false;
  bool shutDown_ = false;
  Event closed_{Event::Mode::ManualReset};
};

}  // namespace tarn
