// setup's uninstall mode, started by tarn's hand-off as
// "setup /uninstall PID FOLDER": a small window waits until tarn has ended
// (closing it ends setup and removes nothing), then the product is removed
// and the result shown.
#pragma once

#include <sys/types.h>

#include <QDialog>
#include <QObject>

#include <optional>
#include <string>
#include <vector>

#include "setup/ProcessWatch.h"
#include "setup/Removal.h"
#include "setup/SetupMessageBox.h"

namespace tarn::setup {

struct UninstallArguments {
  pid_t pid = 0;
  std::string folder;  // without trailing "/"
};

// The arguments after "/uninstall": the process id (decimal) and the folder
// (the rest, joined by blanks; a trailing "/" removed). Nothing without
// both, or with a process id that is not one.
std::optional<UninstallArguments> ParseUninstallArguments(const std::vector<std::string>& arguments);

// Whether the first argument selects the uninstall mode: it begins with
// "/UNINSTALL" in any letter case.
bool IsUninstallSwitch(const std::string& argument);

class UninstallRun : public QObject {
  Q_OBJECT
 public:
  // `places.installFolder` is the folder tarn named.
  UninstallRun(pid_t pid, RemovalPlaces places, Registry& registry, AskFunction ask, QObject* parent = nullptr);

  // Shows the wait window and starts watching.
  void Start();
  QDialog* WaitWindow() { return &window_; }
  bool Removed() const { return removed_; }

 signals:
  // The run is over: after the removal and its messages, or when the wait
  // window was closed first (nothing removed).
  void Finished();

 private:
  void Remove();

  pid_t pid_;
  RemovalPlaces places_;
  Registry& registry_;
  AskFunction ask_;
  QDialog window_;
  ProcessWatch* watch_ = nullptr;
  bool over_ = false;
  bool removed_ = false;
};

// The running program deletes its own file, and its folder when that is
// empty, when it runs from the folder tarn's hand-off made for it (a
// folder named "tarn-uninstall-..."); anywhere else it stays.
void DeleteOwnCopy(const std::string& programPath);

}  // namespace tarn::setup
