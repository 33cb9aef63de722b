// setup: installs Tarnwick from the distribution folder it runs from, or,
// started by tarn as "setup /uninstall PID FOLDER", removes it.
// "setup --compress SOURCE DESTINATION" writes a compressed distribution
// file (the build's dist target uses it).
#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/DesktopShortcut.h"
#include "folders/FolderCache.h"
#include "platform/Registry.h"
#include "setup/Distribution.h"
#include "setup/ExpandCopy.h"
#include "setup/SetupTexts.h"
#include "setup/SetupWizard.h"
#include "setup/UninstallRun.h"

using namespace tarn;
using namespace tarn::setup;

namespace {

// Keeps the trailing '/': /opt/x/setup gives /opt/x/. A path with no '/' gives an empty string.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Bad arguments still delete the temporary copy and return 1 without showing a window. Finished is
// queued, so exit takes effect after the emitting slot returns. The copy is deleted once the loop
// ends, and 0 means the product was removed.
int Uninstall(QApplication& app, const std::vector<std::string>& arguments) {
  const std::optional<UninstallArguments> parsed = ParseUninstallArguments(arguments);
  const std::string self = RunningProgram();
  if (!parsed) {
    DeleteOwnCopy(self);
    return 1;
  }
  RemovalPlaces places{parsed->folder, CacheFolder(), CurrentDesktopPlaces()};
  UninstallRun run(parsed->pid, places, Registry::Instance(), ScreenAsk(nullptr));
  QObject::connect(&run, &UninstallRun::Finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  run.Start();
  QApplication::exec();
  DeleteOwnCopy(self);
  return run.Removed() ? 0 : 1;
}

// Returns 0 only if the wizard was accepted through Finish; the closing boxes appear either way.
int Install() {
  SetupWizard wizard(ProgramEnvironment(FolderOf(RunningProgram())));
  const bool finished = wizard.exec() == QDialog::Accepted;
  ShowClosingMessages(ScreenAsk(nullptr), finished, wizard.State());
  return finished ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The compress mode is handled before QApplication exists, so it needs no display.
  if (arguments.size() == 3 && arguments[0] == "--compress") {
    if (CompressFile(arguments[1], arguments[2])) return 0;
    std::fprintf(stderr, "setup: cannot compress %s to %s\n", arguments[1].c_str(), arguments[2].c_str());
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kSetupTitle));
  // Hiding the wait window or closing a message box must not end the program; the loop ends only
  // through QCoreApplication::exit.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!arguments.empty() && IsUninstallSwitch(arguments[0]))
    return Uninstall(app, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  return Install();
}
