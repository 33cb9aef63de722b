// Message boxes asked from any thread: the request goes to the UI thread
// over the frame bus and the asking thread waits for the answer (or for its
// stop event).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarn {

class Event;
class FrameBus;

enum class MessageIcon { Stop, Question, Exclamation, Information };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum MessageResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The payload of WM_MESSAGE_BOX.
struct MessageBoxRequest {
  std::string text;
  MessageIcon icon;
  MessageButtons buttons;
  // A question that only holds while something lasts: once this event is
  // set the box closes by itself (or is never shown) and the answer is
  // `whenDismissed`.
  std::shared_ptr<Event> dismiss;
  int whenDismissed = IDCANCEL;
  // Texts of the buttons in their order (Yes, No, Cancel) in place of the
  // usual ones, for a question whose answers say more than yes and no.
  std::vector<std::string> labels;
};

// The user's answer; IDCANCEL when there is no bus or the stop event ended
// the wait first.
int AskUser(FrameBus* bus, const std::string& text, MessageIcon icon, MessageButtons buttons,
            Event* stopEvent);
int AskUser(FrameBus* bus, const MessageBoxRequest& request, Event* stopEvent);

}  // namespace tarn
