// The two program-wide status-bar texts: the session's state (pane 1) and
// the running byte count of a listing (pane 2). Each is replaced under its
// own lock by its writer and announced to the main window, which reads the
// current text when the notice arrives.
#pragma once

#include <string>

namespace tarn {

// The notices that announce a new text to the main window.
enum StatusMessageId : unsigned {
  WM_STATUS_TEXT = 1224,
  WM_DATA_STATUS_TEXT = 1225,
};

void SetStatusText(const std::string& text);
std::string StatusText();
void SetDataStatusText(const std::string& text);
std::string DataStatusText();

}  // namespace tarn
