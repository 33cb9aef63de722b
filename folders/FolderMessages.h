// The messages folders send to the main window.
#pragma once

namespace tarn {

enum FolderMessageId : unsigned {
  // A folder's listing or state changed. lParam names the folder; the
  // payload, when there is one, is the FolderListing to adopt.
  WM_DIRLISTED = 1227,
  // A folder's descriptions were loaded; lParam names the folder.
  WM_DESCLOADED = 1228,
};

}  // namespace tarn
