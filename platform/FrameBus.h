// How session, worker and loader threads reach the main window: messages
// posted (queued, the sender goes on) or sent (the sender waits until the
// window has handled it). A send also gives up when the sender's stop event
// is set, so no thread deadlocks against a UI thread that is waiting for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace tarn {

class Event;

// The bus's own messages. Every layer that talks to the main window names
// its messages beside the code that sends them.
enum FrameMessageId : unsigned {
  // A message box asked from another thread; the payload is a MessageBoxRequest.
  WM_MESSAGE_BOX = 1300,
  // A function to run on the UI thread; the payload is a std::function<void()>.
  // Every bus runs it itself, before its handler sees anything.
  WM_UI_TASK = 1302,
};

// What a message carries beyond its numbers (a listing, a question, a
// task), shared so it lives as long as any copy of the message, whatever
// the sender does. It knows its type: a handler asks for the type it
// expects and gets null for any other, so nothing is cast back by trusting
// the message's id.
class FramePayload {
 public:
  FramePayload() = default;
  template <class T>
  static FramePayload Of(std::shared_ptr<T> value) {
    FramePayload payload;
    payload.type_ = value ? &typeid(T) : nullptr;
    payload.value_ = std::move(value);
    return payload;
  }
  // The value when it is a T, else null.
  template <class T>
  std::shared_ptr<T> As() const {
    return type_ && *type_ == typeid(T) ? std::static_pointer_cast<T>(value_) : nullptr;
  }
  explicit operator bool() const { return value_ != nullptr; }
  bool operator==(const FramePayload& other) const { return value_ == other.value_; }

 private:
  std::shared_ptr<void> value_;
  const std::type_info* type_ = nullptr;
};

struct FrameMessage {
  FrameMessage() = default;
  FrameMessage(unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0, std::string text = {})
      : id(id), wParam(wParam), lParam(lParam), text(std::move(text)) {}

  // A message that only says "something changed": the handler reads the
  // current value, so a second copy still waiting in the queue adds nothing.
  static FrameMessage Notice(unsigned id) {
    FrameMessage message(id);
    message.changeNotice = true;
    return message;
  }

  unsigned id = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  std::string text;  // a text parameter (the folder path of WM_REFRESH_FOLDER)
  FramePayload payload;
  bool changeNotice = false;

  bool operator==(const FrameMessage&) const = default;
};

class FrameBus {
 public:
  virtual ~FrameBus() = default;
  // Queues the message and returns at once. A change notice equal to one
  // still waiting is dropped.
  virtual void Post(FrameMessage message) = 0;
  // Waits until the message was handled and returns true with the handler's
  // result, or returns false as soon as stopEvent (may be null) is set; a
  // message given up on is never handled afterwards.
  virtual bool Send(FrameMessage message, Event* stopEvent, intptr_t* result = nullptr) = 0;
};

// Runs `task` on the UI thread and waits for it, or gives up when stopEvent
// is set first (the task may then still run, later or meanwhile: it must
// own what it uses). Without a bus the task runs here.
bool RunOnUiThread(FrameBus* bus, std::function<void()> task, Event* stopEvent);

// Queues `task` to run on the UI thread after the messages waiting before
// it, and returns at once; a handler uses it to do what may ask the user
// once it has returned. Without a bus the task runs here.
void PostToUiThread(FrameBus* bus, std::function<void()> task);

// The program's bus to its main window; null until the window exists (and
// in tests that do not set one). Posts and sends to a null bus go nowhere.
FrameBus* TheFrameBus();
void SetTheFrameBus(FrameBus* bus);

}  // namespace tarn
