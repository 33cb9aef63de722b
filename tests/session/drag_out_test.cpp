// Remote entries dragged out to a desktop folder: the route's answer, the
// copy hook (the real library, or none), and the downloads with their
// questions afterwards, against the fake server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "session/CopyHook.h"
#include "session/DragOut.h"
#include "session/DropMarker.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/ScriptedQuestions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferList.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::DataSend;
using test::FtpScript;
using test::Listing;
using test::Reply;


// Counts the lines that contain `part` anywhere in them, not only at their start. It is used to
// check that a log message was written exactly once over several calls.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// The same hook and temp folder serve two drops in a row, and a last call passes "/". Each answer
// must come back equal to the destination it was given.
TEST(CopyHookTest, TheLibraryHandsTheFolderBackThroughTheMarkerFile) {
  test::ScratchFolder scratch;
  const std::string temp = scratch.Path() + "/temp/";
  fs::create_directory(temp);
  // A destination whose own path holds "tarndrop".
  const std::string folder = scratch.Path() + "/tarndrop-old/tarndrop/";
  fs::create_directories(folder);
  CopyHook hook(TARNEXT_PATH);
  ASSERT_TRUE(hook.Loaded());
  // The second pass shows that a drop still works after the first one read and deleted the marker
  // file, while the marker folder stays in place.
  for (int drop = 0; drop < 2; ++drop) {
    EXPECT_EQ(hook.PassDrop(temp, folder).value_or(""), folder);
    EXPECT_FALSE(fs::exists(MarkerFileIn(temp))) << "read and deleted";
    EXPECT_TRUE(fs::is_directory(MarkerFolderIn(temp)));
    // The destination's own path already holds tarndrop twice. This check only passes if nothing
    // named tarndrop was copied into it.
    EXPECT_FALSE(fs::exists(folder + "tarndrop")) << "the copy of the marker folder was cancelled";
  }
  EXPECT_EQ(hook.PassDrop(temp, "/").value_or(""), "/");
}

TEST(CopyHookTest, WithoutTheLibraryTheFolderIsTakenAsItIsAndTheLogSaysSoOnce) {
  test::ScratchFolder scratch;
  // Empties the log first, so the later count sees only what this test's drops wrote.
  test::DrainLog();
  // Nothing exists at this path inside the fresh scratch folder, so the library cannot load.
  CopyHook hook(scratch.Path() + "/lib/tarnwick/libtarnext.so");
  // Without the library, PassDrop hands back the folder it was given, on every call.
  EXPECT_EQ(hook.PassDrop(scratch.Path() + "/", "/srv/in/").value_or(""), "/srv/in/");
  EXPECT_EQ(hook.PassDrop(scratch.Path() + "/", "/srv/other/").value_or(""), "/srv/other/");
  EXPECT_FALSE(hook.Loaded());
  // Two drops but one log line: the failure to load is reported only once.
  EXPECT_EQ(CountContaining(test::DrainLog(), "cannot be loaded"), 1u);
  EXPECT_FALSE(fs::exists(MarkerFolderIn(scratch.Path() + "/"))) << "no marker without the hook";
}

TEST(CopyHookTest, TheLibraryLivesBesideTheProgramsFolder) {
  // The path is built by appending ../lib/tarnwick/libtarnext.so to the program's folder, and the
  // result is not normalised.
  EXPECT_EQ(CopyHookLibraryPath("/usr/bin/"), "/usr/bin/../lib/tarnwick/libtarnext.so");
  const fs::path built(TARNEXT_PATH);
  // The build tree keeps the same layout: the program's folder is a sibling of lib/.
  const std::string programFolder = (built.parent_path().parent_path().parent_path() / "ui").string() + "/";
  // equivalent compares the files on disk, so the path with ../ in it still matches the built
  // library.
  EXPECT_TRUE(fs::equivalent(CopyHookLibraryPath(programFolder), built));
}

TEST(CopyHookTest, AnInstallationBySetupKeepsTheLibraryInsideTheProgramsFolder) {
  test::ScratchFolder scratch;
  const std::string folder = scratch.Path() + "/Tarnwick/";
  fs::create_directories(folder + "lib/tarnwick");
  // A folder of that name is no library: the other place is taken.
  fs::create_directory(folder + "lib/tarnwick/libtarnext.so");
  // A directory at the inner place is not accepted, so the sibling lib folder beside the program's
  // folder is returned.
  EXPECT_EQ(CopyHookLibraryPath(folder), folder + "../lib/tarnwick/libtarnext.so");
  fs::remove(folder + "lib/tarnwick/libtarnext.so");
  // Copying the built library makes the inner path a regular file, so it is now chosen and loads.
  fs::copy_file(TARNEXT_PATH, folder + "lib/tarnwick/libtarnext.so");
  EXPECT_EQ(CopyHookLibraryPath(folder), folder + "lib/tarnwick/libtarnext.so");
  CopyHook hook(CopyHookLibraryPath(folder));
  EXPECT_TRUE(hook.Loaded());
}

class DragOutTest : public ::testing::Test {
 protected:
  // Each test gets its own temp folder and registers its transfer list as the background one. The
  // server answers login and navigation commands so that a session can open at /pub.
  DragOutTest() {
    fs::create_directory(temp.Path() + "/t");
    SetTheTempFolder(temp.Path() + "/t/");
    SetTheBackgroundTransfers(&background);
    server.On("USER", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", Reply("257 \"/pub\" is current\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"));
  }
  // The session is disconnected while the background list is still registered. Only after that are
  // the shared settings cleared, so later tests do not see this fixture's folder or list.
  ~DragOutTest() override {
    window.doc.Disconnect();
    SetTheBackgroundTransfers(nullptr);
    SetTheTempFolder("");
  }
  // Opens the site at /pub with two small files, served byte for byte.
  std::vector<RemoteEntry> OpenPubAndTakeBoth() {
    // The listed sizes, 11 and 300, equal the lengths of kAlpha and Beta(), the bytes the RETR
    // scripts send.
    server.Set("LIST", Listing("-rw-r--r-- 1 u g 11 Mar 05  2024 alpha.dat\r\n"
                               "-rw-r--r-- 1 u g 300 Mar 05  2024 beta.bin\r\n"));
    server.Set("RETR /pub/alpha.dat", FtpScript{Reply("150 Opening\r\n"), DataSend(kAlpha), Reply("226 Done\r\n")});
    server.Set("RETR /pub/beta.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(Beta()), Reply("226 Done\r\n")});
    CProfile p = test::FakeSiteProfile(server.Port());
    p.initialPath = "/pub";
    EXPECT_EQ(window.doc.OpenSession(p), 1);
    CFTPDir* pub = window.doc.CurrentFolder();
    // Waits until the folder has finished listing and is not stale before its entries are read.
    EXPECT_TRUE(window.PumpUntil([&] { return pub && !pub->refreshing && !pub->stale; }));
    std::vector<RemoteEntry> entries;
    for (const auto& e : pub->entries) entries.emplace_back(*e);
    // Sorting by name fixes the order as alpha.dat, then beta.bin, whatever order the listing came
    // in.
    std::sort(entries.begin(), entries.end(), [](const RemoteEntry& a, const RemoteEntry& b) { return a.Name() < b.Name(); });
    return entries;
  }
  static std::string Beta() {
    std::string bytes;
    // i * 7 runs past 255 and keeps only its low byte: for example, i = 37 gives 259, which is
    // stored as byte 3. This yields 300 varied bytes.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
    return bytes;
  }
  bool Arrived(const std::string& path, const std::string& bytes) {
    // Keeps pumping until the file exists and holds exactly these bytes. A partly written file
    // fails the comparison and the pumping goes on.
    return window.PumpUntil([&] { return fs::exists(path) && test::ReadAll(path) == bytes; });
  }
  // The address Thunar writes back for a file in `folder`.
  static std::string XdsAnswer(const std::string& folder, const std::string& name) { return "file://" + folder + name; }

  static constexpr const char* kAlpha = "alpha bytes";
  test::TempRegistry registry;
  test::ScratchFolder temp;
  test::ScratchFolder desktop;
  test::FakeFtpServer server;
  test::HeadlessWindow window;
  CTransferList background;
  test::ScriptedQuestions questions;
  // The real built library is loaded, so the deliveries below go through the hook's marker files.
  CopyHook hook{TARNEXT_PATH};
};

TEST_F(DragOutTest, TwoDraggedFilesArriveByteForByteAndNoMarkerIsLeft) {
  std::vector<RemoteEntry> entries = OpenPubAndTakeBoth();
  DragOut drag(std::move(entries), window.doc.SessionNumber());
  ASSERT_EQ(drag.Entries().size(), 2u);
  const std::string folder = desktop.Path() + "/";
  // The file URI is turned into its folder using this host's name. A match is taken and becomes
  // the drag's destination.
  EXPECT_TRUE(drag.Answer(FolderFromXdsUri(XdsAnswer(folder, "alpha.dat"), ThisHostName())).Taken());
  EXPECT_TRUE(drag.HasDestination());
  // One drag, one destination.
  EXPECT_FALSE(drag.Answer(FolderFromArkPath(folder, "", "")).Taken());

  // Nothing is in the way here, so no question is asked and both downloads start.
  const DragOut::Delivery delivery = drag.Deliver(window.doc, hook, TheTempFolder(), questions);
  EXPECT_EQ(delivery.started, 2);
  EXPECT_EQ(delivery.refusal, "");
  EXPECT_TRUE(Arrived(folder + "alpha.dat", kAlpha));
  EXPECT_TRUE(Arrived(folder + "beta.bin", Beta()));
  EXPECT_TRUE(questions.asked.empty());
  // After delivery, neither the marker folder in the destination nor the marker file in temp
  // remains.
  EXPECT_FALSE(fs::exists(folder + "tarndrop"));
  EXPECT_FALSE(fs::exists(MarkerFileIn(TheTempFolder())));
  // Delivered once.
  EXPECT_FALSE(drag.HasDestination());
  // The destination was used up by the first delivery, so a second one starts nothing.
  EXPECT_EQ(drag.Deliver(window.doc, hook, TheTempFolder(), questions).started, 0);
}

TEST_F(DragOutTest, LocalFilesInTheWayAreAskedAboutAfterTheDrop) {
  std::vector<RemoteEntry> entries = OpenPubAndTakeBoth();
  DragOut drag(std::move(entries), window.doc.SessionNumber());
  const std::string folder = desktop.Path() + "/tarndrop-old/";
  fs::create_directory(folder);
  test::WriteAll(folder + "alpha.dat", "alp");             // smaller: resume?
  test::WriteAll(folder + "beta.bin", std::string(400, 'k'));  // larger: replace?
  ASSERT_TRUE(drag.Answer(FolderFromArkPath(folder, "", "")).Taken());
  EXPECT_TRUE(questions.asked.empty()) << "nothing is asked while the target waits";
  // Resume::No overwrites the smaller file and Replace::No keeps the larger one, so only alpha.dat
  // is downloaded and started is 1.
  questions.resume = DownloadQuestions::Resume::No;  // overwrite it
  questions.replace = DownloadQuestions::Replace::No;  // leave it
  const DragOut::Delivery delivery = drag.Deliver(window.doc, hook, TheTempFolder(), questions);
  // Questions follow the entries' sorted order, alpha.dat before beta.bin.
  EXPECT_EQ(questions.asked, (std::vector<std::string>{"resume alpha.dat", "replace beta.bin"}));
  EXPECT_EQ(delivery.started, 1);
  EXPECT_TRUE(Arrived(folder + "alpha.dat", kAlpha)) << "into the folder whose path holds tarndrop";
  EXPECT_EQ(test::ReadAll(folder + "beta.bin"), std::string(400, 'k'));
  // The files go into the tarndrop-old subfolder and not into the desktop root.
  EXPECT_FALSE(fs::exists(desktop.Path() + "/alpha.dat"));
}

TEST_F(DragOutTest, ACancelDownloadsNothing) {
  std::vector<RemoteEntry> entries = OpenPubAndTakeBoth();
  DragOut drag(std::move(entries), window.doc.SessionNumber());
  const std::string folder = desktop.Path() + "/";
  test::WriteAll(folder + "beta.bin", std::string(400, 'k'));
  ASSERT_TRUE(drag.Answer(FolderFromArkPath(folder, "", "")).Taken());
  // Cancel on beta.bin's question stops the whole delivery, including alpha.dat, which had nothing
  // in its way.
  questions.replace = DownloadQuestions::Replace::Cancel;
  const DragOut::Delivery delivery = drag.Deliver(window.doc, hook, TheTempFolder(), questions);
  EXPECT_TRUE(delivery.cancelled);
  EXPECT_EQ(delivery.started, 0);
  // Dispatching for a while gives any started transfer time to reach the server before its command
  // lines are checked.
  window.bus.DispatchFor(200);
  EXPECT_FALSE(fs::exists(folder + "alpha.dat"));
  // rfind from position 0 tests whether a line begins with RETR, and no line may.
  for (const std::string& line : server.Lines()) EXPECT_EQ(line.rfind("RETR", 0), std::string::npos) << line;
}

TEST_F(DragOutTest, AFolderThatIsGoneOrNotWritableIsRefusedAndNeverMade) {
  std::vector<RemoteEntry> entries = OpenPubAndTakeBoth();
  DragOut drag(std::move(entries), window.doc.SessionNumber());
  const std::string missing = desktop.Path() + "/missing/";
  // A folder that is missing is refused with this message, and the drag keeps no destination.
  EXPECT_EQ(drag.Answer(FolderFromArkPath(missing, "", "")).refusal, "the folder does not exist");
  EXPECT_FALSE(drag.HasDestination());
  // A file URI naming a host other than "here" is not taken.
  EXPECT_EQ(drag.Answer(FolderFromXdsUri("file://elsewhere/tmp/x", "here")).Taken(), false);

  // Taken, then gone before the downloads start.
  const std::string folder = desktop.Path() + "/soon-gone/";
  fs::create_directory(folder);
  ASSERT_TRUE(drag.Answer(FolderFromArkPath(folder, "", "")).Taken());
  // The folder disappears after it was accepted, so Deliver has to check it again.
  fs::remove(folder);
  const DragOut::Delivery delivery = drag.Deliver(window.doc, hook, TheTempFolder(), questions);
  EXPECT_EQ(delivery.refusal, "the folder does not exist");
  EXPECT_EQ(delivery.started, 0);
  // Deliver refuses the folder and does not create it again.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DragOutTest, EntriesOfASiteNoLongerOpenAreNotDownloaded) {
  std::vector<RemoteEntry> entries = OpenPubAndTakeBoth();
  DragOut drag(std::move(entries), window.doc.SessionNumber());
  const std::string folder = desktop.Path() + "/";
  ASSERT_TRUE(drag.Answer(FolderFromArkPath(folder, "", "")).Taken());
  // This closes the session whose number the drag recorded when it was made.
  window.doc.Disconnect();
  const DragOut::Delivery delivery = drag.Deliver(window.doc, hook, TheTempFolder(), questions);
  EXPECT_EQ(delivery.started, 0);
  // Only a non-empty refusal is required here; its wording is not pinned.
  EXPECT_FALSE(delivery.refusal.empty());
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace tarn
