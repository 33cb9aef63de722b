// The messages of transfers to the main window.
#pragma once

namespace tarn {

enum TransferMessageId : unsigned {
  // A transfer worker reached a refresh marker; text is the remote folder
  // path to list again.
  WM_REFRESH_FOLDER = 1229,
  // The last worker ended after the user had closed the main window: the
  // window closes now.
  WM_CLOSE = 0x10,
  // Transfer states, rates or percents changed (a change notice).
  ID_TRANSFERS_CHANGED = 111,
};

}  // namespace tarn
