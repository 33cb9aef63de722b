/*
 * Replaces only the first "%s"; a text without one comes back unchanged.
 */
#include "setup/SetupTexts.h"

namespace tarn::setup {

std::string Format(const char* text, const std::string& value) {
  std::string out = text;
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace tarn::setup
