// tarn's uninstall hand-off: after the user confirms, a copy of the
// installation's setup is started from the temporary folder with
// "/uninstall", this process's id and this program's folder; setup waits
// until this process has ended and then removes the product.
#pragma once

#include <string>

namespace tarn {

// Asks, copies and starts setup; the caller ends the program afterwards.
// True when setup was started.
bool UninstallHandOff(const std::string& programFolder);

}  // namespace tarn
