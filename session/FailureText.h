// The one line that tells the user why a request failed: shown in the
// status bar until the next command starts and written, highlighted, to
// the log. It names the site for a connection that never came about, and
// the folder or file the request was about otherwise.
#pragma once

#include <string>

#include "engine/Result.h"
#include "session/SessionRequest.h"

namespace tarn {

// What a request is about, said as its failure would begin ("Unable to open
// folder: /pub/"). Taken before the request runs: a folder that cannot be
// entered loses its path with its listing.
std::string FailureSubject(const RequestBody& request);

// Empty for a cancel: the user asked for it, and nothing failed.
std::string FailureText(const std::string& site, const std::string& subject, const Result& result);

}  // namespace tarn
