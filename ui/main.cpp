// tarn: start-up, the main window's run and shutdown.
#include <signal.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "settings/CommandLine.h"
#include "settings/RecentProfiles.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "settings/TempFolder.h"
#include "ui/AppIcon.h"
#include "ui/Dialogs.h"
#include "ui/MessageBoxes.h"
#include "ui/TarnwickApp.h"
#include "ui/UninstallHandOff.h"

using namespace tarn;

namespace {

int AskOnUiThread(const std::string& text) {
  return ShowMessageBox(nullptr, text, MessageIcon::Exclamation, MessageButtons::YesNo);
}

// "--help" and "--version": the text on standard output. Nothing else of
// the program runs. False when the line asks for neither.
bool PrintsInformation(const CommandLine& line, int& rc) {
  std::string text;
  if (line.kind == CommandLine::Kind::Help)
    text = UsageText();
  else if (line.kind == CommandLine::Kind::Version)
    text = "Tarnwick " + VersionLine(ProgramVersion()) + "\n";  // as the About box shows it
  else
    return false;
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  rc = written ? 0 : 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes a connection must not end the program.
  signal(SIGPIPE, SIG_IGN);
  // Before Qt: printing the usage or the version needs no display.
  if (int rc = 0;
      PrintsInformation(ParseCommandLine(JoinArguments(std::vector<std::string>(argv + 1, argv + argc)), ""), rc))
    return rc;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppName));
  UseAppIcon();

  // Qt has taken its own options out of argv; the rest is ours.
  const std::string text = JoinArguments(std::vector<std::string>(argv + 1, argv + argc));
  const CommandLine line =
      ParseCommandLine(text, GetProfileString(kSettingsSection, "Email", kPlaceholderEmail));
  // The same options after Qt's own ("tarn -style fusion --version").
  if (int rc = 0; PrintsInformation(line, rc)) return rc;

  if (line.kind == CommandLine::Kind::Uninstall) {
    if (PrepareTempFolder(TheTempLock(), nullptr))
      CleanUpTempFolder(TheTempFolder(), &TheTempLock(), AskOnUiThread);
    return UninstallHandOff(ProgramFolder()) ? 0 : 1;
  }

  std::unique_ptr<RecentProfiles> recent;
  if (int maxMru = GetProfileInt(kSettingsSection, "MaxMRU", 4); maxMru > 0) {
    recent = std::make_unique<RecentProfiles>(maxMru);
    recent->Load();
  }

  std::string failed;
  if (!PrepareTempFolder(TheTempLock(), &failed)) {
    ShowMessageBox(nullptr, FormatMessage("Error accessing temp path: %s", failed), MessageIcon::Stop,
                   MessageButtons::Ok);
    return 1;
  }

  // The run ends when the main window has closed for good, never because
  // some window closed last: a progress window or the Transfer Manager may
  // outlive the main window, and a hidden main window waits for its workers.
  QApplication::setQuitOnLastWindowClosed(false);
  int rc = 0;
  {
    CTarnwickApp program(recent.get());
    // exit, not quit: Qt's quit asks every window to close first and may be
    // refused; the run is over once the main window has closed for good.
    QObject::connect(&program, &CTarnwickApp::Finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    program.ShowMainWindow();
    // The window is shown first, then the command line is acted on.
    QTimer::singleShot(0, &program, [&program, line] { program.ProcessCommandLine(line); });
    rc = QApplication::exec();
  }

  if (GetProfileInt(kSettingsSection, "CleanUpTemp", 0) == 1)
    CleanUpTempFolder(TheTempFolder(), &TheTempLock(), AskOnUiThread);
  else
    TheTempLock().Release(false);
  if (recent) recent->Save();
  return rc;
}
