// A small distribution folder, scratch desktop places and recorded message
// boxes for driving setup in-process.
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "setup/SetupWizard.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

namespace tarn::test {

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// The distribution files in `folder` (ending in "/"): compressed where the
// name says so. Returns each installed path (relative to the installation
// folder) with the bytes it must hold after the copy.
std::map<std::string, std::string> MakeDistribution(const std::string& folder);

// The message boxes a test sees: each text and icon kept, answered from a
// queue (IDYES for questions and IDOK otherwise when it is empty).
struct RecordedBoxes {
  std::vector<std::string> texts;
  std::vector<MessageIcon> icons;
  std::deque<int> answers;
  setup::AskFunction Ask();
  size_t Count(const std::string& text) const;
};

// A scratch home with its own XDG folders, registry and desktop places.
class ScratchDesktop {
 public:
  ScratchDesktop();
  std::string Home() const { return home_.path().string() + "/"; }
  setup::DesktopPlaces Places() const;
  std::string CacheFolder() const { return Home() + ".cache/tarnwick/"; }

 private:
  TempDir home_;
  std::unique_ptr<ScopedEnv> homeEnv_, dataEnv_, configEnv_, cacheEnv_;
  TempRegistry registry_;
};

// A wizard on a distribution, with boxes recorded and the readme recorded.
struct WizardRun {
  WizardRun(const ScratchDesktop& desktop, const std::string& sourceFolder, const std::string& destination);
  RecordedBoxes boxes;
  std::vector<std::string> readmesShown;
  QString chosenFolder;
  std::unique_ptr<setup::SetupWizard> wizard;

  // Welcome -> destination -> copy, waiting until the copy moved on or
  // stopped with a message. True when the finish page is shown.
  bool RunToFinishPage();
  // Presses Finish with the four checks as given.
  bool Finish(bool readme, bool associate, bool desktopShortcut, bool menuEntry);
};

}  // namespace tarn::test
