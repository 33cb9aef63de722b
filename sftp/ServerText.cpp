/*
 * Flattens text a server sent into a single log line.
 */
#include "sftp/ServerText.h"

#include <cctype>

namespace tarn {

// Trailing CR and LF are dropped first, so the line does not end in " | ". Inner LF becomes " | ",
// CR disappears, and other unprintable characters become blanks; for example "a\r\nb" gives "a |
// b".
std::string OneLogLine(std::string_view serverText, size_t maxChars) {
  while (!serverText.empty() && (serverText.back() == '\n' || serverText.back() == '\r')) serverText.remove_suffix(1);
  std::string line;
  for (const char c : serverText) {
    if (line.size() >= maxChars) break;
    if (c == '\n')
      line += " | ";
    else if (std::isprint(static_cast<unsigned char>(c)))
      line += c;
    else if (c != '\r')
      line += ' ';
  }
  return line;
}

}  // namespace tarn
