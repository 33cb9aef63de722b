// The install wizard: Welcome, Choose Destination Directory, Installing
// Files (the copy runs on a thread of its own and reports with
// WM_COPY_PROGRESS) and Finishing Setup (registration, desktop entries and
// launcher, ftp association, readme).
#pragma once

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWizard>
#include <QWizardPage>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "setup/CopyFiles.h"
#include "setup/DesktopIntegration.h"
#include "setup/SetupMessageBox.h"

namespace tarn {
class Registry;
}

namespace tarn::setup {

// The copy thread's report to the copy page.
inline constexpr int WM_COPY_PROGRESS = 1124;

class CopyProgressEvent : public QEvent {
 public:
  explicit CopyProgressEvent(CopyProgress progress)
      : QEvent(static_cast<QEvent::Type>(WM_COPY_PROGRESS)), progress(std::move(progress)) {}
  const CopyProgress progress;
};

// What the wizard works with; tests fill it with their own places.
struct SetupEnvironment {
  std::string sourceFolder;        // the distribution, ending in "/"
  std::string defaultDestination;  // without trailing "/"
  DesktopPlaces places;
  Registry* registry = nullptr;
  AskFunction ask;                 // the message boxes
  // The folder picker; an empty result is a cancelled choice.
  std::function<QString(QWidget* parent, const QString& start)> chooseFolder;
  // Shows the installed readme.
  std::function<void(const std::string& path)> openReadme;
};

// The environment of a real run: the running setup's folder, "AppPath" or
// the per-user (as root, system) default, the desktop's places, the program's
// registry and the boxes, folder picker and viewer on screen.
SetupEnvironment ProgramEnvironment(const std::string& programFolder);

// The wizard's result and what the closing messages need.
struct SetupState {
  std::string destination;  // ending in "/" once chosen
  // A copy-hook library that could only be replaced at the next restart.
  // Renaming over a library in use always works on Linux, so the copy never
  // sets it; the closing question stays for a copy that ever would.
  bool restartNeeded = false;
};

class WelcomePage : public QWizardPage {
 public:
  explicit WelcomePage(QWidget* parent = nullptr);
};

class DestPage : public QWizardPage {
 public:
  DestPage(SetupEnvironment& environment, SetupState& state, QWidget* parent = nullptr);
  bool validatePage() override;
  QLineEdit* Folder() const { return folder_; }
  void Browse();

 private:
  SetupEnvironment& environment_;
  SetupState& state_;
  QLineEdit* folder_;
};

class CopyPage : public QWizardPage {
 public:
  CopyPage(SetupEnvironment& environment, SetupState& state, QWidget* parent = nullptr);
  ~CopyPage() override;
  void initializePage() override;
  bool CopySucceeded() const { return succeeded_; }
  const QLabel* SourceText() const { return source_; }
  const QLabel* DestinationText() const { return destination_; }

 protected:
  bool event(QEvent* event) override;

 private:
  SetupEnvironment& environment_;
  SetupState& state_;
  QProgressBar* progress_;
  QLabel* source_;
  QLabel* destination_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool started_ = false;
  bool succeeded_ = false;
};

class FinishPage : public QWizardPage {
 public:
  FinishPage(SetupEnvironment& environment, SetupState& state, QWidget* parent = nullptr);
  bool validatePage() override;
  QCheckBox* readme;
  QCheckBox* associate;
  QCheckBox* desktopShortcut;
  QCheckBox* menuEntry;

 private:
  SetupEnvironment& environment_;
  SetupState& state_;
};

class SetupWizard : public QWizard {
 public:
  enum PageId { kWelcome, kDest, kCopy, kFinish };

  explicit SetupWizard(SetupEnvironment environment, QWidget* parent = nullptr);

  DestPage* Dest() const { return dest_; }
  CopyPage* Copy() const { return copy_; }
  FinishPage* Finish() const { return finish_; }
  const SetupState& State() const { return state_; }

 private:
  void ShowButtonsOf(int id);

  SetupEnvironment environment_;
  SetupState state_;
  DestPage* dest_;
  CopyPage* copy_;
  FinishPage* finish_;
};

// After the wizard: the closing box of a finished or cancelled setup.
void ShowClosingMessages(const AskFunction& ask, bool finished, const SetupState& state);

}  // namespace tarn::setup
