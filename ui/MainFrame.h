// The main window: menu bar, toolbar, status bar, the folder panes above
// the FTP log, the thread-message handlers and the connection entry points.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSplitter>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "settings/Profile.h"
#include "platform/Event.h"
#include "platform/FrameBus.h"
#include "ui/DownloadQuestionsDialogs.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;

namespace tarn {

class CFTPList;
class CFTPTree;
class CLogView;
class DragOutController;
class COptionsSheet;
class CTransferList;
class CTransferManagerDlg;
class FrameDocument;
class LogWriterThread;
class ProfileImportRunner;
struct ImportOutcome;
class QtFrameBus;
class RecentProfiles;
class TransferWorkers;

// The folder Up One Level opens from `current`: "/pub/win/" -> "/pub/",
// "/pub" -> "/"; empty when there is none (no folder, or the root).
std::string ParentFolderOf(const std::string& current);
// Up One Level is enabled: the current folder is neither empty nor "/".
bool CanGoUp(const std::string& current);

// The outer splitter: keeps the log row's height when the window is resized
// and sizes the rows by "HSplitHeight" the first time it gets a height.
class OuterSplitter : public QSplitter {
  Q_OBJECT

 public:
  explicit OuterSplitter(int storedLogHeight, QWidget* parent = nullptr);
  bool Initialised() const { return initialised_; }
  // Drags the bar to pos from the top, as the mouse would.
  void MoveBar(int pos) { moveSplitter(pos, 1); }

 signals:
  void RowsChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int storedLogHeight_;  // -1: a quarter of the client
  bool initialised_ = false;
};

// What the main window works with; the application object owns all of it
// and outlives the window.
struct FrameParts {
  FrameDocument& document;
  // Null when "MaxMRU" is 0.
  RecentProfiles* recent;
  QtFrameBus& bus;
  CTransferList& transfers;
  TransferWorkers& workers;
  // Set on WM_OPTIONS_CHANGED: the log writer re-reads its settings.
  Event& logSettings;
  // Called once, when the window has closed for good.
  std::function<void()> closed;
};

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(FrameParts parts, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Connects with a given profile: no prompt, no recent entry.
  void ConnectWithProfile(const CProfile& profile);
  // Adds name to the recent list, reads the profile, asks for a missing
  // password when "PasswordPrompt" is 1 and connects.
  void ConnectProfileByName(const std::string& name);

  // The program's bus (TheFrameBus()).
  QtFrameBus& Bus() { return bus_; }
  // Handles one thread message (on the UI thread).
  intptr_t OnFrameMessage(const FrameMessage& message);

  // Re-reads the document's state into the commands and the title.
  void UpdateCommandStates();

  QAction* Action(int id) const;
  OuterSplitter* Outer() const { return outer_; }
  QSplitter* Inner() const { return inner_; }
  CLogView* LogView() const { return log_; }
  QWidget* TreePane() const;
  QWidget* ListPane() const;
  // Drags out of the panes; tests answer its questions.
  DragOutController& Drags() { return *dragOut_; }
  CFTPList* ContentsList() const { return list_; }
  CFTPTree* FolderTree() const { return tree_; }
  QLabel* StatusPane(int index) const;
  bool LogVisible() const { return logVisible_; }
  // The background workers and their list.
  TransferWorkers& Workers() { return workers_; }
  // The Transfer Manager, made and shown on first use.
  CTransferManagerDlg* ShowTransferManager();
  CTransferManagerDlg* TransferManager() const;
  // The window has closed for good (not only hidden while workers run).
  bool Closed() const { return closed_; }
  // The fpArchie command, empty when it is not installed.
  const std::string& FpArchiePath() const { return fpArchiePath_; }
  // How Open hands a fetched file to the desktop: true when a program took
  // it. The desktop's default application (QDesktopServices) unless a test
  // sets another. When none takes it, the user is offered Quick View.
  using FileOpener = std::function<bool(const QString& path)>;
  void SetFileOpener(FileOpener opener) { *opener_ = std::move(opener); }

  // The commands' handlers, also for tests.
  void OnViewFtpLog();
  void OnUpOneLevel();
  void OnFindOnInternet();
  void OnAbout();
  // Create Shortcut: a desktop launcher that opens the focused folder of
  // this site.
  void OnCreateShortcut();
  // Connect: the profile editor, then a connection to the profile chosen.
  void OnConnect();
  // Quick Connect: a typed address or URL, without a saved profile.
  void OnQuickConnect();
  // Go To: a folder typed or chosen from the site's known ones.
  void OnGoTo();
  // Options: the sheet, which does not block this window; a second request
  // brings the open sheet to the front. Its closing, by any button, sends
  // WM_OPTIONS_CHANGED here.
  COptionsSheet* OnOptions();
  COptionsSheet* OptionsSheet() const;
  // Import: a site list of another FTP program chosen in a dialog, then
  // ImportFile.
  void OnImport();
  // Imports the file's sites as profiles on a thread of its own, with a
  // progress bar in the status bar and the Import command disabled until
  // it ends, then tells the user the outcome. The window goes on meanwhile.
  void ImportFile(const std::string& path);
  // Whether an import is running, and its progress bar.
  bool ImportRunning() const;
  QProgressBar* ImportProgress() const { return importBar_; }
  // Stops a running import (it then writes nothing) and waits for its
  // thread: the program's shutdown.
  void StopImport();
  // Start-up without an address: the e-mail question once (Yes opens the
  // Options sheet), then the Connect dialog when "StartupConnect" is 1.
  // askYes answers the question in tests; null shows the box.
  void ConnectOnStartup(const std::function<bool(const std::string&)>& askYes = {});
  // Upload: files chosen in a dialog go into the current folder.
  void OnUpload();
  // Upload Folder: a local folder chosen in a dialog goes, with everything
  // in it, into the current folder.
  void OnUploadFolder();
  // Uploads local files and folders into the current folder (the two
  // Upload commands after their dialogs).
  void UploadPaths(const QStringList& paths);
  void OnRecentProfile(size_t index);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddCommand(QMenu* menu, int id, const QString& text, const QString& prompt,
                      bool handled);
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildPanes();
  void RebuildRecentMenu();
  // The server refused the log-on: a site connected with a stored password
  // is offered the login prompt once.
  void OnLogonRefused();
  void UpdateLogCheck();
  void FocusPane(int step);
  void StartSplitMove(bool vertical);
  void SaveLayout();

  FrameDocument& document_;
  RecentProfiles* recent_;
  QtFrameBus& bus_;
  CTransferList& transfers_;
  TransferWorkers& workers_;
  Event& logSettings_;
  std::function<void()> closedForGood_;
  // Shared with the document's file viewer, which may outlive the window.
  std::shared_ptr<FileOpener> opener_;
  std::map<int, QAction*> actions_;
  QMenu* fileMenu_ = nullptr;
  QAction* recentSeparator_ = nullptr;
  QList<QAction*> recentActions_;
  QToolBar* toolBar_ = nullptr;
  QLabel* pane1_ = nullptr;
  QLabel* pane2_ = nullptr;
  QProgressBar* importBar_ = nullptr;
  ProfileImportRunner* importer_ = nullptr;
  void OnImportFinished(const ImportOutcome& outcome);
  OuterSplitter* outer_ = nullptr;
  QSplitter* inner_ = nullptr;
  CFTPTree* tree_ = nullptr;
  CFTPList* list_ = nullptr;
  CLogView* log_ = nullptr;
  // Drags of remote entries out to the desktop (child of this window).
  DragOutController* dragOut_ = nullptr;
  bool logVisible_ = true;
  std::string fpArchiePath_;
  QPointer<CTransferManagerDlg> manager_;
  QPointer<COptionsSheet> options_;
  bool closed_ = false;
  // The profile of the last connect, and whether its refused log-on has
  // had its one prompt.
  std::optional<CProfile> connected_;
  DialogDownloadQuestions folderQuestions_{this};
  bool loginOffered_ = false;
  // Keyboard move of a splitter bar: which splitter, and its sizes before.
  QSplitter* movingSplitter_ = nullptr;
  QList<int> sizesBeforeMove_;
};

}  // namespace tarn
