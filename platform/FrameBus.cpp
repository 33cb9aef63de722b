#include "platform/FrameBus.h"

namespace tarn {

bool IsChangeNotice(unsigned id) {
  return id == WM_STATUS_TEXT || id == WM_DATA_STATUS_TEXT || id == ID_TRANSFERS_CHANGED;
}

}  // namespace tarn
