// Uninstalling after an install: what goes, what stays, and the wait for
// tarn to end first.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "platform/Registry.h"
#include "setup/Distribution.h"
#include "setup/ProcessWatch.h"
#include "setup/Registration.h"
#include "setup/Removal.h"
#include "setup/SetupTexts.h"
#include "setup/UninstallRun.h"
#include "tests/setup/SetupTestSupport.h"

namespace tarn::test {
namespace {

using setup::UninstallRun;

// Runs the event loop for a while (for "nothing happens" checks) or until
// `done` holds; false when `done` never held.
bool Spin(int ms, const std::function<bool()>& done = nullptr) {
  // The timer bounds the whole wait, so `ms` is a total across every pass and not a per-pass
  // delay.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    if (done && done()) return true;
    // Waits at most 20 ms for an event, so an idle loop sleeps instead of spinning while `done` is
    // still checked about every 20 ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  // One last check after the time is up, so a condition met during the final wait still counts;
  // with no `done`, the wait simply ends with true.
  return done ? done() : true;
}

// Each test starts from a real wizard install into a scratch home, plus the settings, a profile
// key and cache files that the running program would have added.
class UninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDistribution(dist.path().string() + "/");
    WizardRun run(desktop, dist.path().string() + "/", Folder());
    ASSERT_TRUE(run.RunToFinishPage());
    ASSERT_TRUE(run.Finish(false, true, true, true));
    // The wizard's own message boxes are kept apart from `boxes`, so the uninstall tests see only
    // the boxes the uninstall shows.
    installTexts = run.boxes.texts;
    // What tarn leaves: settings, profiles and cache files of three profiles.
    WriteProfileString(kSettingsSection, "AppPath", (Folder() + "/").c_str());
    // The profile key sits under Software/Tarnwick, which ExpectRemoved requires to be gone with
    // everything below it.
    Registry::Instance().SetValue(RegRoot::CurrentUser, {"Software", "Tarnwick", "Profiles", "Site"}, "Host",
                                  RegValue::MakeSz("ftp.example.org"));
    std::filesystem::create_directories(desktop.CacheFolder());
    // One cache name starts with a percent sign, so removal must take files by folder rather than
    // by a name pattern it guesses.
    for (const char* name : {"Site.dat", "Other site.dat", "%2Ehidden.dat"})
      WriteAll(desktop.CacheFolder() + name, "cache");
  }

  std::string Folder() const { return desktop.Home() + "opt/Tarnwick"; }
  // Uses Folder() without the trailing slash and \r\n breaks; the box text must match this
  // character for character.
  std::string LeftoverMessage() const {
    return "Uninstall has detected files that were not installed or created by Tarnwick in the installation "
           "directory:\r\n\r\n" + Folder() +
           "\r\n\r\nThese files and the installation directory will need to be removed manually.";
  }
  // Install folder first, then cache folder, then the desktop places, in the order RemovalPlaces
  // takes them.
  setup::RemovalPlaces Places() const { return {Folder(), desktop.CacheFolder(), desktop.Places()}; }

  // Everything setup and tarn made is gone; the association stays.
  void ExpectRemoved() {
    for (const std::string& file : setup::InstalledFiles()) EXPECT_FALSE(Exists(Folder() + "/" + file)) << file;
    EXPECT_FALSE(Exists(Folder() + "/lib"));
    for (const char* name : {"Site.dat", "Other site.dat", "%2Ehidden.dat"})
      EXPECT_FALSE(Exists(desktop.CacheFolder() + name)) << name;
    const setup::DesktopPlaces places = desktop.Places();
    EXPECT_FALSE(Exists(places.applications + "tarnwick.desktop"));
    EXPECT_FALSE(Exists(places.icons + "tarnwick.svg"));
    EXPECT_FALSE(Exists(places.desktop + "Tarnwick.desktop"));
    Registry& registry = Registry::Instance();
    EXPECT_FALSE(registry.KeyExists(RegRoot::CurrentUser, {"Software", "Tarnwick"}));
    EXPECT_FALSE(registry.KeyExists(RegRoot::ClassesRoot, setup::ClsidKey()));
    EXPECT_FALSE(registry.KeyExists(RegRoot::ClassesRoot, setup::CopyHookHandlerKey()));
    EXPECT_FALSE(registry.QueryValue(RegRoot::LocalMachine, setup::ApprovedKey(), setup::kShellExtensionClsid));
    EXPECT_FALSE(registry.KeyExists(RegRoot::LocalMachine, setup::UninstallKey()));
    // The ftp protocol association is the one registry entry expected to survive.
    EXPECT_TRUE(registry.KeyExists(RegRoot::ClassesRoot, {"ftp", "shell", "Open", "command"}));
    // Only without xdg-mime is the mimeapps file expected to still name tarnwick.desktop as the
    // ftp handler.
    if (setup::FindProgram("xdg-mime").empty()) {
      EXPECT_NE(ReadAll(places.mimeapps).find("x-scheme-handler/ftp=tarnwick.desktop;"), std::string::npos);
    }
  }

  // Starts the uninstall run for a stand-in of tarn that lives `seconds`.
  bool StartUninstall(const char* seconds) {
    // `seconds` goes straight to sleep, for example "0.2" or "30", so the child's lifetime sets
    // how long the uninstall must wait.
    tarn.start("sleep", {seconds});
    if (!tarn.waitForStarted()) return false;
    // The sleep child's pid is what the run waits on before it removes anything.
    run = std::make_unique<UninstallRun>(static_cast<pid_t>(tarn.processId()), Places(), Registry::Instance(),
                                         boxes.Ask());
    // Finished only sets a flag; tests then poll it through Spin.
    QObject::connect(run.get(), &UninstallRun::Finished, [this] { finished = true; });
    run->Start();
    return true;
  }

  ScratchDesktop desktop;
  TempDir dist;
  // The child whose end the uninstall waits for; tests reap it with waitForFinished.
  QProcess tarn;
  RecordedBoxes boxes;
  std::vector<std::string> installTexts;  // the wizard's boxes
  // Kept after Finished so tests can still read Removed() and WaitWindow().
  std::unique_ptr<UninstallRun> run;
  bool finished = false;
};

// The folder held the user's files before setup installed into it; one of
// them is named like a cache file.
class UninstallBesideUserFilesTest : public UninstallTest {
 protected:
  // The user's files are written before the base install runs, so the wizard finds a non-empty
  // folder; mine.dat shares the .dat ending of cache files.
  void SetUp() override {
    std::filesystem::create_directories(Folder());
    WriteAll(Folder() + "/mine.dat", "my data");
    WriteAll(Folder() + "/mine.txt", "my text");
    UninstallTest::SetUp();
  }
};

TEST_F(UninstallTest, RemovesEverythingItMadeAndTheFolder) {
  // Calls the removal directly, with no process to wait for and no message boxes.
  const setup::RemovalResult result = setup::RemoveProduct(Registry::Instance(), Places());
  ExpectRemoved();
  EXPECT_FALSE(result.foreignFilesRemain);
  EXPECT_TRUE(result.folderRemoved);
  EXPECT_FALSE(Exists(Folder()));
  // The parent of the install folder must survive the folder's removal.
  EXPECT_TRUE(Exists(desktop.Home() + "opt")) << "only the installation folder goes";
}

TEST_F(UninstallTest, AUserFileSurvivesWithTheFolderAndIsReportedOnce) {
  WriteAll(Folder() + "/my notes.txt", "mine");
  // A user folder nested under lib means lib must survive, which is why this test checks installed
  // files one by one instead of calling ExpectRemoved.
  std::filesystem::create_directories(Folder() + "/lib/tarnwick/plugins");
  ASSERT_TRUE(StartUninstall("0.2"));
  ASSERT_TRUE(Spin(20000, [&] { return finished; }));
  EXPECT_TRUE(run->Removed());
  // The leftover box comes exactly once, before the success box, even with both a user file and a
  // user folder left.
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{LeftoverMessage(), "Tarnwick has successfully been uninstalled!"}));
  EXPECT_EQ(ReadAll(Folder() + "/my notes.txt"), "mine");
  EXPECT_TRUE(Exists(Folder() + "/lib/tarnwick/plugins")) << "a folder of the user's stays";
  for (const std::string& file : setup::InstalledFiles()) EXPECT_FALSE(Exists(Folder() + "/" + file)) << file;
  // Reaps the sleep child so it does not outlive the test.
  tarn.waitForFinished();
}

TEST_F(UninstallBesideUserFilesTest, SetupWarnsAndUninstallRemovesOnlyWhatItInstalled) {
  // Exactly one wizard box: the warning that the chosen folder is not empty.
  EXPECT_EQ(installTexts, std::vector<std::string>{setup::Format(setup::kFolderNotEmptyQuestion, Folder())})
      << "the wizard warned about the user's files";
  ASSERT_TRUE(StartUninstall("0.1"));
  ASSERT_TRUE(Spin(20000, [&] { return finished; }));
  ExpectRemoved();
  EXPECT_EQ(ReadAll(Folder() + "/mine.dat"), "my data");
  EXPECT_EQ(ReadAll(Folder() + "/mine.txt"), "my text");
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{LeftoverMessage(), "Tarnwick has successfully been uninstalled!"}));
  tarn.waitForFinished();
}

TEST_F(UninstallTest, NothingIsRemovedUntilTarnHasEnded) {
  ASSERT_TRUE(StartUninstall("1.5"));
  EXPECT_TRUE(run->WaitWindow()->isVisible());
  Spin(700);
  // If 700 ms outlasted the 1.5 s child, the checks below would prove nothing, so the test stops
  // here instead.
  ASSERT_EQ(tarn.state(), QProcess::Running) << "the machine was too slow for this check";
  EXPECT_FALSE(finished);
  EXPECT_TRUE(Exists(Folder() + "/tarn"));
  EXPECT_TRUE(Exists(desktop.CacheFolder() + "Site.dat"));
  // Not even a leftover box may appear while the child still runs.
  EXPECT_TRUE(boxes.texts.empty());
  ASSERT_TRUE(Spin(20000, [&] { return finished; }));
  EXPECT_NE(tarn.state(), QProcess::Running);
  EXPECT_FALSE(run->WaitWindow()->isVisible());
  ExpectRemoved();
  // Only the success box: with no foreign files the folder goes and no leftover message is shown.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Tarnwick has successfully been uninstalled!"});
}

TEST_F(UninstallTest, ClosingTheWaitWindowEndsSetupAndRemovesNothing) {
  // A 30 s child keeps the wait open, so only closing the window can end the run.
  ASSERT_TRUE(StartUninstall("30"));
  Spin(100);
  run->WaitWindow()->close();
  ASSERT_TRUE(Spin(5000, [&] { return finished; }));
  EXPECT_FALSE(run->Removed());
  // The child is ended only after the run gave up, to show a late end starts no removal.
  tarn.kill();
  tarn.waitForFinished();
  Spin(300);  // the end of tarn after giving up changes nothing
  EXPECT_TRUE(Exists(Folder() + "/tarn"));
  EXPECT_TRUE(Exists(desktop.CacheFolder() + "Site.dat"));
  EXPECT_TRUE(Registry::Instance().KeyExists(RegRoot::LocalMachine, setup::UninstallKey()));
  EXPECT_TRUE(boxes.texts.empty());
}

TEST(ProcessWatchTest, SeesARunningProcessEndAndAnEndedOneAtOnce) {
  QProcess child;
  child.start("sleep", {"0.3"});
  ASSERT_TRUE(child.waitForStarted());
  const pid_t pid = static_cast<pid_t>(child.processId());
  EXPECT_TRUE(setup::ProcessRunning(pid));
  setup::ProcessWatch watch(pid);
  // Expects the pidfd path here; the test fails on a kernel without pidfd_open.
  EXPECT_TRUE(watch.UsesPidfd()) << "this kernel has pidfd_open";
  bool ended = false;
  QObject::connect(&watch, &setup::ProcessWatch::Ended, [&] { ended = true; });
  // Ended must not fire during construction or connect, only from the event loop.
  EXPECT_FALSE(ended);
  ASSERT_TRUE(Spin(20000, [&] { return ended; }));
  // Reaps the child, so its pid no longer names a process.
  child.waitForFinished();
  EXPECT_FALSE(setup::ProcessRunning(pid));
  // A process that is gone already (or never was) ends from the event loop.
  for (pid_t gone : {pid, pid_t{0}}) {
    setup::ProcessWatch late(gone);
    bool lateEnded = false;
    QObject::connect(&late, &setup::ProcessWatch::Ended, [&] { lateEnded = true; });
    EXPECT_TRUE(Spin(5000, [&] { return lateEnded; })) << gone;
  }
}

TEST(ProcessWatchTest, AZombieHasEnded) {
  // The child exits at once and is not reaped until the end, so it stays a zombie while
  // ProcessRunning is checked.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Spin(5000, [&] { return !setup::ProcessRunning(pid); }));
  waitpid(pid, nullptr, 0);
}

TEST(UninstallArgumentsTest, TheProcessIdAndTheFolder) {
  // An empty `parsed` means the arguments must be rejected.
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::pair<pid_t, std::string>> parsed;
  } cases[] = {
      {{"1234", "/home/u/opt/Tarnwick/"}, std::make_pair(1234, "/home/u/opt/Tarnwick")},
      {{"77", "/home/u/My", "Apps/Tarnwick"}, std::make_pair(77, "/home/u/My Apps/Tarnwick")},
      {{"1234"}, std::nullopt},
      {{}, std::nullopt},
      {{"12x", "/opt/Tarnwick"}, std::nullopt},
      {{"-5", "/opt/Tarnwick"}, std::nullopt},
      {{"1", "/opt/Tarnwick"}, std::nullopt},
      {{"99999999999", "/opt/Tarnwick"}, std::nullopt},
      {{"1234", "relative/Tarnwick"}, std::nullopt},
      {{"1234", "/"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = setup::ParseUninstallArguments(c.arguments);
    // ASSERT, so a wrongly accepted case stops before `c.parsed` is dereferenced.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << testing::PrintToString(c.arguments);
    if (parsed) {
      EXPECT_EQ(parsed->pid, c.parsed->first);
      EXPECT_EQ(parsed->folder, c.parsed->second);
    }
  }
  // Accepted in any letter case, but only as the exact word.
  EXPECT_TRUE(setup::IsUninstallSwitch("/uninstall"));
  EXPECT_TRUE(setup::IsUninstallSwitch("/UnInstall"));
  EXPECT_FALSE(setup::IsUninstallSwitch("/uninstal"));
  EXPECT_FALSE(setup::IsUninstallSwitch("--compress"));
}

// Same file name in two folders; only the folder named like a hand-off copy may vanish, and it
// must vanish as a whole.
TEST(DeleteOwnCopyTest, OnlyTheHandOffsCopyDeletesItself) {
  TempDir dir;
  const std::string handOff = dir.path().string() + "/tarn-uninstall-Ab12Cd";
  const std::string installed = dir.path().string() + "/Tarnwick";
  for (const std::string& folder : {handOff, installed}) {
    std::filesystem::create_directories(folder);
    WriteAll(folder + "/setup", "program");
  }
  setup::DeleteOwnCopy(handOff + "/setup");
  setup::DeleteOwnCopy(installed + "/setup");
  EXPECT_FALSE(Exists(handOff));
  EXPECT_TRUE(Exists(installed + "/setup"));
}

}  // namespace
}  // namespace tarn::test
