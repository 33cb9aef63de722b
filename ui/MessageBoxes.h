// Message boxes on the UI thread: the answer to WM_MESSAGE_BOX and the boxes
// the windows show themselves. The caption is the application name.
#pragma once

#include <string>

#include "platform/MessageBox.h"

class QWidget;

namespace tarn {

// Shows the box modally and returns IDOK, IDCANCEL, IDYES or IDNO. Texts use
// "\r\n" line breaks as the program's message texts are written; they are
// shown as plain lines.
int ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon,
                   MessageButtons buttons);
// Copies the request first: its sender may give up while the box is shown.
// A request with a dismiss event closes when the event is set.
int ShowMessageBox(QWidget* parent, const MessageBoxRequest& request);

// The program's message texts, "%s" and "%i" replaced in order.
std::string FormatMessage(const char* format, const std::string& s);

}  // namespace tarn
