/*
 * Turns a request's Result into the user's failure line: nothing for success or a cancel, the site
 * and any reason for a failed connect or logon, and the subject with the result's description
 * otherwise.
 */
#include "engine/FailureText.h"

namespace tarn {
namespace {

std::string WithReason(const std::string& what, const std::string& reason) {
  // An empty reason leaves the bare phrase, with no trailing colon.
  return reason.empty() ? what : what + ": " + reason;
}

}  // namespace

std::string FailureText(const std::string& site, const std::string& subject, const Result& result) {
  switch (result.kind) {
    case Result::Kind::Done:
    case Result::Kind::Cancelled:
      return {};
    case Result::Kind::NotConnected:
      return WithReason("Unable to connect to: " + site, result.text);
    case Result::Kind::LogonRefused:
      return WithReason("Error logging on to: " + site, result.text);
    default:
      return subject + ": " + result.Describe();
  }
}

}  // namespace tarn
