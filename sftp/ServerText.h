// Text a server sent, made fit for one line of the log.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// Printable characters only, line breaks shown as " | ", at most maxChars.
std::string OneLogLine(std::string_view serverText, size_t maxChars = 1000);

}  // namespace tarn
