/*
 * Builds and runs the main window: menus, toolbar, status bar, and two splitters holding the
 * folder tree, the contents list and the FTP log. AddCommand makes each command as a QAction and
 * keeps it in actions_ by id, so the toolbar, the panes and UpdateCommandStates share the same
 * actions through Action. BuildPanes must run after BuildMenus, because it checks a style action.
 * Work of the document and the workers arrives as frame messages in OnFrameMessage, which
 * refreshes command states after each. Closing hides the window while background workers run; the
 * last one closes it.
 */
#include "ui/MainFrame.h"

#include <QAction>
#include <QProgressBar>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWindow>

#include "settings/CommandLine.h"
#include "settings/DesktopShortcut.h"
#include "settings/RecentProfiles.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "settings/UserFolders.h"
#include "engine/LogQueue.h"
#include "engine/ConnectSequence.h"
#include "engine/StatusTexts.h"
#include "folders/FolderMessages.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMode.h"
#include "transfer/TransferWorkers.h"
#include "model/FTPItem.h"
#include "model/SiteImport.h"
#include "session/CopyHook.h"
#include "session/Document.h"
#include "ui/Commands.h"
#include "ui/ConnectDialog.h"
#include "ui/ContentsList.h"
#include "ui/FolderTree.h"
#include "ui/Dialogs.h"
#include "ui/DragOutController.h"
#include "ui/FrameDocument.h"
#include "ui/LogView.h"
#include "ui/LogonQuestionDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/OptionsSheet.h"
#include "ui/QtFrameBus.h"
#include "platform/LocalFile.h"
#include "ui/ProfileImportRunner.h"
#include "ui/QuickViewer.h"
#include "ui/SplitterRules.h"
#include "ui/TransferManager.h"
#include "ui/TransferProgressWindow.h"

namespace tarn {

// Drops one trailing slash, then everything after the last slash left, keeping that slash. "/a/b/"
// and "/a/b" both give "/a/", "/a" gives "/", and a path with no slash gives "".
std::string ParentFolderOf(const std::string& current) {
  std::string path = current;
  if (!path.empty() && path.back() == '/') path.pop_back();
  while (!path.empty() && path.back() != '/') path.pop_back();
  return path;
}

// The root "/" and an empty folder have no parent to open.
bool CanGoUp(const std::string& current) { return !current.empty() && current != "/"; }

// ---------------------------------------------------------------------------

OuterSplitter::OuterSplitter(int storedLogHeight, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), storedLogHeight_(storedLogHeight) {
  // Collapsible children let the user drag the log row down to nothing, which UpdateLogCheck reads
  // as the log being hidden.
  setChildrenCollapsible(true);
}

void OuterSplitter::resizeEvent(QResizeEvent* event) {
  // The log row's height is read before the base class resizes, because the base spreads the
  // change over both rows; -1 means there is no height to keep yet.
  const int before = initialised_ && count() == 2 ? sizes().value(1) : -1;
  QSplitter::resizeEvent(event);
  const int client = height();
  if (count() != 2 || client <= 0 || width() <= 0) return;
  // While the window is minimized the sizes are left alone, so the rows are not squeezed.
  if (window() && window()->isMinimized()) return;
  if (!initialised_) {
    // A stored height of -1, meaning none was saved, falls back to DefaultLogHeight.
    const int logHeight = storedLogHeight_ >= 0 ? storedLogHeight_ : DefaultLogHeight(client);
    const int top = InitialTopHeight(client, logHeight, handleWidth());
    setSizes({top, std::max(0, client - handleWidth() - top)});
    initialised_ = true;
  } else if (before >= 0) {
    // Later resizes keep the log row at its earlier height and let ResizedTopHeight place the top
    // row.
    setSizes({ResizedTopHeight(client, handleWidth(), before), before});
  }
  // Sent after each resize that set the sizes; the frame uses it to check the log's visibility
  // again.
  emit RowsChanged();
}

// ---------------------------------------------------------------------------

namespace {

// Icons the theme may lack, drawn small and plain.
QIcon DrawnIcon(int id) {
  // Every drawing is 16 by 16 on a transparent ground, the toolbar's icon size.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(40, 40, 40));
  p.setBrush(QColor(70, 110, 180));
  switch (id) {
    case ID_VIEW_LARGE_ICONS:
      p.drawRect(3, 3, 9, 9);
      break;
    case ID_VIEW_SMALL_ICONS:
      for (int x : {2, 9})
        for (int y : {2, 9}) p.drawRect(x, y, 4, 4);
      break;
    case ID_VIEW_LIST:
      for (int y : {2, 7, 12}) {
        p.drawRect(1, y, 2, 2);
        p.drawLine(5, y + 1, 14, y + 1);
      }
      break;
    case ID_VIEW_DETAILS:
      for (int y : {2, 6, 10, 14}) p.drawLine(1, y, 14, y);
      p.drawLine(6, 1, 6, 14);
      break;
    case ID_TOOLS_ASCII: {
      QFont f = p.font();
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
      break;
    }
    case ID_TOOLS_BINARY: {
      QFont f = p.font();
      f.setPixelSize(9);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("01"));
      break;
    }
    case ID_VIEW_FTP_LOG:
      p.setBrush(Qt::white);
      p.drawRect(1, 1, 13, 13);
      for (int y : {4, 7, 10}) p.drawLine(3, y, 12, y);
      break;
    default:
      // An id with no drawing gives a null icon.
      return {};
  }
  return QIcon(pixmap);
}

QIcon CommandIcon(QStyle* style, int id) {
  struct Choice {
    int id;
    const char* theme;
    QStyle::StandardPixmap fallback;
  };
  // SP_CustomBase marks entries with no standard pixmap: when the theme lacks their icon,
  // DrawnIcon draws it. An empty theme name skips the theme lookup altogether.
  static const Choice choices[] = {
      {ID_UP_ONE_LEVEL, "go-up", QStyle::SP_FileDialogToParent},
      {ID_TOOLS_GOTO, "go-jump", QStyle::SP_DirOpenIcon},
      {ID_VIEW_REFRESH, "view-refresh", QStyle::SP_BrowserReload},
      {ID_TOOLS_CONNECT, "network-connect", QStyle::SP_DriveNetIcon},
      {ID_TOOLS_DISCONNECT, "network-disconnect", QStyle::SP_DialogCloseButton},
      {ID_TOOLS_CANCEL, "process-stop", QStyle::SP_BrowserStop},
      {ID_TOOLS_QUICK_CONNECT, "network-server", QStyle::SP_ComputerIcon},
      {ID_FILE_DOWNLOAD_TO, "document-save-as", QStyle::SP_DialogSaveButton},
      {ID_FILE_DOWNLOAD, "go-bottom", QStyle::SP_ArrowDown},
      {ID_FILE_UPLOAD, "go-top", QStyle::SP_ArrowUp},
      {ID_FILE_DELETE, "edit-delete", QStyle::SP_TrashIcon},
      {ID_FILE_PROPERTIES, "document-properties", QStyle::SP_FileDialogInfoView},
      {ID_VIEW_LARGE_ICONS, "view-list-icons", QStyle::SP_CustomBase},
      {ID_VIEW_SMALL_ICONS, "view-grid", QStyle::SP_CustomBase},
      {ID_VIEW_LIST, "view-list-text", QStyle::SP_CustomBase},
      {ID_VIEW_DETAILS, "view-list-details", QStyle::SP_CustomBase},
      {ID_TOOLS_ASCII, "", QStyle::SP_CustomBase},
      {ID_TOOLS_BINARY, "", QStyle::SP_CustomBase},
      {ID_VIEW_FTP_LOG, "", QStyle::SP_CustomBase},
  };
  for (const auto& c : choices) {
    if (c.id != id) continue;
    QIcon themed = *c.theme ? QIcon::fromTheme(QString::fromLatin1(c.theme)) : QIcon();
    if (!themed.isNull()) return themed;
    if (c.fallback != QStyle::SP_CustomBase) return style->standardIcon(c.fallback);
    return DrawnIcon(id);
  }
  // An id not in the table gives a null icon.
  return {};
}

}  // namespace

CMainFrame::CMainFrame(FrameParts parts, QWidget* parent)
    : QMainWindow(parent),
      document_(parts.document),
      recent_(parts.recent),
      bus_(parts.bus),
      transfers_(parts.transfers),
      workers_(parts.workers),
      logSettings_(parts.logSettings),
      closedForGood_(std::move(parts.closed)),
      opener_(std::make_shared<FileOpener>(
          [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })) {
  setObjectName(QStringLiteral("mainFrame"));
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();

  // Both bars are shown unless their setting is 0.
  const bool showToolBar = GetProfileInt(kSettingsSection, "ToolBar", 1) != 0;
  const bool showStatusBar = GetProfileInt(kSettingsSection, "StatusBar", 1) != 0;
  toolBar_->setVisible(showToolBar);
  statusBar()->setVisible(showStatusBar);
  {
    // The blockers stop the toggled handlers while the checks are set to match. Those handlers
    // would otherwise set the visibility again and write the settings back.
    QSignalBlocker a(Action(ID_VIEW_TOOLBAR)), b(Action(ID_VIEW_STATUS_BAR));
    Action(ID_VIEW_TOOLBAR)->setChecked(showToolBar);
    Action(ID_VIEW_STATUS_BAR)->setChecked(showStatusBar);
  }

  // fpArchie's uninstall entry names its program before "/uninstall".
  auto value = Registry::Instance().QueryValue(
      RegRoot::LocalMachine,
      {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall", "fpArchie"},
      "UninstallString");
  // The program path is the text before "/uninstall"; without that word it stays empty, and Find
  // on the Internet shows its not-found dialog instead.
  if (value && value->AsSz()) {
    const std::string& text = *value->AsSz();
    auto at = text.find("/uninstall");
    fpArchiePath_ = at == std::string::npos ? std::string{} : text.substr(0, at);
  }

  // The default size comes first, so geometry() gives the default of any setting not stored. A
  // stored size is used only when both width and height are positive.
  resize(800, 600);
  if (GetProfileInt(kSettingsSection, "SaveSizePos", 0) == 1) {
    const QRect r = geometry();
    const int left = GetProfileInt(kSettingsSection, "Left", r.left());
    const int top = GetProfileInt(kSettingsSection, "Top", r.top());
    const int width = GetProfileInt(kSettingsSection, "Width", r.width());
    const int height = GetProfileInt(kSettingsSection, "Height", r.height());
    if (width > 0 && height > 0) {
      move(left, top);
      resize(width, height);
    }
  }

  // BuildPanes comes after the resize, because the tree and list split is worked out from width().
  BuildPanes();
  if (CTarnwickDoc* doc = document_.Doc()) {
    // A folder download asks about local files in its way as Download does.
    doc->SetDownloadQuestions(&folderQuestions_);
    // Captures nothing of the window, only the opener it shares: a download
    // may end after the window closed.
    doc->SetFileViewer([opener = opener_](CTarnwickDoc::ViewKind kind, const std::string& path) {
      const QString file = QString::fromStdString(path);
      // Only Open tries the opener. Other view kinds go straight to the quick viewer, and an Open
      // that fails asks first.
      if (kind == CTarnwickDoc::ViewKind::Open && (*opener && (*opener)(file))) return;
      // No program for the type: our own viewer still shows it.
      if (kind == CTarnwickDoc::ViewKind::Open) {
        const std::string name = QFileInfo(file).fileName().toStdString();
        const std::string text =
            FormatMessage("No program is set to open %s. Do you want to view it with Quick View?", name);
        if (ShowMessageBox(nullptr, text, MessageIcon::Question, MessageButtons::YesNo) != IDYES) return;
      }
      (new CQuickViewer(file))->show();
    });
  }
  // The first call sets every command's state and the window title.
  UpdateCommandStates();
}

CMainFrame::~CMainFrame() {
  // The import stops first; its callbacks use this window's status bar.
  StopImport();
  delete options_;
  // The document outlives the frame: it must not tell panes that are gone.
  if (CTarnwickDoc* doc = document_.Doc()) {
    doc->SetViews(nullptr, nullptr, nullptr);
    doc->SetDownloadQuestions(nullptr);
  }
}

QAction* CMainFrame::Action(int id) const {
  // An unknown id gives nullptr.
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QWidget* CMainFrame::ListPane() const { return list_; }

QWidget* CMainFrame::TreePane() const { return tree_; }

QLabel* CMainFrame::StatusPane(int index) const {
  // Only panes 1 and 2 exist; any other index gives nullptr.
  return index == 1 ? pane1_ : index == 2 ? pane2_ : nullptr;
}

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text, const QString& prompt,
                                bool handled) {
  auto* action = new QAction(text, this);
  // "prompt\ntooltip": the status bar shows the prompt, the toolbar the tip.
  const auto parts = prompt.split(QLatin1Char('\n'));
  action->setStatusTip(parts.value(0));
  // With no tip after the newline, the tip is the menu text without "&" and "...": "&Upload..."
  // gives "Upload".
  action->setToolTip(parts.value(1, QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("..."))));
  action->setData(id);
  action->setIcon(CommandIcon(style(), id));
  // Icons show on the toolbar but not in the menus.
  action->setIconVisibleInMenu(false);
  // Commands whose handler comes with a later part of the program stay
  // disabled rather than pretending to work.
  action->setEnabled(handled);
  action->setProperty("handled", handled);
  // A later command with the same id replaces this one in actions_.
  actions_[id] = action;
  if (menu) menu->addAction(action);
  return action;
}

void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();

  fileMenu_ = bar->addMenu(tr("&File"));
  QMenu* f = fileMenu_;
  connect(AddCommand(f, ID_FILE_NEW_WINDOW, tr("New &Window"), tr("Open another Tarnwick window\nNew Window"), true),
          &QAction::triggered, this, [] {
            // Starts another copy of this program, with no arguments, that runs on its own.
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
          });
  f->addSeparator();
  connect(AddCommand(f, ID_FILE_OPEN_EXPLORE, tr("&Open"), tr("Open the selected file or folder\nOpen"), true),
          &QAction::triggered, this, [this] { list_->OpenFocused(); });
  connect(AddCommand(f, ID_FILE_QUICK_VIEW, tr("&Quick View"), tr("View the selected file\nQuick View"), true),
          &QAction::triggered, this, [this] { list_->QuickViewFocused(); });
  connect(AddCommand(f, ID_FILE_CREATE_SHORTCUT, tr("Create &Shortcut"),
                     tr("Create a desktop shortcut to the selected folder\nCreate Shortcut"), false),
          &QAction::triggered, this, [this] { OnCreateShortcut(); });
  f->addSeparator();
  connect(AddCommand(f, ID_FILE_DOWNLOAD, tr("Dow&nload"), tr("Download the selection to the download folder\nDownload"),
                     true),
          &QAction::triggered, this, [this] { list_->DownloadSelection(false); });
  connect(AddCommand(f, ID_FILE_UPLOAD, tr("&Upload..."), tr("Upload files to the current folder\nUpload"), true),
          &QAction::triggered, this, [this] { OnUpload(); });
  connect(AddCommand(f, ID_FILE_UPLOAD_FOLDER, tr("Upload &Folder..."),
                     tr("Upload a folder with everything in it to the current folder\nUpload Folder"), true),
          &QAction::triggered, this, [this] { OnUploadFolder(); });
  connect(AddCommand(f, ID_FILE_DOWNLOAD_TO, tr("Download &To..."),
                     tr("Download the selection to a folder you choose\nDownload To"), true),
          &QAction::triggered, this, [this] { list_->DownloadSelection(true); });
  f->addSeparator();
  connect(AddCommand(f, ID_FILE_SAVE_LOG_AS, QStringLiteral("Save &Log As..."), tr("Save the FTP log to a file\nSave Log As"), true),
          &QAction::triggered, this, [this] { log_->SaveLogAs(); });
  f->addSeparator();
  connect(AddCommand(f, ID_FILE_NEW_FOLDER, tr("New &Folder"), tr("Create a folder on the server\nNew Folder"), true),
          &QAction::triggered, this, [this] { list_->NewFolder(); });
  connect(AddCommand(f, ID_FILE_DELETE, tr("&Delete"), tr("Delete the selection\nDelete"), true), &QAction::triggered,
          this, [this] { list_->DeleteSelection(); });
  QAction* rename = AddCommand(f, ID_FILE_RENAME, tr("Rena&me"), tr("Rename the selection\nRename"), true);
  rename->setShortcut(Qt::Key_F2);
  connect(rename, &QAction::triggered, this, [this] { list_->Rename(); });
  QAction* properties =
      AddCommand(f, ID_FILE_PROPERTIES, tr("P&roperties"), tr("Show the properties of the selection\nProperties"), true);
  properties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  connect(properties, &QAction::triggered, this, [this] { list_->ShowProperties(); });
  // Recent profile entries are inserted before recentSeparator_, between Properties and the
  // separator above Exit.
  recentSeparator_ = f->addSeparator();
  f->addSeparator();
  connect(AddCommand(f, ID_APP_EXIT, tr("E&xit"), tr("Quit Tarnwick\nExit"), true), &QAction::triggered, this,
          &QWidget::close);
  // Rebuilt each time the menu opens, so it shows the list as it is then.
  connect(f, &QMenu::aboutToShow, this, [this] { RebuildRecentMenu(); });
  RebuildRecentMenu();

  QMenu* e = bar->addMenu(tr("&Edit"));
  QAction* selectAll = AddCommand(e, ID_EDIT_SELECT_ALL, tr("Select &All"), tr("Select every item\nSelect All"), true);
  selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  connect(selectAll, &QAction::triggered, this, [this] { list_->SelectAll(); });
  connect(AddCommand(e, ID_EDIT_INVERT_SELECTION, tr("&Invert Selection"),
                     tr("Select the items that are not selected\nInvert Selection"), true),
          &QAction::triggered, this, [this] { list_->InvertSelection(); });

  QMenu* v = bar->addMenu(tr("&View"));
  QAction* toolBarAction = AddCommand(v, ID_VIEW_TOOLBAR, tr("&Toolbar"), tr("Show or hide the toolbar\nToolbar"), true);
  toolBarAction->setCheckable(true);
  connect(toolBarAction, &QAction::toggled, this, [this](bool on) {
    toolBar_->setVisible(on);
    WriteProfileInt(kSettingsSection, "ToolBar", on ? 1 : 0);
  });
  QAction* statusAction = AddCommand(v, ID_VIEW_STATUS_BAR, tr("&Status Bar"), tr("Show or hide the status bar\nStatus Bar"), true);
  statusAction->setCheckable(true);
  connect(statusAction, &QAction::toggled, this, [this](bool on) {
    statusBar()->setVisible(on);
    WriteProfileInt(kSettingsSection, "StatusBar", on ? 1 : 0);
  });
  QAction* logAction = AddCommand(v, ID_VIEW_FTP_LOG, tr("FTP &Log"), tr("Show or hide the FTP log\nFTP Log"), true);
  logAction->setCheckable(true);
  // The check starts on; UpdateLogCheck later sets it from the splitter's real sizes.
  logAction->setChecked(true);
  // OnViewFtpLog is tied to triggered, not toggled, because it sets the check itself from the
  // splitter.
  connect(logAction, &QAction::triggered, this, [this] { OnViewFtpLog(); });
  v->addSeparator();
  // The list styles: one checked, the contents list's current one.
  auto* styles = new QActionGroup(this);
  const struct {
    int id;
    const char* text;
    const char* prompt;
    int style;
  } styleCommands[] = {
      {ID_VIEW_LARGE_ICONS, "Lar&ge Icons", "Show the items as large icons\nLarge Icons", CFTPList::kLargeIcons},
      {ID_VIEW_SMALL_ICONS, "S&mall Icons", "Show the items as small icons\nSmall Icons", CFTPList::kSmallIcons},
      {ID_VIEW_LIST, "&List", "Show the items in a list\nList", CFTPList::kList},
      {ID_VIEW_DETAILS, "&Details", "Show the items with their details\nDetails", CFTPList::kDetails},
  };
  for (const auto& c : styleCommands) {
    QAction* a = AddCommand(v, c.id, tr(c.text), tr(c.prompt), true);
    a->setCheckable(true);
    styles->addAction(a);
    connect(a, &QAction::triggered, this, [this, style = c.style] { list_->SetStyle(style); });
  }
  v->addSeparator();
  QMenu* arrange = v->addMenu(tr("Arrange &Icons"));
  const struct {
    int id;
    const char* text;
    const char* prompt;
    int column;
  } sortCommands[] = {
      {ID_ARRANGE_NAME, "by &Name", "Sort the items by name\nby Name", CFTPItem::kName},
      {ID_ARRANGE_DESCRIPTION, "by D&escription", "Sort the items by description\nby Description", CFTPItem::kDescription},
      {ID_ARRANGE_SIZE, "by &Size", "Sort the items by size\nby Size", CFTPItem::kSize},
      {ID_ARRANGE_TYPE, "by &Type", "Sort the items by type\nby Type", CFTPItem::kType},
      {ID_ARRANGE_DATE, "by &Date", "Sort the items by date\nby Date", CFTPItem::kDate},
      {ID_ARRANGE_PERMISSIONS, "by &Permissions", "Sort the items by permissions\nby Permissions", CFTPItem::kPermissions},
      {ID_ARRANGE_OWNER, "by &Owner", "Sort the items by owner\nby Owner", CFTPItem::kOwner},
      {ID_ARRANGE_GROUP, "by &Group", "Sort the items by group\nby Group", CFTPItem::kGroup},
  };
  for (const auto& c : sortCommands)
    connect(AddCommand(arrange, c.id, tr(c.text), tr(c.prompt), true), &QAction::triggered, this,
            [this, column = c.column] { list_->SortByColumn(column); });
  arrange->addSeparator();
  QAction* autoArrange =
      AddCommand(arrange, ID_ARRANGE_AUTO, tr("&Auto Arrange"), tr("Arrange the icons automatically\nAuto Arrange"), true);
  autoArrange->setCheckable(true);
  autoArrange->setChecked(true);
  connect(autoArrange, &QAction::triggered, this, [this] {
    // The check is read back from the list, so it shows the list's real state rather than the
    // action's own toggle.
    list_->SetAutoArrange(!list_->AutoArrange());
    Action(ID_ARRANGE_AUTO)->setChecked(list_->AutoArrange());
  });
  v->addSeparator();
  QAction* refresh = AddCommand(v, ID_VIEW_REFRESH, tr("&Refresh"), tr("List the current folder again\nRefresh"), true);
  refresh->setShortcut(Qt::Key_F5);
  connect(refresh, &QAction::triggered, this, [this] {
    if (CTarnwickDoc* doc = document_.Doc()) doc->Refresh();
  });
  v->addSeparator();
  connect(AddCommand(v, ID_VIEW_OPTIONS, tr("&Options..."), tr("Change the program's options\nOptions"), true),
          &QAction::triggered, this, [this] { OnOptions(); });
  // Opening View sets the log check from the splitter, which the user may have dragged.
  connect(v, &QMenu::aboutToShow, this, [this] { UpdateLogCheck(); });

  QMenu* t = bar->addMenu(tr("&Tools"));
  QMenu* find = t->addMenu(tr("&Find"));
  connect(AddCommand(find, ID_TOOLS_FIND_INTERNET, tr("Files on the &Internet..."), tr("Search FTP sites for files\nFind"), true),
          &QAction::triggered, this, [this] { OnFindOnInternet(); });
  t->addSeparator();
  connect(AddCommand(t, ID_TOOLS_CONNECT, tr("&Connect..."), QStringLiteral("Connect to an FTP server\nConnect"), true),
          &QAction::triggered, this, [this] { OnConnect(); });
  connect(AddCommand(t, ID_TOOLS_QUICK_CONNECT, tr("&Quick Connect..."), tr("Connect to an address you type\nQuick Connect"),
                     true),
          &QAction::triggered, this, [this] { OnQuickConnect(); });
  connect(AddCommand(t, ID_TOOLS_DISCONNECT, tr("&Disconnect"), tr("Close the connection\nDisconnect"), true),
          &QAction::triggered, this, [this] {
            document_.Disconnect();
            UpdateCommandStates();
          });
  connect(AddCommand(t, ID_TOOLS_CANCEL, tr("C&ancel"), tr("Cancel the pending commands\nCancel"), true),
          &QAction::triggered, this, [this] {
            document_.Cancel();
            UpdateCommandStates();
          });
  t->addSeparator();
  AddCommand(t, ID_TOOLS_QUOTE, tr("&Quote..."), tr("Send a command line to the server\nQuote"), false);
  QAction* goTo = AddCommand(t, ID_TOOLS_GOTO, tr("&Go to..."), tr("Open a folder you type\nGo to"), true);
  goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  connect(goTo, &QAction::triggered, this, [this] { OnGoTo(); });
  AddCommand(t, ID_TOOLS_REMEMBER, tr("&Remember"), tr("Make the current folder the profile's initial folder\nRemember"), false);
  t->addSeparator();
  // Ascii and Binary are exclusive, and the current transfer mode sets which one starts checked.
  auto* modes = new QActionGroup(this);
  QAction* ascii = AddCommand(t, ID_TOOLS_ASCII, tr("A&scii"), tr("Transfer files as text\nAscii"), true);
  QAction* binary = AddCommand(t, ID_TOOLS_BINARY, tr("&Binary"), tr("Transfer files unchanged\nBinary"), true);
  for (QAction* a : {ascii, binary}) {
    a->setCheckable(true);
    modes->addAction(a);
  }
  (GetTransferMode() == kTransferAscii ? ascii : binary)->setChecked(true);
  connect(ascii, &QAction::triggered, this, [] { SetTransferMode(kTransferAscii); });
  connect(binary, &QAction::triggered, this, [] { SetTransferMode(kTransferBinary); });
  t->addSeparator();
  connect(AddCommand(t, ID_TOOLS_IMPORT, tr("&Import..."), tr("Import profiles of other FTP programs\nImport"), true),
          &QAction::triggered, this, [this] { OnImport(); });
  // Debug (32847) removes itself whenever the menu is prepared, so it is
  // never part of the menu.

  QMenu* w = bar->addMenu(tr("&Window"));
  connect(AddCommand(w, ID_WINDOW_TREE, tr("&Tree"), tr("Go to the folder tree\nTree"), true), &QAction::triggered,
          this, [this] { tree_->setFocus(Qt::OtherFocusReason); });
  connect(AddCommand(w, ID_WINDOW_LIST, tr("&List"), tr("Go to the contents list\nList"), true), &QAction::triggered,
          this, [this] { list_->setFocus(Qt::OtherFocusReason); });
  connect(AddCommand(w, ID_WINDOW_FTP_LOG, tr("FTP &Log"), tr("Go to the FTP log\nFTP Log"), true), &QAction::triggered,
          this, [this] { log_->setFocus(Qt::OtherFocusReason); });
  connect(AddCommand(w, ID_WINDOW_TRANSFER_MANAGER, tr("Transfer &Manager"),
                     tr("Show the background transfers\nTransfer Manager"), true),
          &QAction::triggered, this, [this] { ShowTransferManager(); });
  w->addSeparator();
  connect(AddCommand(w, ID_WINDOW_VSPLIT, tr("&Vertical Split"), tr("Move the bar between tree and list with the arrow keys\nVertical Split"), true),
          &QAction::triggered, this, [this] { StartSplitMove(true); });
  connect(AddCommand(w, ID_WINDOW_HSPLIT, tr("&Horizontal Split"), tr("Move the bar above the FTP log with the arrow keys\nHorizontal Split"), true),
          &QAction::triggered, this, [this] { StartSplitMove(false); });

  QMenu* h = bar->addMenu(tr("&Help"));
  AddCommand(h, ID_HELP_TOPICS, tr("&Help Topics"), tr("Show the help contents\nHelp Topics"), false);
  h->addSeparator();
  connect(AddCommand(h, ID_APP_ABOUT, tr("&About Tarnwick..."), tr("Show the program's version\nAbout"), true),
          &QAction::triggered, this, [this] { OnAbout(); });

  // Toolbar-only command and pane switching keys.
  connect(AddCommand(nullptr, ID_UP_ONE_LEVEL, tr("Up One Level"), tr("Open the parent folder\nUp One Level"), true),
          &QAction::triggered, this, [this] { OnUpOneLevel(); });
  // These commands are in no menu. addAction below adds them to the window so their shortcuts
  // work.
  QAction* next = AddCommand(nullptr, ID_NEXT_PANE, tr("Next Pane"), tr("Go to the next pane"), true);
  next->setShortcut(Qt::Key_F6);
  connect(next, &QAction::triggered, this, [this] { FocusPane(1); });
  QAction* previous = AddCommand(nullptr, ID_PREV_PANE, tr("Previous Pane"), tr("Go to the previous pane"), true);
  previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  connect(previous, &QAction::triggered, this, [this] { FocusPane(-1); });
  // Added to the window, so F6 and Shift+F6 work whichever child has the focus.
  addAction(next);
  addAction(previous);
  addAction(Action(ID_UP_ONE_LEVEL));
}

void CMainFrame::BuildToolBar() {
  toolBar_ = addToolBar(tr("Toolbar"));
  toolBar_->setObjectName(QStringLiteral("toolBar"));
  toolBar_->setIconSize(QSize(16, 16));
  // Each 0 puts a separator on the toolbar.
  static const int order[] = {ID_UP_ONE_LEVEL, ID_TOOLS_GOTO, ID_VIEW_REFRESH, 0,
                              ID_TOOLS_CONNECT, ID_TOOLS_DISCONNECT, ID_TOOLS_CANCEL, ID_TOOLS_QUICK_CONNECT, 0,
                              ID_FILE_DOWNLOAD_TO, ID_FILE_DOWNLOAD, ID_FILE_UPLOAD, ID_FILE_DELETE, ID_FILE_PROPERTIES, 0,
                              ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST, ID_VIEW_DETAILS, 0,
                              ID_TOOLS_ASCII, ID_TOOLS_BINARY, 0,
                              ID_VIEW_FTP_LOG};
  for (int id : order) {
    if (id == 0)
      toolBar_->addSeparator();
    else
      toolBar_->addAction(Action(id));
  }
  connect(toolBar_, &QToolBar::visibilityChanged, this, [this](bool) {
    // Closed from its own menu: the View menu follows.
    QSignalBlocker block(Action(ID_VIEW_TOOLBAR));
    // Blocking the action's signals keeps its toggled handler from running, so this neither sets
    // the visibility nor writes the ToolBar setting.
    Action(ID_VIEW_TOOLBAR)->setChecked(!toolBar_->isHidden());
  });
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  pane1_ = new QLabel(QStringLiteral(" "));
  pane1_->setObjectName(QStringLiteral("statusPane1"));
  // 150 pixels, wider for a text that needs it (a failure and its reason).
  pane1_->setMinimumWidth(150);
  pane2_ = new QLabel(QString(15, QLatin1Char(' ')));
  pane2_->setObjectName(QStringLiteral("statusPane2"));
  // Wide enough for 15 zeros in the label's font; the text starts as 15 spaces.
  pane2_->setMinimumWidth(pane2_->fontMetrics().horizontalAdvance(QString(15, QLatin1Char('0'))));
  for (QLabel* pane : {pane1_, pane2_}) {
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    // Permanent widgets sit at the right of the bar, and showMessage does not cover them.
    bar->addPermanentWidget(pane);
  }
  // Shown while an import runs.
  importBar_ = new QProgressBar;
  importBar_->setObjectName(QStringLiteral("importProgress"));
  importBar_->setMaximumWidth(160);
  importBar_->setTextVisible(false);
  // The import bar starts hidden; ImportFile shows it and OnImportFinished hides it again.
  importBar_->hide();
  bar->addPermanentWidget(importBar_);
  bar->showMessage(tr("Ready"));
}

void CMainFrame::BuildPanes() {
  // -1 means no height is stored, and OuterSplitter then picks a default.
  const int stored = GetProfileInt(kSettingsSection, "HSplitHeight", -1);
  outer_ = new OuterSplitter(stored, this);
  outer_->setObjectName(QStringLiteral("outerSplitter"));
  inner_ = new QSplitter(Qt::Horizontal);
  inner_->setObjectName(QStringLiteral("ftpSplitter"));
  inner_->setHandleWidth(3);
  inner_->setChildrenCollapsible(true);

  list_ = new CFTPList(document_.Doc());
  auto* tree = new CFTPTree(document_.Doc());
  connect(tree, &CFTPTree::UpOneLevel, this, [this] { OnUpOneLevel(); });
  connect(list_, &CFTPList::UpOneLevel, this, [this] { OnUpOneLevel(); });
  connect(list_, &CFTPList::SelectionChanged, this, [this] { UpdateCommandStates(); });
  // The list finds the window's actions by id through this lookup.
  list_->SetCommands([this](int id) { return Action(id); });
  dragOut_ = new DragOutController(document_.Doc(), this, CopyHookLibraryPath(ProgramFolder()));
  connect(dragOut_, &DragOutController::Failed, this, [this](const QString& text) { statusBar()->showMessage(text); });
  // The list and the tree hand every drag-out to the one DragOutController.
  const DragStarter dragOut = [this](QWidget* source, std::vector<RemoteEntry> entries, const QPixmap& image,
                                     const QPoint& hotSpot) {
    dragOut_->Drag(source, std::move(entries), image, hotSpot);
  };
  list_->SetDragStarter(dragOut);
  tree->SetDragStarter(dragOut);
  tree_ = tree;
  // The document reports changes to these panes until the destructor clears them.
  if (CTarnwickDoc* doc = document_.Doc()) doc->SetViews(list_, tree, nullptr);
  // The style the list starts in carries the check mark.
  const int styleIds[] = {ID_VIEW_LARGE_ICONS, ID_VIEW_DETAILS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST};
  Action(styleIds[list_->CurrentStyle()])->setChecked(true);
  inner_->addWidget(tree_);
  inner_->addWidget(list_);
  const int treeWidth = GetProfileInt(kSettingsSection, "VSplitWidth", 200);
  // The tree gets the stored width (200 when none), and the list gets the rest of the window's
  // width, at least 1.
  inner_->setSizes({std::max(0, treeWidth), std::max(1, width() - treeWidth)});
  // On a resize the tree keeps its width and the list takes the change.
  inner_->setStretchFactor(0, 0);
  inner_->setStretchFactor(1, 1);
  inner_->setMinimumHeight(0);

  log_ = new CLogView;
  log_->setMinimumHeight(1);
  tree_->setMinimumHeight(1);
  list_->setMinimumHeight(1);
  // Tab goes round from tree to list to log and back to the tree.
  log_->SetTabTarget(tree_);
  tree->SetTabTarget(list_);
  list_->SetTabTarget(log_);
  outer_->addWidget(inner_);
  outer_->addWidget(log_);
  setCentralWidget(outer_);
  setTabOrder(tree_, list_);
  setTabOrder(list_, log_);

  // Dragging the bar or resizing keeps View > FTP Log's check in step with the log row.
  connect(outer_, &QSplitter::splitterMoved, this, [this] { UpdateLogCheck(); });
  connect(outer_, &OuterSplitter::RowsChanged, this, [this] { UpdateLogCheck(); });
}

void CMainFrame::RebuildRecentMenu() {
  // The old profile actions are taken out of the menu and deleted before new ones are made.
  for (QAction* a : recentActions_) {
    fileMenu_->removeAction(a);
    delete a;
  }
  recentActions_.clear();
  if (!recent_) return;
  const auto& names = recent_->Names();
  // At most ID_FILE_MRU_LAST - ID_FILE_MRU_FIRST + 1 entries, fewer when there are fewer names.
  for (size_t i = 0; i < names.size() && i <= ID_FILE_MRU_LAST - ID_FILE_MRU_FIRST; ++i) {
    auto* a = new QAction(QString::fromStdString(recent_->MenuText(i)), this);
    a->setData(static_cast<int>(ID_FILE_MRU_FIRST + i));
    a->setStatusTip(tr("Connect with this profile"));
    // The index is captured by value; OnRecentProfile checks it again because the list may change
    // before the entry is chosen.
    connect(a, &QAction::triggered, this, [this, i] { OnRecentProfile(i); });
    fileMenu_->insertAction(recentSeparator_, a);
    recentActions_.push_back(a);
  }
}

void CMainFrame::OnRecentProfile(size_t index) {
  if (!recent_ || index >= recent_->Names().size()) return;
  CProfile profile(recent_->Names()[index]);
  if (profile.Read()) {
    ConnectWithProfile(profile);
  } else {
    // A profile that can no longer be read is dropped from the list.
    recent_->Remove(index);
    RebuildRecentMenu();
  }
}

void CMainFrame::UpdateLogCheck() {
  if (!outer_ || outer_->count() < 2) return;
  // The log counts as visible when its row is at least one pixel high.
  logVisible_ = outer_->sizes().value(1) >= 1;
  Action(ID_VIEW_FTP_LOG)->setChecked(logVisible_);
}

void CMainFrame::OnViewFtpLog() {
  // A checkable action has already flipped its check when triggered, so the state is read from the
  // splitter first and the toggle starts from the log's real state.
  UpdateLogCheck();
  logVisible_ = !logVisible_;
  const int client = outer_->height();
  const int top = ToggledTopHeight(client, logVisible_);
  outer_->setSizes({top, std::max(0, client - outer_->handleWidth() - top)});
  UpdateLogCheck();
}

void CMainFrame::OnUpOneLevel() {
  const std::string current = document_.CurrentFolder();
  if (!CanGoUp(current)) return;
  const std::string parent = ParentFolderOf(current);
  // A relative path with no slash has no parent to open.
  if (parent.empty()) return;
  document_.OpenFolder(parent);
  UpdateCommandStates();
}

void CMainFrame::OnFindOnInternet() {
  if (!fpArchiePath_.empty()) {
    // The uninstall entry's text is a command line of its own.
    QStringList words = QProcess::splitCommand(QString::fromStdString(fpArchiePath_));
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    if (program.isEmpty() || !QProcess::startDetached(program, words))
      ShowMessageBox(this, "Unable to start fpArchie", MessageIcon::Stop, MessageButtons::Ok);
    return;
  }
  FpArchieNotFoundDialog dialog(this);
  // Only a result of 1 connects, with a fixed anonymous profile whose password is the Email
  // setting or the placeholder address.
  if (dialog.exec() != 1) return;
  CProfile profile("Papa Winsock-L");
  profile.host = kPapaWinsockHost;
  profile.login = "anonymous";
  profile.password = GetProfileString(kSettingsSection, "Email", kPlaceholderEmail);
  profile.initialPath = "/winsock-l/Windows95/Archie";
  profile.anonymous = 1;
  ConnectWithProfile(profile);
}

void CMainFrame::OnAbout() {
  AboutBox box(this);
  box.exec();
}

void CMainFrame::OnImport() {
  // Name filters match in any letter case, as such files often come from
  // Windows in capitals.
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import Connection Profiles"), QString(),
                                                    QStringLiteral("WS_FTP (ws_ftp.ini);;CuteFTP (tree.dat)"));
  // A cancelled dialog gives an empty path, and nothing is imported.
  if (!path.isEmpty()) ImportFile(path.toStdString());
}

void CMainFrame::ImportFile(const std::string& path) {
  // One import runs at a time; a request while one runs is ignored.
  if (ImportRunning()) return;
  // An unknown kind of file is reported without making the runner.
  if (ImportKindOf(path) == ImportFileKind::Unknown) {
    const ImportOutcome outcome = UnknownFileOutcome(path);
    ShowMessageBox(this, outcome.message, outcome.icon, MessageButtons::Ok);
    return;
  }
  // The runner and its callbacks are made once; later imports reuse them.
  if (!importer_) {
    importer_ = new ProfileImportRunner(this);
    importer_->onProgress = [this](size_t done, size_t total) {
      // Each report replaces the busy range of 0 to 0 with the real total.
      importBar_->setRange(0, static_cast<int>(total));
      importBar_->setValue(static_cast<int>(done));
    };
    importer_->onFinished = [this](const ImportOutcome& outcome) { OnImportFinished(outcome); };
  }
  importBar_->setRange(0, 0);  // busy until the first site is written
  importBar_->show();
  statusBar()->showMessage(tr("Importing profiles from %1...").arg(QString::fromStdString(LocalFileName(path))));
  importer_->Start(path);
  // The Import command is disabled while the import runs.
  UpdateCommandStates();
}

void CMainFrame::OnImportFinished(const ImportOutcome& outcome) {
  importBar_->hide();
  statusBar()->showMessage(tr("Ready"));
  UpdateCommandStates();
  ShowMessageBox(this, outcome.message, outcome.icon, MessageButtons::Ok);
}

bool CMainFrame::ImportRunning() const { return importer_ && importer_->Running(); }

void CMainFrame::StopImport() {
  if (!importer_) return;
  importer_->Stop();
  if (importBar_) importBar_->hide();
}

COptionsSheet* CMainFrame::OnOptions() {
  // The sheet is made once; later calls bring the same one to the front.
  if (!options_) {
    // Not owned by this window: it stays usable while a dialog of the
    // window is modal, and the window while it is open.
    options_ = new COptionsSheet;
    options_->setAttribute(Qt::WA_DeleteOnClose);
    options_->setAttribute(Qt::WA_QuitOnClose, false);
    // Finishing posts WM_OPTIONS_CHANGED, so OnFrameMessage applies the new settings like any
    // other message.
    connect(options_, &QDialog::finished, this,
            [this] { bus_.Post(FrameMessage(WM_OPTIONS_CHANGED)); });
  }
  options_->show();
  options_->raise();
  options_->activateWindow();
  return options_;
}

COptionsSheet* CMainFrame::OptionsSheet() const { return options_; }

void CMainFrame::ConnectOnStartup(const std::function<bool(const std::string&)>& askYes) {
  if (GetProfileString(kSettingsSection, "Email", "").empty() &&
      GetProfileInt(kSettingsSection, "EmailPrompt", 1) == 1) {
    constexpr const char* kQuestion =
        "You have not specified an email address.\r\n\r\nIt is a good idea to specify an email address "
        "because 'anonymous' FTP sites usually require you to provide your email address for your login "
        "password.\r\n\r\nWould you like to specify an email address now?";
    // askYes, when given, replaces the message box.
    const bool yes = askYes ? askYes(kQuestion)
                            : ShowMessageBox(this, kQuestion, MessageIcon::Question, MessageButtons::YesNo) == IDYES;
    if (yes) OnOptions();
    // Written whatever the answer, so the question comes at most once.
    WriteProfileInt(kSettingsSection, "EmailPrompt", 0);
  }
  // The Connect dialog opens at startup only when StartupConnect is 1, which is also its default.
  if (GetProfileInt(kSettingsSection, "StartupConnect", 1) == 1) OnConnect();
}

void CMainFrame::OnConnect() {
  CConnectDlg dialog(this);
  // An accepted dialog with no profile chosen connects to nothing.
  if (dialog.exec() == QDialog::Accepted && !dialog.Chosen().empty()) ConnectProfileByName(dialog.Chosen());
}

void CMainFrame::OnQuickConnect() {
  QuickConnectDialog dialog(GetProfileString(kSettingsSection, "QuickConnect", ""), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Kept for next time without the password an address may hold.
  WriteProfileString(kSettingsSection, "QuickConnect", WithoutPassword(dialog.Text()).c_str());
  ConnectWithProfile(QuickConnectProfile(dialog.Text(), dialog.DownloadFile(),
                                         GetProfileString(kSettingsSection, "Email", kPlaceholderEmail)));
}

void CMainFrame::OnGoTo() {
  CTarnwickDoc* doc = document_.Doc();
  // Go to needs a session, since its choices come from it.
  if (!doc || !doc->HasSession()) return;
  GoToDialog dialog(doc->GoToChoices(), this);
  if (dialog.exec() != QDialog::Accepted || dialog.Path().empty()) return;
  doc->GoTo(dialog.Path());
  UpdateCommandStates();
}

void CMainFrame::OnUpload() {
  CTarnwickDoc* doc = document_.Doc();
  if (!doc || !doc->HasSession() || !doc->CurrentFolder()) return;
  const std::string profileFolder = doc->Session()->ProfileDownloadPath();
  const QString allFiles = QStringLiteral("All Files (*)");
  // selected starts as All Files, so the dialog opens with that filter chosen.
  QString selected = allFiles;
  const QStringList paths = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Upload"), QString::fromStdString(profileFolder),
      QStringLiteral("Archive Files (*.arc *.arj *.pak *.zip *.z *.gz);;Documents (*.doc *.xls);;"
                     "Executable Files (*.exe);;HTML Files (*.htm *.html);;"
                     "Image Files (*.bmp *.gif *.jpg *.pcx *.tif);;Text Files (*.txt);;") +
          allFiles,
      &selected);
  // A cancelled dialog gives an empty list, which UploadPaths ignores.
  UploadPaths(paths);
}

void CMainFrame::OnUploadFolder() {
  CTarnwickDoc* doc = document_.Doc();
  if (!doc || !doc->HasSession() || !doc->CurrentFolder()) return;
  const QString path = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Upload Folder"), QString::fromStdString(doc->Session()->ProfileDownloadPath()));
  if (!path.isEmpty()) UploadPaths({path});
}

void CMainFrame::UploadPaths(const QStringList& paths) {
  CTarnwickDoc* doc = document_.Doc();
  // The checks run again because a file dialog's event loop ran in between.
  if (!doc || !doc->HasSession() || !doc->CurrentFolder() || paths.isEmpty()) return;
  std::vector<std::string> local;
  for (const QString& path : paths) local.push_back(path.toStdString());
  doc->UploadFiles(local);
  UpdateCommandStates();
}

CTransferManagerDlg* CMainFrame::TransferManager() const { return manager_.data(); }

CTransferManagerDlg* CMainFrame::ShowTransferManager() {
  if (!manager_) {
    // Made once as a child of this window; later calls refresh it instead.
    manager_ = new CTransferManagerDlg(transfers_, this);
    // The program ends with the main window, whatever else is open.
    manager_->setAttribute(Qt::WA_QuitOnClose, false);
  } else {
    manager_->RefreshNow();
  }
  // showNormal also restores a manager that was minimized.
  manager_->showNormal();
  manager_->raise();
  manager_->activateWindow();
  return manager_;
}

void CMainFrame::OnCreateShortcut() {
  CTarnwickDoc* doc = document_.Doc();
  const CFTPItem* focused = list_ ? list_->FocusedEntry() : nullptr;
  if (!doc || !focused || !focused->IsFolder()) return;
  // A copy, before the message box's event loop can free the entry.
  const RemoteEntry folder(*focused);
  const std::string& name = folder.Name();
  // A site without a profile name could not be found again by the shortcut.
  const bool saved = !doc->SiteName().empty() &&
                     SaveDesktopShortcut(DesktopFolder(), FolderShortcut(RunningProgram(), doc->SiteName(), name,
                                                                         folder.FullPath()));
  if (saved)
    ShowMessageBox(this, FormatMessage("A shortcut to '%s' has been created on the desktop.", name),
                   MessageIcon::Information, MessageButtons::Ok);
  else
    ShowMessageBox(this, "Unable to create shortcut", MessageIcon::Stop, MessageButtons::Ok);
}

void CMainFrame::FocusPane(int step) {
  QWidget* panes[] = {tree_, list_, log_};
  int at = 0;
  // When no pane has the focus, at stays 0, so F6 goes to the list ((0+1+3)%3 = 1) and Shift+F6 to
  // the log ((0-1+3)%3 = 2).
  for (int i = 0; i < 3; ++i)
    if (panes[i]->hasFocus()) at = i;
  panes[(at + step + 3) % 3]->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::StartSplitMove(bool vertical) {
  // vertical picks the tree and list splitter; otherwise the splitter above the log moves.
  movingSplitter_ = vertical ? inner_ : static_cast<QSplitter*>(outer_);
  sizesBeforeMove_ = movingSplitter_->sizes();
  statusBar()->showMessage(tr("Move the bar with the arrow keys; Enter keeps it, Esc puts it back"));
  // The filter covers the whole application, so arrow keys reach it whichever widget has the
  // focus; eventFilter removes it when the move ends.
  qApp->installEventFilter(this);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // While a move runs, only key and mouse presses are taken; every other event passes on.
  if (movingSplitter_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)) {
    QSplitter* s = movingSplitter_;
    bool end = event->type() == QEvent::MouseButtonPress;
    if (!end) {
      auto* key = static_cast<QKeyEvent*>(event);
      // With Ctrl the bar moves 1 pixel, otherwise 8.
      const int step = key->modifiers() & Qt::ControlModifier ? 1 : 8;
      QList<int> sizes = s->sizes();
      int delta = 0;
      const bool horizontal = s->orientation() == Qt::Horizontal;
      switch (key->key()) {
        case Qt::Key_Left: delta = horizontal ? -step : 0; break;
        case Qt::Key_Right: delta = horizontal ? step : 0; break;
        case Qt::Key_Up: delta = horizontal ? 0 : -step; break;
        case Qt::Key_Down: delta = horizontal ? 0 : step; break;
        case Qt::Key_Escape: s->setSizes(sizesBeforeMove_); end = true; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: end = true; break;
        // Any other key is swallowed while the bar is moving.
        default: return true;
      }
      // An arrow across the splitter's direction gives no move. Sizes {200, 500} with Left give
      // {192, 508}; the first row stays between 0 and the total.
      if (delta != 0 && sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        sizes[0] = std::clamp(sizes[0] + delta, 0, total);
        sizes[1] = total - sizes[0];
        s->setSizes(sizes);
        UpdateLogCheck();
      }
    }
    if (end) {
      movingSplitter_ = nullptr;
      qApp->removeEventFilter(this);
      statusBar()->clearMessage();
      UpdateLogCheck();
      // A key that ends the move is used up here, but a mouse press that ends it goes on to its
      // widget.
      return event->type() == QEvent::KeyPress;
    }
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::UpdateCommandStates() {
  // Every command's state is worked out again on each call from the document and the list.
  const bool session = document_.HasSession();
  const bool connecting = document_.IsConnecting();
  Action(ID_UP_ONE_LEVEL)->setEnabled(CanGoUp(document_.CurrentFolder()));
  Action(ID_TOOLS_IMPORT)->setEnabled(!ImportRunning());
  Action(ID_TOOLS_DISCONNECT)->setEnabled(session || connecting);
  Action(ID_TOOLS_CANCEL)->setEnabled(session || connecting);
  CTarnwickDoc* doc = document_.Doc();
  Action(ID_VIEW_REFRESH)->setEnabled(doc && doc->CurrentFolder());
  Action(ID_FILE_DELETE)->setEnabled(list_ && list_->FocusedEntry() && doc && doc->HasSession());
  Action(ID_FILE_RENAME)->setEnabled(list_ && list_->FocusedEntry() && doc && doc->HasSession());
  Action(ID_FILE_NEW_FOLDER)->setEnabled(doc && doc->HasSession());
  Action(ID_FILE_PROPERTIES)->setEnabled(list_ && list_->FocusedEntry());
  Action(ID_FILE_UPLOAD)->setEnabled(doc && doc->HasSession());
  Action(ID_FILE_UPLOAD_FOLDER)->setEnabled(doc && doc->HasSession());
  Action(ID_TOOLS_GOTO)->setEnabled(doc && doc->HasSession());
  const CFTPItem* focused = list_ ? list_->FocusedEntry() : nullptr;
  Action(ID_FILE_OPEN_EXPLORE)->setEnabled(focused && doc && doc->HasSession());
  Action(ID_FILE_QUICK_VIEW)->setEnabled(focused && !focused->IsFolder() && doc && doc->HasSession());
  Action(ID_FILE_DOWNLOAD)->setEnabled(list_ && list_->CanDownload());
  Action(ID_FILE_DOWNLOAD_TO)->setEnabled(list_ && list_->CanDownload());
  Action(ID_FILE_CREATE_SHORTCUT)->setEnabled(list_ && list_->FocusedEntry() && list_->FocusedEntry()->IsFolder());
  Action(ID_EDIT_SELECT_ALL)->setEnabled(list_ && list_->HasRows());
  Action(ID_EDIT_INVERT_SELECTION)->setEnabled(list_ && list_->HasRows());
  const std::string title = document_.Title();
  // With a title the window reads "title - " followed by the program's name; with none, only the
  // name.
  setWindowTitle(title.empty() ? QString::fromLatin1(kAppName)
                               : QString::fromStdString(title) + QStringLiteral(" - ") + QString::fromLatin1(kAppName));
}

void CMainFrame::ConnectWithProfile(const CProfile& profile) {
  // The profile is kept for OnLogonRefused, and each connect may offer the log-on prompt once.
  connected_ = profile;
  loginOffered_ = false;
  // States are updated before and after OpenProfile, so the commands match the state both while it
  // connects and after.
  UpdateCommandStates();
  document_.OpenProfile(profile);
  UpdateCommandStates();
}

void CMainFrame::ConnectProfileByName(const std::string& name) {
  CProfile profile(name);
  if (recent_) recent_->Add(name);
  if (!profile.Read()) return;
  std::string upperLogin = profile.login;
  // Upper case lets "anonymous" match in any letter case.
  for (char& c : upperLogin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An SSH site logs on with the user's keys first: the server's log-on
  // asks for a password only when one is needed.
  if (GetProfileInt(kSettingsSection, "PasswordPrompt", 1) == 1 && profile.password.empty() &&
      upperLogin != "ANONYMOUS" && !profile.IsSftp()) {
    LoginPrompt prompt(profile.name, profile.login, this);
    if (prompt.exec() != QDialog::Accepted) return;
    profile.login = prompt.Login();
    profile.password = prompt.Password();
    // Checking DontPrompt turns the prompt off for later connects.
    if (prompt.DontPrompt()) WriteProfileInt(kSettingsSection, "PasswordPrompt", 0);
  }
  ConnectWithProfile(profile);
}

void CMainFrame::OnLogonRefused() {
  // Offered at most once per connect, only when the profile had a password and the session is
  // still there.
  if (loginOffered_ || !connected_ || connected_->password.empty() || !document_.HasSession()) return;
  loginOffered_ = true;
  LoginPrompt prompt(connected_->name, connected_->login, this);
  if (prompt.exec() != QDialog::Accepted) return;
  // The answer is used for this connect only; the stored profile keeps its own.
  CProfile retry = *connected_;
  retry.login = prompt.Login();
  retry.password = prompt.Password();
  if (prompt.DontPrompt()) WriteProfileInt(kSettingsSection, "PasswordPrompt", 0);
  ConnectWithProfile(retry);
  // ConnectWithProfile cleared the flag; setting it again means a refusal of the retried log-on
  // brings no second prompt.
  loginOffered_ = true;
}

intptr_t CMainFrame::OnFrameMessage(const FrameMessage& message) {
  intptr_t result = 0;
  switch (message.id) {
    case WM_STATUS_TEXT:
      pane1_->setText(QString::fromStdString(StatusText()));
      // The tooltip shows the full text when the pane is too narrow for it.
      pane1_->setToolTip(pane1_->text());
      break;
    case WM_DATA_STATUS_TEXT:
      pane2_->setText(QString::fromStdString(DataStatusText()));
      break;
    case WM_OPTIONS_CHANGED:
      logSettings_.Set();
      tree_->ApplySettings();
      list_->ApplySettings();
      break;
    case WM_DIRLISTED:
      document_.OnDirListed(message);
      break;
    case WM_DESCLOADED:
      document_.OnDescLoaded(message);
      break;
    case WM_REFRESH_FOLDER:
      document_.OnRefreshFolder(message);
      break;
    case ID_TRANSFERS_CHANGED:
      if (manager_) manager_->Refresh();
      break;
    case WM_CLOSE:
      // The last worker ended after the user closed the window.
      close();
      break;
    case WM_PLAY_SOUND:
      QApplication::beep();
      break;
    case WM_LOGON_REFUSED:
      OnLogonRefused();
      break;
    case WM_MESSAGE_BOX:
      // With no request in the payload the answer is IDCANCEL.
      if (auto request = message.payload.As<MessageBoxRequest>())
        result = ShowMessageBox(this, *request);
      else
        result = IDCANCEL;
      break;
    case WM_LOGON_QUESTION:
      // With no question in the payload the result stays 0, as for an unanswered question.
      if (auto question = message.payload.As<LogonQuestion>()) result = AskLogonQuestionNow(this, *question);
      break;
    default:
      break;
  }
  // Session state changes arrive as status notices: commands follow them.
  UpdateCommandStates();
  return result;
}

void CMainFrame::SaveLayout() {
  // The log height and tree width are saved whatever SaveSizePos says.
  WriteProfileInt(kSettingsSection, "HSplitHeight", outer_->sizes().value(1));
  WriteProfileInt(kSettingsSection, "VSplitWidth", inner_->sizes().value(0));
  if (GetProfileInt(kSettingsSection, "SaveSizePos", 0) == 1) {
    const int state = isMinimized() ? 2 : isMaximized() ? 3 : 1;
    WriteProfileInt(kSettingsSection, "WindowState", state);
    // Position and size are stored only in the normal state, so a maximized or minimized frame
    // keeps the stored normal geometry.
    if (state == 1) {
      const QRect r = frameGeometry();
      WriteProfileInt(kSettingsSection, "Left", r.left());
      WriteProfileInt(kSettingsSection, "Top", r.top());
      WriteProfileInt(kSettingsSection, "Width", r.width());
      WriteProfileInt(kSettingsSection, "Height", r.height());
    }
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Once a close has gone through, any later close is accepted at once.
  if (closed_) {
    event->accept();
    return;
  }
  // The document can refuse the close, and the window then stays open.
  if (!document_.CanClose()) {
    event->ignore();
    return;
  }
  // The close is marked pending before the workers are counted: a worker
  // that ends in between sees the mark and closes the window itself.
  workers_.SetClosePending();
  if (workers_.ActiveWorkers() != 0) {
    // The background transfers go on without the window: the user keeps
    // seeing them and can cancel them; the last worker closes the window.
    hide();
    ShowTransferManager();
    event->ignore();
    return;
  }
  // The layout is saved only by a close that goes through.
  SaveLayout();
  closed_ = true;
  event->accept();
  // The closedForGood_ callback runs after the close is accepted, and only if one was given.
  if (closedForGood_) closedForGood_();
}

}  // namespace tarn
