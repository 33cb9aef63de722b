/*
 * Builds a message-box request, sends it to the UI thread and waits, answering IDCANCEL when there
 * is no bus or the send fails.
 */
#include "platform/MessageBox.h"

#include "platform/FrameBus.h"

namespace tarn {

int AskUser(FrameBus* bus, const std::string& text, MessageIcon icon, MessageButtons buttons,
            Event* stopEvent) {
  // The short form carries no dismiss event and keeps the usual button labels.
  return AskUser(bus, MessageBoxRequest{text, icon, buttons, nullptr, IDCANCEL, {}}, stopEvent);
}

int AskUser(FrameBus* bus, const MessageBoxRequest& request, Event* stopEvent) {
  if (!bus) return IDCANCEL;
  intptr_t answer = IDCANCEL;
  FrameMessage message(WM_MESSAGE_BOX);
  message.payload = FramePayload::Of(std::make_shared<MessageBoxRequest>(request));
  if (!bus->Send(std::move(message), stopEvent, &answer)) return IDCANCEL;
  return static_cast<int>(answer);
}

}  // namespace tarn
