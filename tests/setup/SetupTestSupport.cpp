/*
 * Helpers for the setup tests: byte-exact file reading and writing, a fake distribution folder, a
 * recorder for message boxes, a scratch home with XDG variables, and a driver for the setup
 * wizard. MakeDistribution writes each file listed by DistributionFiles and returns the installed
 * contents expected at each destination. WizardRun wires the wizard's ask, chooseFolder and
 * openReadme callbacks to RecordedBoxes, chosenFolder and readmesShown. A test sets answers and
 * chosenFolder first, then steps the wizard with RunToFinishPage and Finish.
 */
#include "tests/setup/SetupTestSupport.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>
#include <sstream>

#include "platform/Registry.h"
#include "setup/Distribution.h"
#include "setup/ExpandCopy.h"

namespace tarn::test {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Exists(const std::string& path) {
  struct stat info {};
  // Uses lstat, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::map<std::string, std::string> MakeDistribution(const std::string& folder) {
  std::string binary;
  // Holds every byte value from 0 to 255, so copying and compression must be binary-exact.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::map<std::string, std::string> contents = {
      {"tarn_", "#!/bin/sh\necho the program\n" + binary},
      {"tarn.1_", ".TH TARN 1\n.SH NAME\ntarn\n"},
      {"tarnwick.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>\n"},
      {"readme.txt", "Tarnwick\r\nread me\r\n"},
      {"setup", "the setup program\n"},
      {"libtarnext.so_", binary + binary + "library"},
  };
  std::map<std::string, std::string> installed;
  for (const setup::DistributionFile& file : setup::DistributionFiles()) {
    // at throws if the list names a source that has no content here.
    const std::string& bytes = contents.at(file.source);
    if (setup::IsCompressedName(file.source)) {
      // A compressed source is made by compressing a plain scratch file, which is then deleted;
      // the installed file must match the plain bytes.
      WriteAll(folder + "plain.tmp", bytes);
      setup::CompressFile(folder + "plain.tmp", folder + file.source);
      std::remove((folder + "plain.tmp").c_str());
    } else {
      WriteAll(folder + file.source, bytes);
    }
    installed[file.destination] = bytes;
  }
  return installed;
}

setup::AskFunction RecordedBoxes::Ask() {
  // Captures this, so the function must not outlive the RecordedBoxes.
  return [this](const std::string& text, MessageIcon icon, MessageButtons buttons) {
    texts.push_back(text);
    icons.push_back(icon);
    // Queued answers are used in order; once they run out, YesNo boxes get Yes and all others OK.
    if (!answers.empty()) {
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return buttons == MessageButtons::YesNo ? int{IDYES} : int{IDOK};
  };
}

size_t RecordedBoxes::Count(const std::string& text) const {
  size_t n = 0;
  // Counts exact matches, so a box shown twice is counted twice.
  for (const std::string& shown : texts) n += shown == text;
  return n;
}

ScratchDesktop::ScratchDesktop() {
  // Home() is joined below with no separator, so it ends in a slash; the ScopedEnv members restore
  // each variable when the desktop is destroyed.
  homeEnv_ = std::make_unique<ScopedEnv>("HOME", home_.path().string());
  dataEnv_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Home() + ".local/share");
  configEnv_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Home() + ".config");
  cacheEnv_ = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", Home() + ".cache");
}

setup::DesktopPlaces ScratchDesktop::Places() const {
  return {Home() + ".local/share/applications/", Home() + ".local/share/icons/hicolor/scalable/apps/",
          Home() + "Desktop/", Home() + ".config/mimeapps.list"};
}

WizardRun::WizardRun(const ScratchDesktop& desktop, const std::string& sourceFolder, const std::string& destination) {
  setup::SetupEnvironment environment;
  environment.sourceFolder = sourceFolder;
  environment.defaultDestination = destination;
  environment.places = desktop.Places();
  environment.registry = &Registry::Instance();
  environment.ask = boxes.Ask();
  environment.chooseFolder = [this](QWidget*, const QString&) { return chosenFolder; };
  environment.openReadme = [this](const std::string& path) { readmesShown.push_back(path); };
  wizard = std::make_unique<setup::SetupWizard>(std::move(environment));
  wizard->show();
}

bool WizardRun::RunToFinishPage() {
  wizard->next();
  // Each next() must land on the expected page; otherwise it returns false without going on.
  if (wizard->currentId() != setup::SetupWizard::kDest) return false;
  wizard->next();
  if (wizard->currentId() != setup::SetupWizard::kCopy) return false;
  QElapsedTimer timer;
  timer.start();
  // Waits until the copy page moves on, a new message box is recorded, or 20 seconds pass,
  // handling events for up to 50 ms per round.
  const size_t boxesBefore = boxes.texts.size();
  while (wizard->currentId() == setup::SetupWizard::kCopy && boxes.texts.size() == boxesBefore &&
         timer.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  // A recorded box or a timeout leaves the wizard off the finish page, so the result is false.
  return wizard->currentId() == setup::SetupWizard::kFinish;
}

bool WizardRun::Finish(bool readme, bool associate, bool desktopShortcut, bool menuEntry) {
  // All four check boxes are set before Finish is clicked; the result is true only if the dialog
  // was accepted.
  setup::FinishPage* page = wizard->Finish();
  page->readme->setChecked(readme);
  page->associate->setChecked(associate);
  page->desktopShortcut->setChecked(desktopShortcut);
  page->menuEntry->setChecked(menuEntry);
  wizard->button(QWizard::FinishButton)->click();
  return wizard->result() == QDialog::Accepted;
}

}  // namespace tarn::test
