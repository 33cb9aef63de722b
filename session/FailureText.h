// What a failed request was about, for the one line that tells the user
// why it failed (engine/FailureText.h): shown in the status bar until the
// next command starts and written, highlighted, to the log.
#pragma once

#include <string>

#include "engine/FailureText.h"
#include "session/SessionRequest.h"

namespace tarn {

// What a request is about, said as its failure would begin ("Unable to open
// folder: /pub/"). Taken before the request runs: a folder that cannot be
// entered loses its path with its listing.
std::string FailureSubject(const RequestBody& request);

}  // namespace tarn
