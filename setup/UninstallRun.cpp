/*
 * Implements the uninstall mode: argument checks, a wait window while the product's process runs,
 * the removal, and deletion of setup's temporary copy. Start shows the window and begins watching
 * the process. Whichever comes first, the watch's Ended signal or the window's rejection, sets
 * over_ and emits Finished, and the later one is ignored. Only Remove calls RemoveProduct and sets
 * removed_, which main reads to choose the exit code.
 */
#include "setup/UninstallRun.h"

#include <unistd.h>

#include <cctype>

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "setup/Distribution.h"
#include "setup/SetupTexts.h"

namespace tarn::setup {

// Compares only the first ten characters, case-insensitively, so '/uninstall' and '/UnInstallX'
// both match and shorter arguments fail.
bool IsUninstallSwitch(const std::string& argument) {
  static const std::string kSwitch = "/UNINSTALL";
  if (argument.size() < kSwitch.size()) return false;
  for (size_t i = 0; i < kSwitch.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(argument[i])) != kSwitch[i]) return false;
  return true;
}

// Example: {"1234", "/home/u/My", "Apps/"} gives pid 1234 and folder "/home/u/My Apps". Allowing
// at most nine digits keeps stol from overflowing. Ids 0 and 1, relative folders and "/" are
// rejected.
std::optional<UninstallArguments> ParseUninstallArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return std::nullopt;
  const std::string& id = arguments[0];
  if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  UninstallArguments parsed;
  parsed.pid = static_cast<pid_t>(std::stol(id));
  if (parsed.pid <= 1) return std::nullopt;
  std::string folder = arguments[1];
  for (size_t i = 2; i < arguments.size(); ++i) folder += " " + arguments[i];
  parsed.folder = WithoutTrailingSlash(folder);
  if (parsed.folder.empty() || parsed.folder[0] != '/' || parsed.folder == "/") return std::nullopt;
  return parsed;
}

UninstallRun::UninstallRun(pid_t pid, RemovalPlaces places, Registry& registry, AskFunction ask, QObject* parent)
    : QObject(parent), pid_(pid), places_(std::move(places)), registry_(registry), ask_(std::move(ask)) {
  window_.setWindowTitle(QString::fromLatin1(kSetupTitle));
  auto* layout = new QVBoxLayout(&window_);
  auto* text = new QLabel(QString::fromLatin1(kWaitingForTarn), &window_);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &window_);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, &window_, &QDialog::reject);
  // Closing the window (Cancel, Escape or its close button) gives up.
  connect(&window_, &QDialog::rejected, this, [this] {
    if (over_) return;
    over_ = true;
    emit Finished();
  });
}

void UninstallRun::Start() {
  watch_ = new ProcessWatch(pid_, this);
  connect(watch_, &ProcessWatch::Ended, this, &UninstallRun::Remove);
  window_.show();
}

void UninstallRun::Remove() {
  if (over_) return;
  over_ = true;
  window_.hide();
  // The window is hidden before removal so the result boxes stand alone; removed_ is set whatever
  // the result reports.
  const RemovalResult result = RemoveProduct(registry_, places_);
  removed_ = true;
  if (result.foreignFilesRemain)
    ask_(Format(kForeignFiles, WithoutTrailingSlash(places_.installFolder)), MessageIcon::Information,
         MessageButtons::Ok);
  ask_(kUninstalled, MessageIcon::Information, MessageButtons::Ok);
  emit Finished();
}

// Deletes only when the parent folder's name starts with tarn-uninstall-. For example,
// /tmp/tarn-uninstall-ab/setup unlinks setup, and rmdir then removes the folder only if it is
// empty. A bare name or a file directly in / is left alone.
void DeleteOwnCopy(const std::string& programPath) {
  const auto slash = programPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = programPath.substr(0, slash);
  const std::string folderName = folder.substr(folder.rfind('/') + 1);
  if (folderName.rfind("tarn-uninstall-", 0) != 0) return;
  unlink(programPath.c_str());
  rmdir(folder.c_str());
}

}  // namespace tarn::setup
