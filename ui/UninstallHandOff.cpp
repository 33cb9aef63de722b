/*
 * Asks the user to confirm, has CopySetupForUninstall copy setup, then starts that copy detached
 * with "/uninstall", this process's id and the program folder. Every refusal or failure returns
 * false, and each failure first shows a stop box.
 */
#include "ui/UninstallHandOff.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "settings/UninstallCopy.h"
#include "ui/MessageBoxes.h"

namespace tarn {

bool UninstallHandOff(const std::string& programFolder) {
  if (ShowMessageBox(nullptr, "Do you want to uninstall Tarnwick?", MessageIcon::Question,
                     MessageButtons::YesNo) != IDYES)
    return false;
  // Missing setup and any other outcome short of Copied get different messages.
  const UninstallCopy copy = CopySetupForUninstall(programFolder);
  if (copy.outcome == UninstallCopy::Outcome::Missing) {
    ShowMessageBox(nullptr,
                   "Unable to find the file setup.\r\n\r\nThis file is required to uninstall Tarnwick.",
                   MessageIcon::Stop, MessageButtons::Ok);
    return false;
  }
  if (copy.outcome != UninstallCopy::Outcome::Copied) {
    ShowMessageBox(nullptr,
                   "Unable to copy the file setup to the temporary directory.\r\n\r\nUnable to continue "
                   "uninstall process!",
                   MessageIcon::Stop, MessageButtons::Ok);
    return false;
  }
  // The process id lets setup wait for this program to end before removing it.
  const QStringList arguments = {QStringLiteral("/uninstall"), QString::number(getpid()),
                                 QString::fromStdString(programFolder)};
  if (!QProcess::startDetached(QString::fromStdString(copy.path), arguments)) {
    // A copy that cannot start is removed with its folder, the path up to its last '/':
    // "/tmp/x/setup" gives "/tmp/x".
    unlink(copy.path.c_str());
    rmdir(copy.path.substr(0, copy.path.rfind('/')).c_str());
    ShowMessageBox(nullptr, "Unable to start the file setup.\r\n\r\nUnable to continue uninstall process!",
                   MessageIcon::Stop, MessageButtons::Ok);
    return false;
  }
  return true;
}

}  // namespace tarn
