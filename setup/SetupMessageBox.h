// setup's message boxes: the program's texts with the title "Tarnwick Setup".
#pragma once

#include <functional>
#include <string>

#include "platform/MessageBox.h"

class QWidget;

namespace tarn::setup {

// Shows a box and returns IDOK, IDYES or IDNO. Tests put their own in its
// place.
using AskFunction = std::function<int(const std::string& text, MessageIcon icon, MessageButtons buttons)>;

// The box on screen, modal to `parent` (or the whole program).
int ShowSetupMessage(QWidget* parent, const std::string& text, MessageIcon icon, MessageButtons buttons);

AskFunction ScreenAsk(QWidget* parent);

}  // namespace tarn::setup
