// The one line that tells the user why something the user asked for
// failed, for the browse session's requests and the background workers'
// transfers alike: it names the site for a connection that never came
// about, and what the request was about otherwise.
#pragma once

#include <string>

#include "engine/Result.h"

namespace tarn {

// `subject` says what failed as the line begins ("Transfer failed: /pub/f").
// Empty for a cancel: the user asked for it, and nothing failed.
std::string FailureText(const std::string& site, const std::string& subject, const Result& result);

}  // namespace tarn
