// The install wizard driven page by page from a distribution folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "platform/Registry.h"
#include "setup/Distribution.h"
#include "setup/Registration.h"
#include "setup/Removal.h"
#include "setup/SetupTexts.h"
#include "tests/setup/SetupTestSupport.h"

namespace tarn::test {
namespace {

using setup::SetupWizard;

// Each test gets a fresh scratch home and an empty distribution folder. Dest lies under the home,
// has no trailing slash and does not exist until setup makes it.
class SetupWizardTest : public ::testing::Test {
 protected:
  // The path ends in a slash, as MakeDistribution expects.
  std::string Dist() const { return dist.path().string() + "/"; }
  std::string Dest() const { return desktop.Home() + "Apps/Tarnwick"; }

  ScratchDesktop desktop;
  TempDir dist;
};

// Only Next shows on the welcome page, and the destination page adds Back. After the copy, Back
// and Next are hidden, which leaves Finish and Cancel, so the wizard cannot go back over the copy.
TEST_F(SetupWizardTest, PagesTitlesAndButtons) {
  MakeDistribution(Dist());
  WizardRun run(desktop, Dist(), Dest());
  SetupWizard& w = *run.wizard;
  EXPECT_EQ(w.windowTitle(), "Tarnwick Setup");
  const std::vector<std::pair<int, QString>> titles = {{SetupWizard::kWelcome, "Welcome"},
                                                       {SetupWizard::kDest, "Choose Destination Directory"},
                                                       {SetupWizard::kCopy, "Installing Files"},
                                                       {SetupWizard::kFinish, "Finishing Setup"}};
  for (const auto& [id, title] : titles) EXPECT_EQ(w.page(id)->title(), title);
  EXPECT_TRUE(w.button(QWizard::NextButton)->isVisible());
  EXPECT_FALSE(w.button(QWizard::BackButton)->isVisible());
  EXPECT_FALSE(w.button(QWizard::FinishButton)->isVisible());
  w.next();
  EXPECT_TRUE(w.button(QWizard::BackButton)->isVisible());
  EXPECT_TRUE(w.button(QWizard::NextButton)->isVisible());
  // The destination field starts with the folder WizardRun was given.
  EXPECT_EQ(w.Dest()->Folder()->text().toStdString(), Dest());
  w.back();
  EXPECT_EQ(w.currentId(), SetupWizard::kWelcome);
  ASSERT_TRUE(run.RunToFinishPage());
  EXPECT_FALSE(w.button(QWizard::BackButton)->isVisible());
  EXPECT_FALSE(w.button(QWizard::NextButton)->isVisible());
  EXPECT_TRUE(w.button(QWizard::FinishButton)->isVisible());
  EXPECT_TRUE(w.button(QWizard::CancelButton)->isVisible());
  // All four finish options start out checked.
  for (QCheckBox* box : {w.Finish()->readme, w.Finish()->associate, w.Finish()->desktopShortcut, w.Finish()->menuEntry})
    EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
  EXPECT_EQ(w.Finish()->readme->text(), "Display Readme File");
  EXPECT_EQ(w.Finish()->associate->text(), "Associate FTP URLs with Tarnwick");
  EXPECT_EQ(w.Finish()->desktopShortcut->text(), "Create Shortcut on Desktop");
  EXPECT_EQ(w.Finish()->menuEntry->text(), "Create Shortcut in Start Menu/Programs");
}

TEST_F(SetupWizardTest, InstallsEveryFileRegistersAndMakesTheDesktopEntries) {
  const auto expected = MakeDistribution(Dist());
  WizardRun run(desktop, Dist(), Dest());
  // On failure, the first recorded box text is printed to show what stopped the run.
  ASSERT_TRUE(run.RunToFinishPage()) << (run.boxes.texts.empty() ? "" : run.boxes.texts[0]);
  // The missing folder was asked about and made.
  ASSERT_EQ(run.boxes.texts.size(), 1u);
  // The question was answered from the empty queue, so it got IDYES and the folder was made.
  EXPECT_EQ(run.boxes.texts[0], Dest() + "\r\n\r\nThis directory does not exist.  Do you want to create it?");
  // After the copy, the page's destination label still shows the library's installed path.
  EXPECT_EQ(run.wizard->Copy()->DestinationText()->text().toStdString(), Dest() + "/lib/tarnwick/libtarnext.so");
  ASSERT_TRUE(run.Finish(true, true, true, true));
  const std::string folder = Dest() + "/";
  for (const auto& [path, bytes] : expected) EXPECT_EQ(ReadAll(folder + path), bytes) << path;
  // tarn is installed as an executable.
  EXPECT_EQ(access((folder + "tarn").c_str(), X_OK), 0);
  // Readme was checked, so the installed readme.txt was shown once.
  EXPECT_EQ(run.readmesShown, std::vector<std::string>{folder + "readme.txt"});

  Registry& registry = Registry::Instance();
  const auto uninstall = registry.QueryValue(RegRoot::LocalMachine, setup::UninstallKey(), "UninstallString");
  ASSERT_TRUE(uninstall && uninstall->AsSz());
  // The uninstall command is the installed tarn followed by /uninstall.
  EXPECT_EQ(*uninstall->AsSz(), folder + "tarn /uninstall");
  EXPECT_TRUE(registry.KeyExists(RegRoot::ClassesRoot, setup::ClsidKey()));
  // Association was checked, so the key for the ftp open command exists.
  EXPECT_TRUE(registry.KeyExists(RegRoot::ClassesRoot, {"ftp", "shell", "Open", "command"}));

  const setup::DesktopPlaces places = desktop.Places();
  const std::string entry = places.applications + "tarnwick.desktop";
  const std::string shortcut = places.desktop + "Tarnwick.desktop";
  // The menu entry and the desktop shortcut hold the same visible entry text; only their file
  // names differ, in case.
  EXPECT_EQ(ReadAll(entry), setup::ApplicationEntryText(folder, false));
  EXPECT_EQ(ReadAll(shortcut), setup::ApplicationEntryText(folder, false));
  EXPECT_EQ(access(shortcut.c_str(), X_OK), 0) << "desktops start only executable launchers";
  // The icon is installed as tarnwick.svg with the distribution's bytes.
  EXPECT_EQ(ReadAll(places.icons + "tarnwick.svg"), expected.at("tarnwick.svg"));
  // desktop-file-validate runs only when it is installed, and its output is shown when a check
  // fails.
  if (const std::string validate = setup::FindProgram("desktop-file-validate"); !validate.empty())
    for (const std::string& path : {entry, shortcut}) {
      std::string output;
      EXPECT_TRUE(setup::RunProgram(validate, {path}, 30000, &output)) << path << "\n" << output;
    }
  // When xdg-mime is present, each type's handler is checked as the desktop resolves it, one line
  // ending in a newline. Otherwise the lines of mimeapps.list are checked directly.
  if (const std::string xdgMime = setup::FindProgram("xdg-mime"); !xdgMime.empty()) {
    for (const std::string& type : setup::FtpSchemeTypes()) {
      std::string handler;
      EXPECT_TRUE(setup::RunProgram(xdgMime, {"query", "default", type}, 30000, &handler));
      EXPECT_EQ(handler, "tarnwick.desktop\n") << type;
    }
  } else {
    const std::string mimeapps = ReadAll(places.mimeapps);
    for (const std::string& type : setup::FtpSchemeTypes())
      EXPECT_NE(mimeapps.find("\n" + type + "=tarnwick.desktop;\n"), std::string::npos) << mimeapps;
  }
  // With success true, the closing message is the success text with an Information icon.
  setup::ShowClosingMessages(run.boxes.Ask(), true, run.wizard->State());
  EXPECT_EQ(run.boxes.texts.back(), "Tarnwick setup completed successfully!");
  EXPECT_EQ(run.boxes.icons.back(), MessageIcon::Information);
}

// With every option unchecked, the shell extension is still registered. No ftp key, menu entry,
// desktop shortcut or mimeapps.list is written, and no readme is shown.
TEST_F(SetupWizardTest, UncheckedOptionsWriteNoAssociationShortcutsOrReadme) {
  MakeDistribution(Dist());
  WizardRun run(desktop, Dist(), Dest());
  ASSERT_TRUE(run.RunToFinishPage());
  ASSERT_TRUE(run.Finish(false, false, false, false));
  const setup::DesktopPlaces places = desktop.Places();
  EXPECT_FALSE(Registry::Instance().KeyExists(RegRoot::ClassesRoot, {"ftp"}));
  EXPECT_TRUE(Registry::Instance().KeyExists(RegRoot::ClassesRoot, setup::ClsidKey()));
  EXPECT_FALSE(Exists(places.applications + "tarnwick.desktop"));
  EXPECT_FALSE(Exists(places.desktop + "Tarnwick.desktop"));
  EXPECT_FALSE(Exists(places.mimeapps));
  EXPECT_TRUE(run.readmesShown.empty());
}

// The ftp handlers in mimeapps.list name tarnwick.desktop, so associating alone still writes that
// entry, in ApplicationEntryText's hidden form with NoDisplay set.
TEST_F(SetupWizardTest, AssociatingWithoutTheMenuShortcutWritesAHiddenEntry) {
  MakeDistribution(Dist());
  WizardRun run(desktop, Dist(), Dest());
  ASSERT_TRUE(run.RunToFinishPage());
  ASSERT_TRUE(run.Finish(false, true, false, false));
  EXPECT_EQ(ReadAll(desktop.Places().applications + "tarnwick.desktop"),
            setup::ApplicationEntryText(Dest() + "/", true));
}

TEST_F(SetupWizardTest, AMissingDistributionFileStopsTheCopyAndTheUserCancels) {
  MakeDistribution(Dist());
  // Without readme.txt the source check fails before anything is copied, which the absence of tarn
  // below confirms.
  std::remove((Dist() + "readme.txt").c_str());
  WizardRun run(desktop, Dist(), Dest());
  EXPECT_FALSE(run.RunToFinishPage());
  // The stop leaves the wizard on the copy page.
  EXPECT_EQ(run.wizard->currentId(), SetupWizard::kCopy);
  ASSERT_EQ(run.boxes.texts.size(), 2u);  // the new folder's question, then the stop
  EXPECT_EQ(run.boxes.texts[1], "Unable to find file: " + Dist() +
                                    "readme.txt\r\n\r\nThis file is required to complete the installation.");
  EXPECT_EQ(run.boxes.icons[1], MessageIcon::Stop);
  EXPECT_FALSE(Exists(Dest() + "/tarn"));
  // Cancel stays usable after the stop and rejects the dialog.
  EXPECT_TRUE(run.wizard->button(QWizard::CancelButton)->isEnabled());
  run.wizard->button(QWizard::CancelButton)->click();
  EXPECT_EQ(run.wizard->result(), QDialog::Rejected);
  // A failed run's closing message carries the Exclamation icon.
  setup::ShowClosingMessages(run.boxes.Ask(), false, run.wizard->State());
  EXPECT_EQ(run.boxes.texts.back(), "Tarnwick setup was NOT completed successfully!");
  EXPECT_EQ(run.boxes.icons.back(), MessageIcon::Exclamation);
}

TEST_F(SetupWizardTest, SetupRunFromTheDestinationCopiesItselfOntoItself) {
  const std::string folder = desktop.Home() + "Tarnwick";
  // Source and destination are one folder that already holds the distribution.
  std::filesystem::create_directories(folder);
  const auto expected = MakeDistribution(folder + "/");
  WizardRun run(desktop, folder + "/", folder);
  ASSERT_TRUE(run.RunToFinishPage()) << (run.boxes.texts.empty() ? "" : run.boxes.texts[0]);
  // The not-empty warning does not appear either, even though the folder already holds
  // distribution files.
  EXPECT_TRUE(run.boxes.texts.empty()) << "the folder exists: no question";
  ASSERT_TRUE(run.Finish(false, false, false, false));
  // Every installed file holds its expected bytes, expanded ones included, even though sources and
  // destinations share the folder.
  for (const auto& [path, bytes] : expected) EXPECT_EQ(ReadAll(folder + "/" + path), bytes) << path;
}

TEST_F(SetupWizardTest, BrowseAppendsTarnwickToTheChosenFolder) {
  MakeDistribution(Dist());
  WizardRun run(desktop, Dist(), Dest());
  // chosenFolder is the folder that the browse button receives in this run.
  run.wizard->next();
  QLineEdit* folder = run.wizard->Dest()->Folder();
  struct Case {
    QString chosen;
    QString shown;
  } cases[] = {{"/srv/apps", "/srv/apps/Tarnwick"},
               {"/srv/apps/", "/srv/apps/Tarnwick"},
               {"/", "/Tarnwick"},
               {"", "/Tarnwick"}};  // a cancelled choice changes nothing
  // Tarnwick is appended after exactly one slash, whether or not the choice ends in one. The empty
  // choice leaves the previous case's /Tarnwick in place.
  for (const Case& c : cases) {
    run.chosenFolder = c.chosen;
    run.wizard->Dest()->findChild<QPushButton*>("browse")->click();
    EXPECT_EQ(folder->text(), c.shown) << c.chosen.toStdString();
  }
  // In Qt the & marks the button's keyboard mnemonic letter.
  EXPECT_EQ(run.wizard->Dest()->findChild<QPushButton*>("browse")->text(), "B&rowse");
}

TEST_F(SetupWizardTest, AMissingFolderIsMadeOnlyWhenTheUserSaysYes) {
  MakeDistribution(Dist());
  WizardRun run(desktop, Dist(), Dest());
  run.wizard->next();
  // The new-folder question is answered No, so the wizard stays on the destination page and makes
  // nothing.
  run.boxes.answers = {IDNO};
  run.wizard->next();
  EXPECT_EQ(run.wizard->currentId(), SetupWizard::kDest);
  EXPECT_FALSE(Exists(Dest()));
  // A file in the way: the folder cannot be made.
  WriteAll(desktop.Home() + "file", "x");
  // This path runs through a regular file. The question is asked again and, with the queue empty,
  // answered Yes, and making the folder then fails.
  run.wizard->Dest()->Folder()->setText(QString::fromStdString(desktop.Home() + "file/Tarnwick"));
  run.wizard->next();
  EXPECT_EQ(run.wizard->currentId(), SetupWizard::kDest);
  // There are three boxes: the first question, the second question and the failure.
  ASSERT_EQ(run.boxes.texts.size(), 3u);
  EXPECT_EQ(run.boxes.texts[2], "Unable to create directory: " + desktop.Home() + "file/Tarnwick");
  EXPECT_EQ(run.boxes.icons[2], MessageIcon::Stop);
}

TEST_F(SetupWizardTest, AFolderWithOtherFilesIsInstalledIntoOnlyAfterAWarning) {
  MakeDistribution(Dist());
  struct Case {
    const char* what;
    std::vector<std::string> files;    // relative to the folder
    std::vector<std::string> folders;  // made first
    bool warned;
  } cases[] = {
      {"empty", {}, {}, false},
      {"an earlier installation", setup::InstalledFiles(), {"lib/tarnwick"}, false},
      {"a file of the user's", {"mine.txt"}, {}, true},
      {"a file named like a cache file", {"tarn", "mine.dat"}, {}, true},
      {"a library of the user's", {"lib/tarnwick/libtarnext.so", "lib/mine.so"}, {"lib/tarnwick"}, true},
      {"a file where the library's folder goes", {"lib"}, {}, true},
      {"an empty folder of the user's", {}, {"lib/tarnwick/plugins"}, true},
  };
  // The counter gives every case its own folder (case1, case2 and so on), so no case sees
  // another's files.
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = desktop.Home() + "case" + std::to_string(++n);
    std::filesystem::create_directories(folder);
    for (const std::string& sub : c.folders) std::filesystem::create_directories(folder + "/" + sub);
    for (const std::string& file : c.files) WriteAll(folder + "/" + file, "the user's");
    // A fresh wizard per case starts with no recorded boxes.
    WizardRun run(desktop, Dist(), folder);
    run.wizard->next();
    run.boxes.answers = {IDNO};
    run.wizard->next();
    // Without a warning, the first Next goes straight to the copy page and the queued No is never
    // used.
    if (!c.warned) {
      EXPECT_TRUE(run.boxes.texts.empty()) << c.what;
      EXPECT_EQ(run.wizard->currentId(), SetupWizard::kCopy) << c.what;
      continue;
    }
    ASSERT_EQ(run.boxes.texts.size(), 1u) << c.what;
    EXPECT_EQ(run.boxes.texts[0], folder + "\r\n\r\nThis directory is not empty. Files in it with the names of "
                                           "Tarnwick's files are replaced, and uninstalling Tarnwick later removes "
                                           "only the files Setup installs.\r\n\r\nDo you want to install "
                                           "Tarnwick in this directory anyway?")
        << c.what;
    EXPECT_EQ(run.boxes.icons[0], MessageIcon::Exclamation) << c.what;
    // No keeps the destination page and leaves the user's files untouched.
    EXPECT_EQ(run.wizard->currentId(), SetupWizard::kDest) << c.what << ": No stays";
    for (const std::string& file : c.files) EXPECT_EQ(ReadAll(folder + "/" + file), "the user's") << c.what;
    run.wizard->next();  // Yes
    // A second box appears, answered Yes from the now empty queue, and the wizard moves on to the
    // copy page.
    EXPECT_EQ(run.boxes.texts.size(), 2u) << c.what;
    EXPECT_EQ(run.wizard->currentId(), SetupWizard::kCopy) << c.what;
  }
}

// Without a stored AppPath, the default destination is /opt/Tarnwick as root and the home's
// .local/opt/Tarnwick otherwise. The source folder is passed through unchanged.
TEST_F(SetupWizardTest, TheDestinationDefaultsToTheStoredAppPathOfAnInstallation) {
  setup::SetupEnvironment environment = setup::ProgramEnvironment(Dist());
  const std::string fallback = geteuid() == 0 ? "/opt/Tarnwick" : desktop.Home() + ".local/opt/Tarnwick";
  EXPECT_EQ(environment.defaultDestination, fallback);
  EXPECT_EQ(environment.sourceFolder, Dist());
  // A folder without setup in it (a package's /usr/bin, a build tree) is
  // where the program ran, not where setup installed it.
  const std::string installed = desktop.Home() + "tools/Tarnwick/";
  std::filesystem::create_directories(installed);
  // AppPath is stored with a trailing slash but is used only once its folder holds a file named
  // setup. The default then comes back without the slash.
  WriteProfileString(kSettingsSection, "AppPath", installed.c_str());
  EXPECT_EQ(setup::ProgramEnvironment(Dist()).defaultDestination, fallback);
  WriteAll(installed + "setup", "#!/bin/sh\n");
  EXPECT_EQ(setup::ProgramEnvironment(Dist()).defaultDestination, desktop.Home() + "tools/Tarnwick");
}

}  // namespace
}  // namespace tarn::test
