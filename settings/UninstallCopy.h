// The uninstall hand-off's copy of setup: tarn cannot remove the folder it
// runs from, so it copies the installation's setup into a private folder of
// its own in the system temporary folder and lets that copy do the work.
#pragma once

#include <string>

namespace tarn {

struct UninstallCopy {
  enum class Outcome { Copied, Missing, Failed };
  Outcome outcome = Outcome::Failed;
  std::string path;  // the copy, when Copied
};

// Copies programFolder + "setup" (programFolder ends in "/") to
// "<tempBase>/tarn-uninstall-XXXXXX/setup", mode 0700; `tempBase` is
// $TMPDIR (or /tmp) when empty. A failed copy leaves nothing behind.
UninstallCopy CopySetupForUninstall(const std::string& programFolder, const std::string& tempBase = "");

}  // namespace tarn
