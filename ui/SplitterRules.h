// The sizing rules of the main window's two rows (folder panes above, FTP
// log below). Qt splitters hand out exactly the client height less the bar,
// so the rules count the bar (gap) and nothing else.
#pragma once

#include <algorithm>

namespace tarn {

// Height of the log row before anything is stored: a quarter of the client.
inline int DefaultLogHeight(int clientHeight) { return clientHeight / 4; }

// The top row at creation: what is left above a log of logHeight, or three
// quarters of the client when that leaves nothing ("HSplitHeight" larger
// than the window).
inline int InitialTopHeight(int clientHeight, int logHeight, int gap) {
  int top = clientHeight - gap - logHeight;
  return top > 0 ? top : clientHeight * 3 / 4;
}

// The top row after a resize: the log keeps its height h.
inline int ResizedTopHeight(int newHeight, int gap, int logHeight) {
  return std::max(0, newHeight - gap - logHeight);
}

// The top row after FTP Log: two thirds of the client when the log is
// shown, all of it when hidden; never below 40 (or the client).
inline int ToggledTopHeight(int clientHeight, bool logShown) {
  int top = logShown ? clientHeight * 2 / 3 : clientHeight;
  return std::min(clientHeight, std::max(40, top));
}

}  // namespace tarn
