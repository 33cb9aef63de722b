/*
 * Tests the browse session, driven through the document, against a scripted fake FTP server:
 * opening and listing, going to folders, renaming, making and deleting (including folder trees),
 * cancelling, reconnecting after a 421, keep-alive, cached sites, address downloads, unreachable
 * servers, Go To choices and folder index descriptions. The SessionTest fixture points the temp
 * folder at a scratch folder and scripts a reply for each command of a plain log-on. Each test
 * calls the document on the test thread, then pumps the window until a condition holds, because
 * the session answers later through the window's bus. server.Lines() records every command the
 * server received, so tests check both what was sent and in what order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "engine/LogQueue.h"
#include "engine/StatusTexts.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "folders/FolderCache.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::DataSend;
using test::FakeFtpServer;
using test::FtpScript;
using test::Listing;
using test::Reply;
using Lines = std::vector<std::string>;

// Two entries, one folder and one file; OpenRoot waits for exactly this count of entries.
const char* kRootListing =
    "drwxr-xr-x 2 u g 4096 Mar 05  2024 pub\r\n"
    "-rw-r--r-- 1 u g 5 Mar 05  2024 a.txt\r\n";
// The subfolder "old" comes first, so delete tests can check that a subfolder's contents go before
// the files listed after it; the three files are 3000 bytes each, matching the download scripts.
const char* kPubListing =
    "drwxr-xr-x 2 u g 4096 Mar 05  2024 old\r\n"
    "-rw-r--r-- 1 u g 3000 Mar 05  2024 one.bin\r\n"
    "-rw-r--r-- 1 u g 3000 Mar 05  2024 two.bin\r\n"
    "-rw-r--r-- 1 u g 3000 Mar 05  2024 three.bin\r\n";

// Linear search that returns the first entry with this exact name, or nullptr. It hands out a
// mutable pointer from a const folder, which the delete and rename calls need.
CFTPItem* EntryNamed(const CFTPDir& folder, const std::string& name) {
  for (const auto& e : folder.entries)
    if (e->Name() == name) return e.get();
  return nullptr;
}

// Counts whole-line matches only, so "LIST" does not count "LIST -a" or any other line that merely
// starts with it.
size_t Count(const Lines& lines, const std::string& line) { return std::count(lines.begin(), lines.end(), line); }

class SessionTest : public ::testing::Test {
 protected:
  // The temp folder is set before the server or session does anything, so no test writes outside
  // scratch.
  SessionTest() {
    SetTheTempFolder(scratch.Path() + "/");
    server.On("USER", Reply("331 Password\r\n"))
        .On("PASS", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", Reply("257 \"/\" is current\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"))
        .On("NOOP", Reply("200 NOOP ok\r\n"))
        .On("ABOR", Reply("226 Abort ok\r\n"));
    // The default listing for every LIST; tests replace it with Set or add further replies with
    // On.
    server.On("LIST", Listing(kRootListing));
  }
  // Downloads go to scratch unless a test clears downloadPath on purpose.
  CProfile Profile() {
    CProfile p = test::FakeSiteProfile(server.Port());
    p.downloadPath = scratch.Path() + "/";
    return p;
  }
  // Opens the site and waits for its root folder's listing.
  CFTPDir* OpenRoot() {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; on failure the test goes on with whatever folder (possibly null) came back.
    EXPECT_EQ(window.doc.OpenSession(Profile()), 1);
    CFTPDir* root = window.doc.CurrentFolder();
    EXPECT_NE(root, nullptr);
    // Waits for both the end of the refresh and two entries, since refreshing alone can clear
    // before the entries are filled in.
    EXPECT_TRUE(window.PumpUntil([&] { return !root->refreshing && root->entries.size() == 2; }));
    return root;
  }

  // Members are built in this order and destroyed in reverse, so the window, and with it the
  // session, goes before the server it talks to and before the registry it reads.
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  FakeFtpServer server;
  test::HeadlessWindow window;
};

TEST_F(SessionTest, OpensListsTheRootAndGoesToASubfolder) {
  CFTPDir* root = OpenRoot();
  EXPECT_EQ(root->GetPath(), "/");
  EXPECT_EQ(window.doc.Title(), "Fake Site");
  EXPECT_FALSE(window.contents.updates.empty());
  // The last view update must name the current folder, showing that the view was told about the
  // root after its listing.
  EXPECT_EQ(window.contents.updates.back(), (std::pair<int, CFTPDir*>{kHintCurrentFolder, root}));

  server.Set("LIST", Listing(kPubListing));
  ASSERT_EQ(window.doc.GoTo("pub"), 1);
  CFTPDir* pub = window.doc.CurrentFolder();
  ASSERT_NE(pub, root);
  EXPECT_EQ(pub->GetPath(), "/pub/");
  ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing && pub->entries.size() == 4; }));
  EXPECT_EQ(window.doc.Folders().Previous(), root);
  // At least once, since the session may change into the folder more than once while listing it.
  EXPECT_GE(Count(server.Lines(), "CWD /pub/"), 1u);

  // Going back to a listed folder lists nothing.
  size_t lists = Count(server.Lines(), "LIST");
  ASSERT_EQ(window.doc.GoTo("/"), 1);
  EXPECT_EQ(window.doc.CurrentFolder(), root);
  // A predicate that never holds simply pumps for 300 ms, giving any unwanted LIST time to arrive
  // before the count is checked.
  window.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Count(server.Lines(), "LIST"), lists);
}

TEST_F(SessionTest, TheRootIsRefreshingFromTheMomentTheConnectIsPosted) {
  // A slow greeting keeps the session thread away from the root meanwhile.
  server.SetGreeting({test::Pause(300), Reply("220 Slow server\r\n")});
  ASSERT_EQ(window.doc.OpenSession(Profile()), 1);
  CFTPDir* root = window.doc.CurrentFolder();
  ASSERT_NE(root, nullptr);
  // Refreshing is set by OpenSession itself, before any reply, since the 300 ms greeting keeps the
  // session from touching the root.
  EXPECT_TRUE(root->refreshing);
  EXPECT_EQ(root->RequestRefresh(false), 1);  // nothing more is posted meanwhile
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing; }));
  EXPECT_EQ(root->entries.size(), 2u);
  // Exactly one LIST shows the second RequestRefresh posted nothing.
  EXPECT_EQ(Count(server.Lines(), "LIST"), 1u);
}

TEST_F(SessionTest, RenameMakeFolderAndDeleteGoToTheServer) {
  server.On("RNFR /a.txt", Reply("350 Ready\r\n")).On("RNTO /b.txt", Reply("250 Renamed\r\n"));
  server.On("MKD /newdir", Reply("257 Created\r\n"));
  server.On("DELE /a.txt", Reply("250 Deleted\r\n"));
  CFTPDir* root = OpenRoot();
  CFTPItem* a = root->FindFileEntry("a.txt");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(window.doc.RenameItem(*a, "b.txt"), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return root->FindFileEntry("b.txt") != nullptr; }));
  EXPECT_EQ(root->FindFileEntry("b.txt")->FullPath(), "/b.txt");

  // A new folder is made, and the folder listed again on the spot (this
  // server still lists the old name).
  ASSERT_EQ(window.doc.NewFolder("newdir"), 1);
  // The second LIST is the one after MKD; the fake server still answers with the root listing, so
  // a.txt reappears.
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "LIST") == 2; }));
  ASSERT_TRUE(window.PumpUntil([&] { return root->FindFileEntry("a.txt") != nullptr && !root->refreshing; }));
  EXPECT_EQ(Count(server.Lines(), "MKD /newdir"), 1u);

  ASSERT_EQ(window.doc.DeleteItem(*root->FindFileEntry("a.txt")), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "DELE /a.txt") == 1; }));
}

TEST_F(SessionTest, DeletingAFolderTreeDeletesItsContentsFirst) {
  // Replies added with On are used in the order of the commands, so the first LIST (from the
  // fixture) lists the root, this one /pub/ and the next /pub/old/.
  server.On("LIST", Listing(kPubListing));  // the second LIST: /pub/
  server.On("LIST", Listing(""));           // then /pub/old/ is empty
  server.On("DELE", Reply("250 Deleted\r\n"));
  server.On("RMD", Reply("250 Removed\r\n"));
  server.On("CDUP", Reply("250 OK\r\n"));
  CFTPDir* root = OpenRoot();
  CFTPItem* pub = EntryNamed(*root, "pub");
  ASSERT_NE(pub, nullptr);
  ASSERT_EQ(window.doc.DeleteItem(*pub), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "RMD /pub") == 1; }));
  Lines sent = server.Lines();
  auto at = [&](const std::string& line) { return std::find(sent.begin(), sent.end(), line) - sent.begin(); };
  // Entries go in listing order, a subfolder with its own contents first;
  // the folder itself goes last.
  for (const char* line : {"RMD /pub/old", "DELE /pub/one.bin", "DELE /pub/two.bin", "DELE /pub/three.bin"})
    EXPECT_LT(at(line), at("RMD /pub")) << line << ::testing::PrintToString(sent);
  // /pub/old is listed first in kPubListing, so its removal comes before the first file's delete.
  EXPECT_LT(at("RMD /pub/old"), at("DELE /pub/one.bin"));
  // The deleted folder is no longer known to the document once the server has removed it.
  EXPECT_EQ(window.doc.FindFolder("/pub/"), nullptr);
}

TEST_F(SessionTest, DeletingAListedFolderUsesItsEntriesAndListsOnlyUnknownSubfolders) {
  server.On("DELE", Reply("250 Deleted\r\n"));
  server.On("RMD", Reply("250 Removed\r\n"));
  server.On("CDUP", Reply("250 OK\r\n"));
  CFTPDir* root = OpenRoot();
  server.Set("LIST", Listing(kPubListing));
  ASSERT_EQ(window.doc.GoTo("/pub"), 1);
  CFTPDir* pub = window.doc.CurrentFolder();
  ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing && pub->entries.size() == 4; }));
  ASSERT_EQ(window.doc.GoTo("/"), 1);
  CFTPItem* entry = EntryNamed(*root, "pub");
  ASSERT_NE(entry, nullptr);

  // The root and /pub/ are already listed; the only LIST left to send is for /pub/old/.
  server.Set("LIST", Listing(""));  // /pub/old/ is the only folder listed now
  const size_t before = server.Lines().size();
  ASSERT_EQ(window.doc.DeleteItem(*entry), 1);
  EXPECT_EQ(window.doc.FindFolder("/pub/"), nullptr);  // gone from the document at once
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "RMD /pub") == 1; }));
  Lines sent = server.Lines();
  // Only commands sent after the delete started are compared, so the earlier listings do not
  // count.
  sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
  // One LIST shows that the cached /pub/ entries were used and only the unknown subfolder was
  // fetched.
  EXPECT_EQ(Count(sent, "LIST"), 1u);
  EXPECT_EQ(Count(sent, "CWD /pub/old/"), 1u);
  auto at = [&](const std::string& line) { return std::find(sent.begin(), sent.end(), line) - sent.begin(); };
  EXPECT_LT(at("CWD /pub/old/"), at("RMD /pub/old"));
  EXPECT_LT(at("RMD /pub/old"), at("DELE /pub/one.bin"));
  EXPECT_LT(at("DELE /pub/three.bin"), at("RMD /pub"));
}

TEST_F(SessionTest, DisconnectWhileAFolderDeleteWaitsForItsListingEndsCleanly) {
  // The server takes its time to greet: the delete waits on the session
  // thread while the user disconnects.
  server.SetGreeting({test::Pause(1500), Reply("220 Slow server\r\n")});
  ASSERT_EQ(window.doc.OpenSession(Profile()), 1);
  // A folder with no parent that holds one entry, so the delete targets a folder the document
  // never listed and must wait for its listing on the session thread.
  CFTPDir scratchFolder(nullptr, "/");
  ServerKind kind = ServerKind::Unix;
  ASSERT_TRUE(scratchFolder.AddListingLine("drwxr-xr-x 2 u g 4096 Mar 05  2024 pub", kind));
  ASSERT_EQ(window.doc.DeleteItem(*scratchFolder.entries[0]), 1);
  const uint64_t start = TickCount();
  EXPECT_TRUE(window.doc.Disconnect());
  // Disconnect must return in well under the 1500 ms greeting plus any listing time; 5000 ticks is
  // the bound.
  EXPECT_LT(TickCount() - start, 5000u);
  EXPECT_FALSE(window.doc.HasSession());
  EXPECT_EQ(window.doc.Folders().Size(), 0u);
  window.PumpUntil([] { return false; }, 300);
  for (const std::string& line : server.Lines()) {
    // rfind with position 0 is a starts-with check: no RMD or DELE line may ever reach the server.
    EXPECT_NE(line.rfind("RMD", 0), 0u) << line;
    EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
  }
}

TEST_F(SessionTest, CancelStopsAFolderDeleteBetweenCommands) {
  std::string many;
  // 40 files named f0 to f39; each DELE is held 50 ms, so the cancel surely lands mid-walk.
  for (int i = 0; i < 40; ++i) many += "-rw-r--r-- 1 u g 5 Mar 05  2024 f" + std::to_string(i) + "\r\n";
  server.On("DELE", FtpScript{test::Pause(50), Reply("250 Deleted\r\n")});
  server.On("RMD", Reply("250 Removed\r\n"));
  CFTPDir* root = OpenRoot();
  server.Set("LIST", Listing(many));
  CFTPItem* entry = EntryNamed(*root, "pub");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(window.doc.DeleteItem(*entry), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "DELE /pub/f2") == 1; }));
  window.doc.Cancel();
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "ABOR") == 1; }));
  window.PumpUntil([] { return false; }, 500);
  // The last file and the folder itself are never deleted once Cancel has been honoured.
  EXPECT_EQ(Count(server.Lines(), "DELE /pub/f39"), 0u);
  EXPECT_EQ(Count(server.Lines(), "RMD /pub"), 0u);
}

TEST_F(SessionTest, AnEndlesslyDeepFolderTreeIsNotWalkedForever) {
  server.On("RMD", Reply("250 Removed\r\n"));
  CFTPDir* root = OpenRoot();
  // Every folder this server lists holds one more folder.
  server.Set("LIST", Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 d\r\n"));
  CFTPItem* entry = EntryNamed(*root, "pub");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(window.doc.DeleteItem(*entry), 1);
  // The root's listing, then one for each level the walk may go down.
  const size_t lists = 1u + CBrowseSession::kMaxDeleteDepth + 1;
  // A long limit, since each level costs a CWD and a LIST round trip.
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "LIST") >= lists; }, 60000));
  window.PumpUntil([] { return false; }, 500);
  EXPECT_EQ(Count(server.Lines(), "LIST"), lists);
  // A walk cut off at the depth limit removes nothing, not even the folders it reached.
  for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("RMD", 0), 0u) << line;
}

TEST_F(SessionTest, GoToWhileTheSessionLogsOnReadsTheServerFactsSafely) {
  // A VMS server, so the log-on and the start folder's PWD write the
  // device that Go To reads on this thread.
  server.Set("SYST", Reply("215 VMS MultiNet V4.4\r\n"));
  server.Set("PWD", Reply("257 \"DKA100:[USERS]\" is current\r\n"));
  server.Set("LIST", Listing(""));
  ASSERT_EQ(window.doc.OpenSession(Profile()), 1);
  CFTPDir* root = window.doc.CurrentFolder();
  // Up to 2000 Go To calls, each followed by 1 ms of dispatch, while the log-on is still writing
  // the server facts on the session thread; the test passes if this does not race and the path
  // comes out right.
  for (int i = 0; i < 2000 && root->refreshing; ++i) {
    ASSERT_EQ(window.doc.GoTo("/pub/"), 1);
    window.bus.DispatchFor(1);
  }
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing; }));
  // The VMS answer DKA100:[USERS] is turned into a slash path with the device as its first part.
  EXPECT_EQ(root->GetPath(), "DKA100:/USERS/");
  EXPECT_EQ(window.doc.Session()->BuildRemotePath("sub", "DKA100:/USERS/"), "DKA100:/USERS/sub");
}

TEST_F(SessionTest, CancelWhileAListingRunsDropsTheQueueAndAborts) {
  CFTPDir* root = OpenRoot();
  // A 2,000,000-byte listing sent slowly keeps the connection busy long enough to queue another
  // request and cancel.
  server.Set("LIST", FtpScript{Reply("150 Here it comes\r\n"), DataSend(std::string(2000000, 'x'), 1000, 10),
                               Reply("226 Done\r\n")});
  root->RequestRefresh(false);
  ASSERT_TRUE(window.PumpUntil([&] { return window.doc.IsConnectionBusy(); }));
  window.doc.Session()->Post(QuoteRequest{"STAT"});  // queued behind the listing
  window.doc.Cancel();
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "ABOR") == 1; }));
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing; }));
  window.PumpUntil([] { return false; }, 300);
  // STAT never reaches the server: Cancel dropped the queued request as well as aborting the
  // listing.
  EXPECT_EQ(Count(server.Lines(), "STAT"), 0u);
}

TEST_F(SessionTest, A421DuringCwdReconnectsAndListsAgain) {
  CFTPDir* root = OpenRoot();
  server.Set("LIST", Listing(kPubListing));
  // The first CWD gets 421 and the next one 250, so the reconnect finds a working server.
  server.Set("CWD", Reply("421 Timeout\r\n"));
  server.On("CWD", Reply("250 OK\r\n"));
  int connections = server.Connections();
  ASSERT_EQ(window.doc.GoTo("/pub"), 1);
  CFTPDir* pub = window.doc.CurrentFolder();
  ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing && pub->entries.size() == 4; }));
  // Exactly one new connection: the 421 led to a reconnect, not to repeated tries.
  EXPECT_EQ(server.Connections(), connections + 1);
  EXPECT_EQ(pub->GetPath(), "/pub/");
  (void)root;
}

TEST_F(SessionTest, KeepAliveSendsNoopWhenIdleOnlyWhenSwitchedOn) {
  // On (1) must send NOOP while idle and off (0) must not; each run uses its own server so the
  // NOOP counts stay apart.
  for (int keepAlive : {1, 0}) {
    SCOPED_TRACE(keepAlive);
    WriteProfileInt(kSettingsSection, "KeepAlive", keepAlive);
    FakeFtpServer fake;
    // USER is answered with 230 at once, so this server asks for no PASS.
    fake.On("USER", Reply("230 Welcome\r\n")).On("SYST", Reply("215 UNIX Type: L8\r\n"));
    fake.On("PWD", Reply("257 \"/\"\r\n")).On("CWD", Reply("250 OK\r\n")).On("TYPE", Reply("200 OK\r\n"));
    fake.On("LIST", Listing("")).On("NOOP", Reply("200 NOOP ok\r\n"));
    CProfile p = Profile();
    p.port = fake.Port();
    ASSERT_EQ(window.doc.OpenSession(p), 1);
    ASSERT_TRUE(window.PumpUntil([&] { return Count(fake.Lines(), "LIST") == 1; }));
    // Pumps up to 12.5 s for a NOOP; with keep-alive off this wait always runs to its end.
    window.PumpUntil([&] { return Count(fake.Lines(), "NOOP") > 0; }, 12500);
    EXPECT_EQ(Count(fake.Lines(), "NOOP") > 0, keepAlive == 1);
    // A keep-alive NOOP leaves the status bar as it was when idle.
    EXPECT_EQ(StatusText(), "Awaiting Command");
    window.doc.Disconnect();
  }
}

TEST_F(SessionTest, AfterACancelledDownloadTheNextAsksWhetherToCancelTheRest) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    server.Set("LIST", Listing(kPubListing));
    // one.bin is the slow transfer, so the test can cancel it while its file already exists.
    server.Set("RETR /pub/one.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(std::string(3000, '1'), 100, 200),
                                              Reply("226 Done\r\n")});
    server.Set("RETR /pub/two.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(std::string(3000, '2')),
                                              Reply("226 Done\r\n")});
    server.Set("RETR /pub/three.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(std::string(3000, '3')),
                                                Reply("226 Done\r\n")});
    CProfile p = Profile();
    p.initialPath = "/pub";
    server.Set("PWD", Reply("257 \"/pub\"\r\n"));
    ASSERT_EQ(window.doc.OpenSession(p), 1);
    CFTPDir* pub = window.doc.CurrentFolder();
    ASSERT_TRUE(window.PumpUntil([&] { return !pub->refreshing && pub->entries.size() == 4; }));
    CBrowseSession* session = window.doc.Session();
    window.questions.clear();
    window.answers = {answer};
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
      std::filesystem::remove(scratch / name);
      session->QueueDownload(*pub->FindFileEntry(name), scratch / name, false);
    }
    // Cancel the first while it runs, as its progress dialog's button would.
    ASSERT_TRUE(window.PumpUntil([&] { return session->busy == 1 && std::filesystem::exists(scratch / "one.bin"); }));
    window.doc.Session()->CancelForegroundTransfer();
    ASSERT_TRUE(window.PumpUntil([&] { return !window.questions.empty(); }));
    EXPECT_EQ(window.questions, Lines{"Cancel all pending transfers?"});
    // With No, it waits up to 10 s for three.bin to be complete; with Yes, the condition never
    // holds, so it just pumps 1.5 s to let any wrongly kept download appear.
    window.PumpUntil([&] { return answer == IDNO && std::filesystem::exists(scratch / "three.bin") &&
                                  test::ReadAll(scratch / "three.bin").size() == 3000; },
                     answer == IDNO ? 10000 : 1500);
    // Yes cancels the two queued downloads, so neither file is made; No lets both arrive.
    EXPECT_EQ(std::filesystem::exists(scratch / "two.bin"), answer == IDNO);
    EXPECT_EQ(std::filesystem::exists(scratch / "three.bin"), answer == IDNO);
    window.doc.Disconnect();
  }
}

TEST_F(SessionTest, CachedSiteOpensWithoutConnectingAndIsRewrittenOnClose) {
  // The cache file goes under scratch rather than the user's cache folder.
  setenv("XDG_CACHE_HOME", (scratch.Path() + "/cache").c_str(), 1);
  CProfile p = Profile();
  p.cacheData = 1;
  ASSERT_TRUE(p.Write());
  ASSERT_EQ(window.doc.OpenSession(p), 1);
  CFTPDir* root = window.doc.CurrentFolder();
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing && root->entries.size() == 2; }));
  window.doc.Disconnect();
  // Disconnecting a site with cacheData set writes its folders to the cache file.
  ASSERT_TRUE(std::filesystem::exists(CacheFilePath("Fake Site")));

  int connections = server.Connections();
  ASSERT_EQ(window.doc.OpenSession(p), 1);
  ASSERT_NE(window.doc.CurrentFolder(), nullptr);
  // Both root entries come from the cache; the 300 ms pump then checks that no connection was
  // opened anyway.
  EXPECT_EQ(window.doc.CurrentFolder()->entries.size(), 2u);
  window.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(server.Connections(), connections);  // the cache needed no connection

  p.cacheData = 0;
  ASSERT_TRUE(p.Write());
  window.doc.Disconnect();
  // Once the stored profile says no caching, closing deletes the cache file rather than rewriting
  // it.
  EXPECT_FALSE(std::filesystem::exists(CacheFilePath("Fake Site")));
  unsetenv("XDG_CACHE_HOME");
}

TEST_F(SessionTest, AnAddressDownloadWithoutAFolderGoesToTheDesktopsDownloadFolder) {
  const std::string config = scratch.Path() + "/config";
  const std::string downloads = scratch.Path() + "/Downloads";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(downloads);
  // A user-dirs.dirs that names a Downloads folder inside scratch, read through XDG_CONFIG_HOME.
  test::WriteAll(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads + "\"\n");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  server.Set("PWD", Reply("257 \"/pub\"\r\n"));
  server.Set("LIST", Listing(kPubListing));
  server.Set("RETR /pub/one.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(std::string(3000, '1')),
                                            Reply("226 Done\r\n")});
  CProfile p = Profile();
  // An empty download folder makes the session look up the desktop's download folder.
  p.downloadPath = "";
  p.initialPath = "/pub";
  p.fileToFetch = "one.bin";
  ASSERT_EQ(window.doc.OpenSession(p), 1);
  const bool arrived = window.PumpUntil([&] { return test::ReadAll(downloads + "/one.bin").size() == 3000; });
  // The environment is restored before any check, so a failed check cannot leave it set for later
  // tests.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(arrived);
  // An empty download folder must not turn into a file at the file system root.
  EXPECT_FALSE(std::filesystem::exists("/one.bin"));
  // The status bar and the log say where it went.
  const std::string said = "Downloaded one.bin to " + downloads + "/one.bin";
  EXPECT_TRUE(window.PumpUntil([&] { return StatusText() == said; })) << StatusText();
  std::vector<std::string> log;
  EXPECT_TRUE(window.PumpUntil([&] {
    for (std::string line; TheLogQueue().Take(line);) log.push_back(line);
    return std::find(log.begin(), log.end(), said + "\r\n") != log.end();
  }));
}

TEST_F(SessionTest, RequestsPostedWhileTheServerIsUnreachableAreDropped) {
  CProfile p = Profile();
  // Binding port 0 lets the system pick a free port; closing it leaves a port on which a
  // connection is refused.
  AsyncSocket probe;
  probe.Create(0, 0, "127.0.0.1");
  std::string address;
  uint16_t port;
  probe.GetSockName(address, port);
  probe.Close();
  p.port = port;
  ASSERT_EQ(window.doc.OpenSession(p), 1);
  CFTPDir* root = window.doc.CurrentFolder();
  // Posted while the connect is still failing; it must be dropped, not left waiting.
  window.doc.Quote("STAT");
  // The connect gives up and hands the root back: it can be refreshed again.
  // The status bar says why until the next command starts.
  const std::string why = "Unable to connect to: " + p.name + ": Connection refused";
  ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing && StatusText() == why; })) << StatusText();
  EXPECT_TRUE(root->entries.empty());
  // The document keeps the connect failure as its last failure, of kind NotConnected.
  EXPECT_EQ(window.doc.LastFailure().kind, Result::Kind::NotConnected);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST_F(SessionTest, GoToOffersEachFolderOnceInListOrder) {
  OpenRoot();
  // Added directly to the folder list, without any listing, to feed GoToChoices.
  for (const char* path : {"/pub/", "/PUB/", "/pub/old/", "/incoming/"})
    window.doc.Folders().Add(std::make_unique<CFTPDir>(nullptr, path));
  // "/PUB/" is left out: "/pub/" is offered and begins with it, letter case aside.
  EXPECT_EQ(window.doc.GoToChoices(), (std::vector<std::string>{"/", "/pub/", "/pub/old/", "/incoming/"}));
  window.doc.Disconnect();
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST_F(SessionTest, AFolderIndexFillsTheDescriptionsWithinItsLimit) {
  SetTheDescriptionFileNames({"00index"});
  // The limit is counted in kilobytes, so 1 means 1024 bytes.
  WriteProfileInt(kSettingsSection, "AutoLoadMax", 1);  // 1 KB
  const std::string index = "README  Read this first\r\nreadme  Not this one: the names match exactly\r\n";
  struct Case {
    const char* name;
    size_t listedSize;   // what the listing says
    std::string served;  // what RETR sends
    bool described;
    bool fetched;
  };
  // "listed above the limit" is never fetched; the next two are fetched but discarded, because
  // what RETR sent went past the size the listing gave.
  const Case cases[] = {
      {"as listed", index.size(), index, true, true},
      {"listed above the limit", 1024, index, false, false},
      {"more sent than listed", index.size(), index + std::string(4096, 'x'), false, true},
      // Within the limit, but more than the listing said: stopped at the
      // listed size, and nothing is used.
      {"a line more than listed", index.size(), index + "extra  More than was listed\r\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The listing names 00INDEX while the description name set is "00index", so the index file's
    // name is matched regardless of letter case. README's description, however, comes only from
    // the index line for "README".
    server.Set("LIST", Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 README\r\n"
                               "-rw-r--r-- 1 u g " + std::to_string(c.listedSize) + " Mar 05  2024 00INDEX\r\n"));
    server.Set("RETR /00INDEX", FtpScript{Reply("150 Opening\r\n"), DataSend(c.served), Reply("226 Done\r\n")});
    const size_t before = Count(server.Lines(), "RETR /00INDEX");
    ASSERT_EQ(window.doc.OpenSession(Profile()), 1);
    CFTPDir* root = window.doc.CurrentFolder();
    ASSERT_TRUE(window.PumpUntil([&] { return !root->refreshing && root->entries.size() == 2; }));
    CFTPItem* readme = EntryNamed(*root, "README");
    ASSERT_NE(readme, nullptr);
    // Waits long only where a description is expected; otherwise a short pump gives a wrongly
    // filled one time to appear.
    window.PumpUntil([&] { return !readme->Description().empty(); }, c.described ? 10000 : 700);
    EXPECT_EQ(readme->Description(), c.described ? "Read this first" : "");
    // Compares the number of RETRs sent during this case, since the server's line record keeps the
    // earlier cases.
    EXPECT_EQ(Count(server.Lines(), "RETR /00INDEX") - before, c.fetched ? 1u : 0u);
    window.doc.Disconnect();
  }
  SetTheDescriptionFileNames({});
}

// The index is fetched on the session's connection: Disconnect ends a
// fetch the server has stalled without waiting for the server (the hold
// outlasts the test's own time limit).
TEST_F(SessionTest, DisconnectEndsAStalledIndexFetchAtOnce) {
  SetTheDescriptionFileNames({"00index"});
  server.Set("LIST", Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 README\r\n"
                             "-rw-r--r-- 1 u g 40 Mar 05  2024 00index\r\n"));
  // The server sends part of the file and then holds the data connection for 900 s, longer than
  // the test's own time limit.
  server.Set("RETR /00index", FtpScript{Reply("150 Opening\r\n"), test::DataHold("README  Read", 900000)});
  ASSERT_EQ(window.doc.OpenSession(Profile()), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return Count(server.Lines(), "RETR /00index") == 1; }));
  EXPECT_TRUE(window.doc.Disconnect());
  // After Disconnect the document has no current folder, even though the fetch had not ended.
  EXPECT_EQ(window.doc.CurrentFolder(), nullptr);
  SetTheDescriptionFileNames({});
}

}  // namespace
}  // namespace tarn
