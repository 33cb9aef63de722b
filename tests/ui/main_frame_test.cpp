/*
 * These tests check CMainFrame as built by CTarnwickApp around a FakeDocument, with settings read
 * from and written to a temporary registry. The fixture's Make creates the program, sizes and
 * shows the frame, and settles the event loop. Tests write any startup setting before calling
 * Make. The tests cover the outer splitter's log height, command enabling from the document's
 * state, toolbar layout, bus messages reaching status panes and the document, recent profiles,
 * stored placement on close, password and e-mail prompts, the options sheet, and a profile import
 * that runs beside the event loop. Modal dialogs are driven from timers or test::CloseNextBox,
 * since they block the calling code.
 */
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QMenuBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QProgressBar>

#include <filesystem>
#include <fstream>

#include "settings/Profile.h"
#include "settings/RecentProfiles.h"
#include "settings/Settings.h"
#include "engine/StatusTexts.h"
#include "platform/Registry.h"
#include "transfer/TransferMessages.h"
#include "ui/Commands.h"
#include "ui/ContentsList.h"
#include "ui/Dialogs.h"
#include "ui/FolderTree.h"
#include "ui/OptionsSheet.h"
#include "ui/FrameDocument.h"
#include "ui/LogView.h"
#include "ui/QtFrameBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"

namespace tarn {
namespace {

// Records every call made on it and answers queries from public fields, so a test can change
// folder or session and then call UpdateCommandStates.
class FakeDocument : public NullFrameDocument {
 public:
  void OpenProfile(const CProfile& profile) override { opened.push_back(profile); }
  std::string CurrentFolder() const override { return folder; }
  void OpenFolder(const std::string& path) override { openedFolders.push_back(path); }
  std::string Title() const override { return title; }
  bool HasSession() const override { return session; }
  void OnRefreshFolder(const FrameMessage& m) override { refreshed.push_back(m.text); }

  std::string folder;
  std::string title;
  bool session = false;
  std::vector<CProfile> opened;
  std::vector<std::string> openedFolders;
  std::vector<std::string> refreshed;
};

// Members are destroyed in reverse order, so program goes before doc and registry, which it uses.
class MainFrameTest : public ::testing::Test {
 protected:
  // The program around the fake document.
  CMainFrame* Make(RecentProfiles* recent = nullptr) {
    // recent may be nullptr when a test does not need recent profiles.
    program = std::make_unique<CTarnwickApp>(recent, &doc);
    CMainFrame* frame = &program->Frame();
    frame->resize(800, 600);
    frame->show();
    // Lets the splitters lay out before any test reads their sizes.
    test::Settle();
    return frame;
  }
  // Index 1 of the outer splitter is the log pane below, and index 0 is the area above; value()
  // yields 0 for a missing entry.
  static int LogHeight(CMainFrame& f) { return f.Outer()->sizes().value(1); }
  static int TopHeight(CMainFrame& f) { return f.Outer()->sizes().value(0); }

  test::TempRegistry registry;
  FakeDocument doc;
  std::unique_ptr<CTarnwickApp> program;
};

TEST_F(MainFrameTest, LogHeightComesFromHSplitHeight) {
  // Written before Make because the frame reads it when it is built.
  WriteProfileInt(kSettingsSection, "HSplitHeight", 120);
  auto f = Make();
  EXPECT_EQ(LogHeight(*f), 120);
}

TEST_F(MainFrameTest, HSplitHeightLargerThanTheClientGivesThreeQuartersAbove) {
  WriteProfileInt(kSettingsSection, "HSplitHeight", 5000);
  auto f = Make();
  // A stored height that does not fit gives the top area three quarters of the splitter height.
  EXPECT_EQ(TopHeight(*f), f->Outer()->height() * 3 / 4);
}

TEST_F(MainFrameTest, ResizeKeepsTheLogHeight) {
  WriteProfileInt(kSettingsSection, "HSplitHeight", 150);
  auto f = Make();
  ASSERT_EQ(LogHeight(*f), 150);
  f->resize(800, 700);
  test::Settle();
  EXPECT_EQ(LogHeight(*f), 150);
  f->resize(900, 400);
  test::Settle();
  EXPECT_EQ(LogHeight(*f), 150);
  // The two panes plus the bar fill the whole splitter, so only the top pane absorbs a resize.
  EXPECT_EQ(TopHeight(*f) + LogHeight(*f) + f->Outer()->handleWidth(), f->Outer()->height());
}

TEST_F(MainFrameTest, FtpLogToggleAndItsCheckMark) {
  auto f = Make();
  QAction* log = f->Action(ID_VIEW_FTP_LOG);
  ASSERT_TRUE(log->isChecked());
  log->trigger();  // hide
  EXPECT_EQ(LogHeight(*f), 0);
  EXPECT_FALSE(log->isChecked());
  // Showing the log again gives a fixed two thirds to the top, rather than restoring the earlier
  // height.
  log->trigger();  // show: two thirds above
  EXPECT_EQ(TopHeight(*f), f->Outer()->height() * 2 / 3);
  EXPECT_GT(LogHeight(*f), 0);
  EXPECT_TRUE(log->isChecked());

  // Dragging the bar to the bottom clears the mark, dragging it up sets it.
  f->Outer()->MoveBar(f->Outer()->height());
  EXPECT_EQ(LogHeight(*f), 0);
  EXPECT_FALSE(log->isChecked());
  f->Outer()->MoveBar(f->Outer()->height() / 2);
  EXPECT_GT(LogHeight(*f), 0);
  EXPECT_TRUE(log->isChecked());
}

TEST_F(MainFrameTest, UpOneLevelTargets) {
  struct Case {
    const char* current;
    const char* parent;
  } cases[] = {{"/pub/win/", "/pub/"}, {"/pub", "/"}, {"/pub/", "/"}, {"pub", ""}, {"/", ""}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(ParentFolderOf(c.current), c.parent) << c.current;
  EXPECT_FALSE(CanGoUp(""));
  EXPECT_FALSE(CanGoUp("/"));
  EXPECT_TRUE(CanGoUp("/pub"));
}

TEST_F(MainFrameTest, UpOneLevelCommandFollowsTheDocument) {
  auto f = Make();
  QAction* up = f->Action(ID_UP_ONE_LEVEL);
  EXPECT_FALSE(up->isEnabled());
  doc.folder = "/";
  f->UpdateCommandStates();
  EXPECT_FALSE(up->isEnabled());
  doc.folder = "/pub/win/";
  f->UpdateCommandStates();
  ASSERT_TRUE(up->isEnabled());
  // "/pub/win/" asks the document to open "/pub/". The fake does not change folder, so the test
  // sets the next folder by hand.
  up->trigger();
  doc.folder = "/pub";
  f->UpdateCommandStates();
  up->trigger();
  EXPECT_EQ(doc.openedFolders, (std::vector<std::string>{"/pub/", "/"}));
}

TEST_F(MainFrameTest, ToolbarOrder) {
  auto f = Make();
  auto* bar = f->findChild<QToolBar*>(QStringLiteral("toolBar"));
  ASSERT_NE(bar, nullptr);
  std::vector<int> ids;
  // Each toolbar action carries its command id in data(); separators are recorded as 0.
  for (QAction* a : bar->actions()) ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
  const std::vector<int> expected = {32785, 32804, 32772, 0, 32771, 32780, 32846, 32848, 0,
                                     32795, 32827, 32838, 32796, 32798, 0,
                                     32774, 32775, 32776, 32777, 0, 32833, 32832, 0, 32803};
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(f->Action(ID_TOOLS_CONNECT)->toolTip().toStdString(), "Connect");
  EXPECT_EQ(f->Action(ID_TOOLS_CONNECT)->statusTip().toStdString(), "Connect to an FTP server");
}

TEST_F(MainFrameTest, CommandsWithoutHandlersAreDisabled) {
  auto f = Make();
  // These commands have no handler in the frame and stay disabled.
  for (int id : {ID_FILE_DOWNLOAD, ID_VIEW_REFRESH,
                 ID_TOOLS_GOTO, ID_TOOLS_QUOTE})
    EXPECT_FALSE(f->Action(id)->isEnabled()) << id;
  for (int id : {ID_FILE_SAVE_LOG_AS, ID_APP_EXIT, ID_VIEW_FTP_LOG, ID_APP_ABOUT, ID_TOOLS_FIND_INTERNET,
                 ID_WINDOW_TRANSFER_MANAGER, ID_TOOLS_CONNECT, ID_TOOLS_QUICK_CONNECT, ID_VIEW_OPTIONS})
    EXPECT_TRUE(f->Action(id)->isEnabled()) << id;
  // Disconnect and Cancel follow the session.
  EXPECT_FALSE(f->Action(ID_TOOLS_DISCONNECT)->isEnabled());
  // The session state is read from the document only when UpdateCommandStates runs.
  doc.session = true;
  f->UpdateCommandStates();
  EXPECT_TRUE(f->Action(ID_TOOLS_DISCONNECT)->isEnabled());
  EXPECT_TRUE(f->Action(ID_TOOLS_CANCEL)->isEnabled());
}

TEST_F(MainFrameTest, ThreadMessagesReachPanesAndDocument) {
  auto f = Make();
  SetStatusText("Listing Folder");
  SetDataStatusText("1024 bytes");
  // Notices carry no text: the frame fetches the status texts set above when it handles them.
  f->Bus().Post(FrameMessage::Notice(WM_STATUS_TEXT));
  f->Bus().Post(FrameMessage::Notice(WM_DATA_STATUS_TEXT));
  // A refresh message carries its folder, which is passed on to the document's OnRefreshFolder.
  f->Bus().Post(FrameMessage(WM_REFRESH_FOLDER, 0, 0, "/pub/"));
  doc.title = "Demo";
  test::Settle();
  EXPECT_EQ(f->StatusPane(1)->text().toStdString(), "Listing Folder");
  EXPECT_EQ(f->StatusPane(2)->text().toStdString(), "1024 bytes");
  EXPECT_EQ(doc.refreshed, (std::vector<std::string>{"/pub/"}));
  EXPECT_EQ(f->windowTitle().toStdString(), "Demo - Tarnwick");
  // Clears the shared status texts so that later tests start empty.
  SetStatusText("");
  SetDataStatusText("");
}

TEST_F(MainFrameTest, RecentProfilesInTheFileMenu) {
  // Only "Saved" is stored; "Gone" names a profile that does not exist.
  WriteSampleProfile("Saved", "127.0.0.1", "anonymous", "", "/pub", "");
  RecentProfiles recent(4);
  recent.Add("Gone");
  recent.Add("Saved");
  auto f = Make(&recent);
  QMenu* file = f->menuBar()->actions().value(0)->menu();
  ASSERT_NE(file, nullptr);
  // The file menu builds its recent-profile entries when it is about to show.
  emit file->aboutToShow();
  std::vector<std::string> texts;
  for (QAction* a : file->actions())
    if (a->data().toInt() >= ID_FILE_MRU_FIRST && a->data().toInt() <= ID_FILE_MRU_LAST)
      texts.push_back(a->text().toStdString());
  // Entries are listed newest first with an "&n " accelerator prefix, covering the missing profile
  // too.
  EXPECT_EQ(texts, (std::vector<std::string>{"&1 Saved", "&2 Gone"}));

  // Opening an entry hands the profile to the document and leaves the list order unchanged.
  f->OnRecentProfile(0);
  ASSERT_EQ(doc.opened.size(), 1u);
  EXPECT_EQ(doc.opened[0].host, "127.0.0.1");
  EXPECT_EQ(recent.Names(), (std::vector<std::string>{"Saved", "Gone"}));  // not moved
  // Picking a profile that cannot be read opens nothing and drops the entry from the list.
  f->OnRecentProfile(1);  // no such profile: the entry goes
  EXPECT_EQ(doc.opened.size(), 1u);
  EXPECT_EQ(recent.Names(), (std::vector<std::string>{"Saved"}));
}

TEST_F(MainFrameTest, CloseStoresSplitSizesAndPlacement) {
  WriteProfileInt(kSettingsSection, "SaveSizePos", 1);
  auto f = Make();
  // Puts the bar near the bottom so the log is small but not hidden; the stored value is compared
  // with the actual height, not with 101.
  f->Outer()->MoveBar(f->Outer()->height() - 101 - f->Outer()->handleWidth());
  const int log = LogHeight(*f);
  const int tree = f->Inner()->sizes().value(0);
  ASSERT_TRUE(f->close());
  // Closing the frame sets the program's shutdown event.
  EXPECT_TRUE(program->ShutdownEvent().IsSet());
  EXPECT_EQ(GetProfileInt(kSettingsSection, "HSplitHeight", -1), log);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "VSplitWidth", -1), tree);
  // A window closed while not maximised stores state 1 and its current frame width.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "WindowState", -1), 1);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "Width", -1), f->frameGeometry().width());
}

TEST_F(MainFrameTest, CloseWhileMaximisedKeepsTheStoredRectangle) {
  WriteProfileInt(kSettingsSection, "SaveSizePos", 1);
  WriteProfileInt(kSettingsSection, "Width", 640);
  auto f = Make();
  f->showMaximized();
  test::Settle();
  ASSERT_TRUE(f->isMaximized());
  ASSERT_TRUE(f->close());
  EXPECT_EQ(GetProfileInt(kSettingsSection, "WindowState", -1), 3);
  // Closing while maximised stores state 3 but leaves the stored rectangle untouched, so Width
  // stays 640.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "Width", -1), 640);
}

// A document that refuses to close, which must stop the frame from closing.
class RefusingDocument : public FakeDocument {
 public:
  bool CanClose() override { return false; }
};

TEST(MainFrameCloseTest, DocumentRefusalKeepsTheWindow) {
  test::TempRegistry registry;
  RefusingDocument doc;
  CTarnwickApp program(nullptr, &doc);
  CMainFrame& f = program.Frame();
  f.show();
  test::Settle();
  // close() reports false, the window stays visible and the shutdown event stays unset.
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(program.ShutdownEvent().IsSet());
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A profile with a login, no password and anonymous off makes ConnectProfileByName ask for the
// password.
TEST_F(MainFrameTest, AProfileWithoutAPasswordAsksForItAndCancelConnectsNothing) {
  CProfile saved("Work");
  saved.host = "ftp.example.org";
  saved.login = "bob";
  saved.anonymous = 0;
  ASSERT_TRUE(saved.Write());
  auto frame = Make();
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "OK" : "Cancel");
    bool focusInPassword = false;
    // ConnectProfileByName blocks in the prompt's modal loop, so the prompt is answered from a
    // zero-delay timer that runs inside that loop.
    QTimer::singleShot(0, [&] {
      auto* prompt = qobject_cast<LoginPrompt*>(QApplication::activeModalWidget());
      ASSERT_NE(prompt, nullptr);
      const auto edits = prompt->findChildren<QLineEdit*>();
      ASSERT_EQ(edits.size(), 2);
      // The login is known, so the password is asked for first.
      focusInPassword = edits[1]->hasFocus() || prompt->focusWidget() == edits[1];
      edits[1]->setText(QStringLiteral("secret"));
      // The box is ticked in both rounds: on Cancel the PasswordPrompt setting stays 1, and on OK
      // it becomes 0.
      prompt->findChild<QCheckBox*>()->setChecked(true);
      if (accept)
        prompt->accept();
      else
        prompt->reject();
    });
    frame->ConnectProfileByName("Work");
    EXPECT_TRUE(focusInPassword);
    if (!accept) {
      EXPECT_TRUE(doc.opened.empty());
      // Passing a default of 1 means a missing value also reads as still prompting.
      EXPECT_EQ(GetProfileInt(kSettingsSection, "PasswordPrompt", 1), 1);
    }
  }
  ASSERT_EQ(doc.opened.size(), 1u);
  EXPECT_EQ(doc.opened[0].login, "bob");
  EXPECT_EQ(doc.opened[0].password, "secret");
  EXPECT_EQ(GetProfileInt(kSettingsSection, "PasswordPrompt", 1), 0) << "Don't prompt for passwords";
}

TEST_F(MainFrameTest, DescBarChangedInTheOptionsSheetShowsAndHidesBothCaptionsAtOnce) {
  auto f = Make();
  auto* tree = qobject_cast<CFTPTree*>(f->TreePane());
  ASSERT_NE(tree, nullptr);
  QLabel* captions[] = {tree->Caption(), f->ContentsList()->Caption()};
  for (QLabel* c : captions) ASSERT_TRUE(c->isVisible());

  // OnOptions returns the sheet, and a second call returns the same one while it is open.
  COptionsSheet* sheet = f->OnOptions();
  EXPECT_EQ(f->OnOptions(), sheet) << "a second request brings the open sheet forward";
  sheet->findChild<QCheckBox*>(QStringLiteral("DescBar"))->click();
  sheet->accept();
  // One DescBar change hides both the tree's caption and the contents list's caption.
  ASSERT_TRUE(test::ProcessUntil([&] { return !captions[0]->isVisible() && !captions[1]->isVisible(); }));
  // The sheet is deleted after it closes, so OptionsSheet() goes back to nullptr.
  ASSERT_TRUE(test::ProcessUntil([&] { return f->OptionsSheet() == nullptr; })) << "the closed sheet is gone";

  // Cancel writes nothing, yet the panes read their settings again.
  WriteProfileInt(kSettingsSection, "DescBar", 1);
  f->OnOptions()->reject();
  EXPECT_TRUE(test::ProcessUntil([&] { return captions[0]->isVisible() && captions[1]->isVisible(); }));
}

TEST_F(MainFrameTest, TheEmailQuestionIsAskedOnceAndYesOpensTheOptionsSheet) {
  // Unlike the first-start test below, no Connect dialog has to be dismissed here, so ask is the
  // only user input.
  WriteProfileInt(kSettingsSection, "StartupConnect", 0);
  auto f = Make();
  struct Case {
    bool answer;
    bool sheetOpens;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    WriteProfileInt(kSettingsSection, "EmailPrompt", 1);
    std::vector<std::string> asked;
    // ask stands in for the Yes/No box: it records each question and gives the case's answer.
    const auto ask = [&](const std::string& question) {
      asked.push_back(question);
      return c.answer;
    };
    f->ConnectOnStartup(ask);
    ASSERT_EQ(asked.size(), 1u);
    // rfind with position 0 is a prefix check on the question text.
    EXPECT_EQ(asked[0].rfind("You have not specified an email address.\r\n\r\n", 0), 0u);
    EXPECT_EQ(f->OptionsSheet() != nullptr, c.sheetOpens);
    if (c.sheetOpens) {
      EXPECT_TRUE(f->OptionsSheet()->isVisible());
      EXPECT_FALSE(f->OptionsSheet()->isModal()) << "the main window stays usable";
      f->OptionsSheet()->reject();
      ASSERT_TRUE(test::ProcessUntil([&] { return f->OptionsSheet() == nullptr; }));
    }
    // The prompt flag is cleared whatever the answer, so the next start does not ask again.
    EXPECT_EQ(GetProfileInt(kSettingsSection, "EmailPrompt", 1), 0);
    f->ConnectOnStartup(ask);
    EXPECT_EQ(asked.size(), 1u) << "asked once only";
  }
  // With an address there is nothing to ask.
  WriteProfileInt(kSettingsSection, "EmailPrompt", 1);
  WriteProfileString(kSettingsSection, "Email", "ann@example.org");
  bool askedAgain = false;
  // The assignment sets askedAgain and returns true as the answer.
  f->ConnectOnStartup([&](const std::string&) { return askedAgain = true; });
  EXPECT_FALSE(askedAgain);
}

// The first start: Yes to the e-mail question opens the Options sheet, then
// the Connect dialog asks about sample sites. The dialog and its question
// block the main window only, so the address can be typed into the sheet.
TEST_F(MainFrameTest, AtFirstStartTheOptionsSheetStaysUsableBesideTheConnectDialog) {
  auto f = Make();
  QString typed;
  Qt::WindowModality dialogModality = Qt::NonModal, questionModality = Qt::NonModal;
  // Polls every 20 ms, because the question appears inside nested modal loops within
  // ConnectOnStartup.
  auto* timer = new QTimer(f);
  QObject::connect(timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Waits until both the sample-sites question and the options sheet exist.
    if (!box || !box->text().startsWith(QStringLiteral("There are no connection profiles")) || !f->OptionsSheet())
      return;
    timer->stop();
    questionModality = box->windowModality();
    // The question's parent is the Connect dialog, whose modality is checked too.
    if (auto* dialog = qobject_cast<QDialog*>(box->parentWidget())) dialogModality = dialog->windowModality();
    // Typed as a user would, through the window system: a window that a
    // modal one blocks never gets the keys.
    QLineEdit* email = f->OptionsSheet()->findChild<QLineEdit*>(QStringLiteral("Email"));
    if (email) {
      email->setFocus();
      // Keys go through the sheet's window handle, so a window blocked by a modal one would never
      // receive them.
      for (char c : std::string("ann@example.org")) QTest::keyClick(f->OptionsSheet()->windowHandle(), c);
      typed = email->text();
    }
    // Answers No, then on the next loop turn rejects the Connect dialog, so that ConnectOnStartup
    // can return.
    box->done(QMessageBox::No);
    QTimer::singleShot(0, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
  });
  timer->start(20);
  f->ConnectOnStartup([](const std::string&) { return true; });
  EXPECT_EQ(dialogModality, Qt::WindowModal);
  EXPECT_EQ(questionModality, Qt::WindowModal);
  EXPECT_EQ(typed, QStringLiteral("ann@example.org"));
  ASSERT_NE(f->OptionsSheet(), nullptr);
  f->OptionsSheet()->reject();
}

TEST_F(MainFrameTest, ImportWritesTheSitesOfAFileAndTellsHowMany) {
  auto f = Make();
  test::TempDir dir;
  const std::filesystem::path ini = dir.path() / "WS_FTP.INI";
  // The _config_ and WS_FTP sections are not sites, so only "GNU mirror" is imported.
  std::ofstream(ini) << "[_config_]\r\nHOST=config.example.org\r\n[WS_FTP]\r\nHOST=x\r\n"
                        "[GNU mirror]\r\nHOST=ftp.gnu.org\r\nUID=anonymous\r\nPWD=ann@example.org\r\n";
  std::ofstream(dir.path() / "notes.txt") << "HOST=ftp.gnu.org\r\n";
  struct Case {
    std::filesystem::path file;
    std::string told;
  } cases[] = {{ini, "1 profile imported"}, {dir.path() / "notes.txt", "Unknown file type: NOTES.TXT"}};
  for (const Case& c : cases) {
    std::string told;
    // Captures the text of the next message box and closes that box.
    test::CloseNextBox(&told);
    f->ImportFile(c.file.string());
    ASSERT_TRUE(test::ProcessUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, c.told);
  }
  CProfile imported("GNU mirror");
  ASSERT_TRUE(imported.Read());
  EXPECT_EQ(imported.host, "ftp.gnu.org");
  // UID=anonymous becomes an anonymous profile.
  EXPECT_EQ(imported.anonymous, 1);
  EXPECT_EQ(ProfileNames(), std::vector<std::string>{"GNU mirror"});
}

// A ws_ftp.ini of `sites` sites.
std::string WsFtpSites(int sites) {
  std::string text;
  for (int i = 0; i < sites; ++i)
    text += "[Site " + std::to_string(i) + "]\r\nHOST=ftp" + std::to_string(i) + ".example.org\r\nUID=anonymous\r\n";
  return text;
}

TEST_F(MainFrameTest, AnImportRunsBesideTheEventLoopWithItsProgressShown) {
  auto f = Make();
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 1);
  test::TempDir dir;
  const std::filesystem::path ini = dir.path() / "ws_ftp.ini";
  std::ofstream(ini) << WsFtpSites(3);
  // Another copy of the program holds the settings file's lock: the import
  // cannot end before the test lets go of it, so whatever the test sees
  // meanwhile happens while the import runs, without any timing.
  const std::filesystem::path lockFile = Registry::Instance().FilePath(RegRoot::CurrentUser).string() + ".lock";
  const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // An exclusive lock is held here, so the import waits until it is released at the end.
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  int ticks = 0;
  QTimer timer;
  // ticks counts timer firings, which proves that the event loop keeps running during the import.
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  std::string told;
  test::CloseNextBox(&told);
  f->ImportFile(ini.string());
  // ImportFile is back before the import has ended (run on the UI thread,
  // it waited for the lock and showed its outcome first).
  EXPECT_TRUE(told.empty()) << told;
  // The window works on meanwhile: its progress shows, its timers fire, a
  // status notice is handled, and the import is still waiting.
  auto* progress = f->findChild<QProgressBar*>(QStringLiteral("importProgress"));
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  // Import is disabled while an import runs, so a second one cannot start.
  EXPECT_FALSE(f->Action(ID_TOOLS_IMPORT)->isEnabled());
  ASSERT_TRUE(test::ProcessUntil([&] { return ticks >= 5; }));
  SetStatusText("Still answering");
  f->Bus().Post(FrameMessage::Notice(WM_STATUS_TEXT));
  ASSERT_TRUE(test::ProcessUntil([&] { return f->StatusPane(1)->text() == QStringLiteral("Still answering"); }));
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(progress->isVisible());
  // Nothing is stored while the lock is held.
  EXPECT_TRUE(ProfileNames().empty());

  // Releasing the lock lets the import write its sites and report the count.
  flock(lock, LOCK_UN);
  close(lock);
  ASSERT_TRUE(test::ProcessUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told, "3 profiles imported");
  EXPECT_EQ(ProfileNames().size(), 3u);
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(f->Action(ID_TOOLS_IMPORT)->isEnabled());
}

TEST_F(MainFrameTest, ShutdownDuringAnImportStopsItWithNothingHalfWritten) {
  auto f = Make();
  test::TempDir dir;
  const std::filesystem::path ini = dir.path() / "ws_ftp.ini";
  // A large file, so that the close is very likely to arrive while the import is still running.
  std::ofstream(ini) << WsFtpSites(5000);
  // Collects the text of any message box, none of which should appear during shutdown.
  test::UnexpectedBoxes boxes;
  f->ImportFile(ini.string());
  // The window closes for good at once: the program shuts down.
  f->close();
  // ShutDown is polled until it reports that the program has finished stopping.
  ASSERT_TRUE(test::ProcessUntil([&] { return program->ShutDown(); }));
  test::Settle();
  const size_t stored = ProfileNames().size();
  // The import is all or nothing: either no site is stored or all 5000 are.
  EXPECT_TRUE(stored == 0 || stored == 5000) << stored;
  EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
}  // namespace tarn
