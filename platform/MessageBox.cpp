#include "platform/MessageBox.h"

#include "platform/FrameBus.h"

namespace tarn {

int AskUser(FrameBus* bus, const std::string& text, MessageIcon icon, MessageButtons buttons,
            Event* stopEvent) {
  return AskUser(bus, MessageBoxRequest{text, icon, buttons, nullptr, IDCANCEL, {}}, stopEvent);
}

int AskUser(FrameBus* bus, const MessageBoxRequest& request, Event* stopEvent) {
  if (!bus) return IDCANCEL;
  intptr_t answer = IDCANCEL;
  if (!bus->Send({WM_MESSAGE_BOX, 0, reinterpret_cast<intptr_t>(&request)}, stopEvent, &answer)) return IDCANCEL;
  return static_cast<int>(answer);
}

}  // namespace tarn
