/*
 * Opening a profile without a browse session only posts a log line naming the profile.
 */
#include "ui/FrameDocument.h"

#include "engine/LogQueue.h"

namespace tarn {

void NullFrameDocument::OpenProfile(const CProfile& profile) {
  // The host names the profile in the line; the profile's name stands in when the host is empty.
  std::string where = profile.host.empty() ? profile.name : profile.host;
  TheLogQueue().Post("Not connected: this build has no browse session to open " + where + "\r\n");
}

}  // namespace tarn
