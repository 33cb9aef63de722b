#include "platform/MessageBox.h"

#include "platform/FrameBus.h"

namespace tarn {

int AskUser(FrameBus* bus, const std::string& text, MessageIcon icon, MessageButtons buttons,
            Event* stopEvent) {
  if (!bus) return IDCANCEL;
  MessageBoxRequest request{text, icon, buttons};
  intptr_t answer = IDCANCEL;
  if (!bus->Send({WM_MESSAGE_BOX, 0, reinterpret_cast<intptr_t>(&request)}, stopEvent, &answer)) return IDCANCEL;
  return static_cast<int>(answer);
}

}  // namespace tarn
