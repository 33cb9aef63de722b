// Listing a folder against the fake server: entries, a folder that cannot
// be entered, a 421 during CWD, an empty listing, failures, the listing
// file's lock and the WM_DIRLISTED message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "engine/FTPSocket.h"
#include "folders/FTPDir.h"
#include "folders/FolderListing.h"
#include "folders/FolderMessages.h"
#include "model/FTPItem.h"
#include "platform/FrameBus.h"
#include "platform/HeadlessFrameBus.h"
#include "platform/LocalFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/folders/FolderTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using namespace tarn::test;
using tarn::test::Reply;

// A Unix-style LIST reply: a total line, the . and .. entries, one five-byte file and one folder.
// The tests expect only a.txt and sub to become entries, so the other three lines must be dropped
// while filling.
constexpr const char* kListing =
    "total 3\r\n"
    "drwxr-xr-x   2 bob  users   4096 Jan  1  2020 .\r\n"
    "drwxr-xr-x   2 bob  users   4096 Jan  1  2020 ..\r\n"
    "-rw-r--r--   1 bob  users      5 Jan  1  2020 a.txt\r\n"
    "drwxr-xr-x   2 bob  users   4096 Jan  1  2020 sub\r\n";

// Each test gets its own settings store, a temporary folder made the program's temporary folder, a
// fake server that already answers SYST, CWD and TYPE, and a RecordingSession that every folder is
// built with; LIST and other commands are added per test.
class FolderFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any listing runs, since the listing is written to a file in this folder;
    // TempFiles later checks that nothing is left behind there.
    SetTheTempFolder(temp.path().string());
    server.On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"));
  }
  void TearDown() override {
    // Cleared again so nothing later writes into the folder TempDir removes, and the log is
    // drained so one test's lines never reach another test's checks.
    SetTheTempFolder("");
    DrainLog();
  }
  void ListingSends(const std::string& text) {
    // A LIST answer in three steps: the 150 preliminary reply, the text on the data connection,
    // then 226; an empty text gives an empty listing that still succeeds.
    server.On("LIST", FtpScript{Reply("150 Here it comes\r\n"), DataSend(text), Reply("226 Done\r\n")});
  }
  // What the session does with a folder: list it and hand the listing over.
  static void Fill(const std::shared_ptr<CFTPDir>& folder, CFTPSocket& socket) {
    // A folder without a session passes no quit event; with one, its QuitEvent is the stop event
    // that reaches the frame bus's Send, as TheSendGivesUpWhenTheSessionQuits checks.
    ListAndHandOver(socket, folder, folder->session ? folder->session->QuitEvent() : nullptr);
  }
  // The files in the temporary folder, sorted.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Names(const CFTPDir& folder) const {
    std::vector<std::string> names;
    for (const auto& e : folder.entries) names.push_back(e->Name());
    return names;
  }

  TempRegistry settings;
  TempDir temp;
  FakeFtpServer server;
  RecordingSession session;
};

TEST_F(FolderFillTest, AListingBecomesTheEntries) {
  ListingSends(kListing);
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  Fill(shared, *socket);

  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(folder.entries[0]->FullPath(), "/pub/a.txt");
  EXPECT_EQ(folder.entries[0]->Size(), 5u);
  EXPECT_TRUE(folder.entries[1]->IsFolder());
  EXPECT_EQ(folder.entries[0]->Parent(), &folder);
  EXPECT_FALSE(folder.refreshing);
  EXPECT_EQ(folder.stale, 0);
  // The given /pub gained a trailing slash, and CWD is sent with that normalised path; LIST is the
  // last command, sent once the folder was entered.
  EXPECT_EQ(folder.GetPath(), "/pub/");
  const std::vector<std::string> lines = server.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CWD /pub/"), lines.end());
  EXPECT_EQ(lines.back(), "LIST");
  // The listing's own file went with it.
  EXPECT_TRUE(TempFiles().empty());
}

// The setting is written before the folder is made, and afterwards the folder reports hideDots;
// the added .profile line is dropped along with . and ..
TEST_F(FolderFillTest, HideDotsDropsHiddenNames) {
  ASSERT_TRUE(WriteProfileInt(kSettingsSection, "HideDots", 1));
  ListingSends(std::string(kListing) + "-rw-r--r--   1 bob  users      5 Jan  1  2020 .profile\r\n");
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  Fill(shared, *socket);
  EXPECT_TRUE(folder.hideDots);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt", "sub"}));
}

TEST_F(FolderFillTest, AFolderThatCannotBeEnteredLosesItsPath) {
  // A 550 on CWD: the path is emptied and refreshing cleared, but stale stays 1, so the folder is
  // done yet not fresh.
  server.Set("CWD", Reply("550 No such folder\r\n"));
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/gone");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  Fill(shared, *socket);
  EXPECT_EQ(folder.GetPath(), "");
  EXPECT_FALSE(folder.refreshing);
  EXPECT_EQ(folder.stale, 1);
  EXPECT_TRUE(folder.entries.empty());

  // Listed again, it is never listed in whatever folder the server is in.
  const size_t before = server.Lines().size();
  Fill(shared, *socket);
  const std::vector<std::string> lines = server.Lines();
  // Every command after the first fill must be SYST; none at all also passes, so the check is that
  // CWD and LIST never come.
  for (size_t i = before; i < lines.size(); ++i) EXPECT_EQ(lines[i], "SYST");  // no CWD, no LIST
  EXPECT_EQ(folder.GetPath(), "");
}

TEST_F(FolderFillTest, A421DuringCwdLeavesTheFolderRefreshing) {
  // Unlike the 550 case, a 421 leaves the folder with its path and still refreshing, and the
  // socket records a rerun flag instead.
  server.Set("CWD", Reply("421 Service closing\r\n"));
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  Fill(shared, *socket);
  EXPECT_TRUE(folder.refreshing);
  EXPECT_EQ(folder.GetPath(), "/pub/");
  EXPECT_EQ(folder.stale, 1);
  EXPECT_EQ(socket->TakeRerunFlag(), 1);  // left for the session to take
}

TEST_F(FolderFillTest, AnEmptyListingLeavesTheFolderFreshAndEmpty) {
  ListingSends("");
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/empty");
  CFTPDir& folder = *shared;
  ServerKind kind = ServerKind::Unix;
  // An old entry is added first, so the empty listing must replace it rather than leave it; an
  // empty listing counts as a success, so stale becomes 0.
  folder.AddListingLine("-rw-r--r--   1 bob  users      5 Jan  1  2020 old.txt", kind);
  folder.refreshing = true;
  Fill(shared, *socket);
  EXPECT_TRUE(folder.entries.empty());
  EXPECT_EQ(folder.stale, 0);
  EXPECT_FALSE(folder.refreshing);
  EXPECT_EQ(folder.GetPath(), "/empty/");
}

TEST_F(FolderFillTest, AFailedListingLeavesTheFolderStaleAndRemovesTheFile) {
  // LIST itself is refused with 550; unlike the 421 case refreshing is cleared, and the listing
  // file made for it must still be deleted.
  server.On("LIST", Reply("550 Permission denied\r\n"));
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/secret");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  Fill(shared, *socket);
  EXPECT_FALSE(folder.refreshing);
  EXPECT_EQ(folder.stale, 1);
  EXPECT_TRUE(folder.entries.empty());
  EXPECT_TRUE(TempFiles().empty());
}

// Another running copy's listing file (or an older copy's fixed one) is
// neither used nor touched: this listing has a file of its own.
TEST_F(FolderFillTest, AnotherWritersListingFileIsNeitherUsedNorTouched) {
  ListingSends(kListing);
  // A file named dirlist.txt is created and kept open in the temporary folder before the fill;
  // afterwards it must still hold its 4 bytes and be the only file there.
  const std::string theirs = (temp.path() / "dirlist.txt").string();
  LocalFile other;
  ASSERT_TRUE(other.Open(theirs, LocalFile::Mode::CreateOrTruncate));
  ASSERT_TRUE(other.Write("mine", 4));
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  Fill(shared, *socket);
  EXPECT_FALSE(folder.refreshing);
  EXPECT_EQ(folder.stale, 0);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(LocalFileSize(theirs), 4);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"dirlist.txt"});
}

TEST_F(FolderFillTest, WithoutATemporaryFolderNothingIsWritten) {
  // With no temporary folder the listing has nowhere to go, so the fill gives up before LIST:
  // refreshing is cleared and stale stays 1.
  SetTheTempFolder("");
  ListingSends(kListing);
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  Fill(shared, *socket);
  EXPECT_FALSE(folder.refreshing);
  EXPECT_EQ(folder.stale, 1);
  const std::vector<std::string> lines = server.Lines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "LIST"), lines.end());
}

// The session thread's Fill with a bus: the folder arrives as WM_DIRLISTED
// after refreshing was cleared.
TEST_F(FolderFillTest, FillSendsDirListedWithTheFolder) {
  ListingSends(kListing);
  std::vector<FrameMessage> handled;
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  // Each WM_DIRLISTED is recorded and must find refreshing already false; every other message id
  // is answered with 0 and not recorded.
  HeadlessFrameBus bus([&](const FrameMessage& m) {
    if (m.id != WM_DIRLISTED) return intptr_t{0};  // data status texts
    // The main window takes the listing the message carries.
    if (auto listing = m.payload.As<FolderListing>()) folder.AdoptListing(std::move(*listing));
    EXPECT_FALSE(folder.refreshing);
    handled.push_back(m);
    return intptr_t{0};
  });
  SetTheFrameBus(&bus);
  folder.refreshing = true;
  // Set by the fill thread once Fill has returned; until then this thread keeps pumping the bus
  // with DispatchFor(100), so a message sent from the fill thread can be handled.
  std::atomic<bool> done{false};
  auto fill = [&] {
    auto socket = ConnectTo(server.Port(), &session.quit, 1);
    if (socket) Fill(shared, *socket);
    done = true;
  };
  std::thread thread(fill);
  while (!done) bus.DispatchFor(100);
  thread.join();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].id, static_cast<unsigned>(WM_DIRLISTED));
  EXPECT_EQ(handled[0].lParam, reinterpret_cast<intptr_t>(&folder));

  SetTheFrameBus(nullptr);
}

// A main window that never handles a send: only the sender's stop event ends it.
class StuckBus : public FrameBus {
 public:
  void Post(FrameMessage) override {}
  // Records the stop event and lParam, signals entered, then blocks until the stop event is set;
  // with no stop event it returns at once. It returns false either way, so the listing is never
  // reported as handled.
  bool Send(FrameMessage message, Event* stopEvent, intptr_t*) override {
    stopSeen = stopEvent;
    lParam = message.lParam;
    entered.Set();
    if (stopEvent) stopEvent->Wait(kInfinite);
    return false;
  }
  Event entered{Event::Mode::ManualReset};
  Event* stopSeen = nullptr;
  intptr_t lParam = 0;
};

TEST_F(FolderFillTest, TheSendGivesUpWhenTheSessionQuits) {
  ListingSends(kListing);
  StuckBus bus;
  SetTheFrameBus(&bus);
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  std::thread thread([&] {
    auto socket = ConnectTo(server.Port(), nullptr, 1);
    if (socket) Fill(shared, *socket);
  });
  // Waits for Send to be entered, up to 20000, before setting quit; the ASSERT on entered comes
  // only after the join and the bus reset, so a failure cannot leave the thread running or the bus
  // installed.
  const bool entered = bus.entered.Wait(20000);
  session.quit.Set();  // what deleting the session does
  thread.join();
  SetTheFrameBus(nullptr);
  ASSERT_TRUE(entered);
  EXPECT_EQ(bus.stopSeen, &session.quit);
  EXPECT_EQ(bus.lParam, reinterpret_cast<intptr_t>(&folder));
  // The listing was never handed over: the folder goes with its session.
  EXPECT_TRUE(folder.refreshing);
}

// A listing is capped in entries as well as in bytes. The server
// makes three million short MLSD lines on the way (some 75 MB).
TEST_F(FolderFillTest, MillionsOfShortMlsdLinesStopAtTheEntryCap) {
  // Three million lines of the form type=file;size=1; fN, each a one-byte file; the entries must
  // stop at kMaxListingEntries, keeping f0 up to one below the cap.
  constexpr size_t kLines = 3'000'000;
  server.On("FEAT", Reply("211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n"));
  server.On("MLSD", FtpScript{Reply("150 Here\r\n"),
                              DataLines([](size_t i) { return "type=file;size=1; f" + std::to_string(i) + "\r\n"; },
                                        kLines),
                              Reply("226 Done\r\n")});
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  (void)socket->QuerySystem();
  socket->NegotiateFeatures();
  DrainLog();
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  CFTPDir& folder = *shared;
  folder.refreshing = true;
  Fill(shared, *socket);

  ASSERT_EQ(folder.entries.size(), CFTPDir::kMaxListingEntries);
  EXPECT_EQ(folder.entries.front()->Name(), "f0");
  EXPECT_EQ(folder.entries.back()->Name(), "f" + std::to_string(CFTPDir::kMaxListingEntries - 1));
  // A listing cut at the cap still counts as fresh, and the log must hold one exact line naming
  // the folder and the cap.
  EXPECT_EQ(folder.stale, 0);
  const std::vector<std::string> log = DrainLog();
  const std::string cap = std::to_string(CFTPDir::kMaxListingEntries);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "The listing of /pub/ was cut: it holds more than " + cap + " entries, and the first " + cap +
                          " were kept\r\n"),
            log.end());
}

TEST_F(FolderFillTest, ALastLineWithoutItsLineEndIsAnEntryToo) {
  // Read piece by piece: a line cut by a piece's end, and a last line
  // without CR LF, are whole entries.
  std::string text;
  // 5000 lines naming file0 to file4999 with size 1, then a final line for last with size 7 and no
  // CR LF, giving 5001 entries in all.
  for (int i = 0; i < 5000; ++i) text += "-rw-r--r-- 1 u g 1 Mar 05  2024 file" + std::to_string(i) + "\r\n";
  text += "-rw-r--r-- 1 u g 7 Mar 05  2024 last";
  ListingSends(text);
  auto socket = ConnectTo(server.Port(), nullptr, 1);
  ASSERT_TRUE(socket);
  auto shared = std::make_shared<CFTPDir>(&session, "/pub");
  shared->refreshing = true;
  Fill(shared, *socket);
  ASSERT_EQ(shared->entries.size(), 5001u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(shared->entries[i]->Name(), "file" + std::to_string(i));
  EXPECT_EQ(shared->entries.back()->Name(), "last");
  EXPECT_EQ(shared->entries.back()->Size(), 7u);
}

}  // namespace
}  // namespace tarn
