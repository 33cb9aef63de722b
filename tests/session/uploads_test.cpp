// Uploads: the remote name of a short name by "ConvertCase", and local
// folder trees through the document (fake server: the exact commands).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "session/UploadNames.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::DataReceive;
using test::FtpScript;
using test::Listing;
using test::Reply;

// Each case gives a local name and the remote name expected under ConvertCase 0 and 1; the
// long-name cases (a space, a four-letter extension, two dots, nine characters, a non-short-name
// character) keep their case in every mode.
TEST(UploadNamesTest, ShortNamesTakeTheCaseOfTheSettingAndLongNamesStayAsTheyAre) {
  test::TempRegistry registry;
  struct Case {
    const char* local;
    const char* lower;   // ConvertCase 0
    const char* proper;  // ConvertCase 1
  };
  const Case cases[] = {
      {"README.TXT", "readme.txt", "Readme.txt"},
      {"Annual Report.doc", "Annual Report.doc", "Annual Report.doc"},  // a space: a long name
      {"NOTES", "notes", "Notes"},
      {"index.html", "index.html", "index.html"},        // a four-letter extension
      {"a.b.c", "a.b.c", "a.b.c"},                       // two dots
      {"LONGNAME1.TXT", "LONGNAME1.TXT", "LONGNAME1.TXT"},  // nine characters
      {"GRÜN.TXT", "GRÜN.TXT", "GRÜN.TXT"},              // not a short-name character
  };
  for (const Case& c : cases) {
    for (int mode : {0, 1, 2, 7}) {
      WriteProfileInt(kSettingsSection, "ConvertCase", mode);
      // Mode 0 expects the lower form and mode 1 the proper form, and any other mode (2 and 7
      // here) expects the local name unchanged, e.g. "README.TXT" gives "readme.txt", "Readme.txt"
      // and "README.TXT".
      const std::string expected = mode == 0 ? c.lower : mode == 1 ? c.proper : c.local;
      EXPECT_EQ(UploadName(c.local), expected) << c.local << " mode " << mode;
    }
  }
}

class DocumentUploadsTest : public ::testing::Test {
 protected:
  // USER is answered with 230, so the log-on ends without PASS; PWD reports "/in", and STOR takes
  // the data connection and answers 226.
  DocumentUploadsTest() {
    SetTheTempFolder(scratch.Path() + "/");
    SetTheBackgroundTransfers(&background);
    server.On("USER", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", Reply("257 \"/in\" is current\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("MKD", Reply("257 Created\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"))
        .On("STOR", FtpScript{Reply("150 Ok to send\r\n"), DataReceive(), Reply("226 Stored\r\n")})
        .On("LIST", Listing(""));
  }
  // The destructor's body runs before the members are destroyed, so the session is closed and the
  // background list unregistered while that list still exists.
  ~DocumentUploadsTest() override {
    window.doc.Disconnect();
    SetTheBackgroundTransfers(nullptr);
  }
  // Opens the site at "/in" and waits until its folder exists and has finished refreshing.
  void Open() {
    CProfile p = test::FakeSiteProfile(server.Port());
    p.initialPath = "/in";
    ASSERT_EQ(window.doc.OpenSession(p), 1);
    CFTPDir* in = window.doc.CurrentFolder();
    ASSERT_TRUE(window.PumpUntil([&] { return in && !in->refreshing; }));
  }
  // Counts lines the server received that match exactly.
  size_t Count(const std::string& line) {
    const auto lines = server.Lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server;
  test::HeadlessWindow window;
  CTransferList background;
};

// ConvertCase 0 turns README.TXT into readme.txt, while the folder names Tree and sub keep their
// case in the MKD lines.
TEST_F(DocumentUploadsTest, AFolderTreeMakesItsFoldersAndSendsEveryFileByItsRoute) {
  WriteProfileInt(kSettingsSection, "ConvertCase", 0);
  const fs::path tree = fs::path(scratch.Path()) / "Tree";
  fs::create_directories(tree / "sub");
  test::WriteAll((tree / "README.TXT").string(), "read me");
  test::WriteAll((tree / "sub" / "small.txt").string(), "small");
  test::WriteAll((tree / "sub" / "big.bin").string(), std::string(60 * 1024, 'b'));
  // A link to the parent folder, which a walk that followed it would enter again and again.
  fs::create_directory_symlink("..", tree / "sub" / "back");  // a loop back to Tree
  Open();
  ASSERT_EQ(window.doc.UploadItem(tree.string()), 1);
  // Only the two small files are awaited: big.bin goes to the background list.
  ASSERT_TRUE(window.PumpUntil([&] { return Count("STOR small.txt") == 1 && Count("STOR readme.txt") == 1; }));
  EXPECT_EQ(Count("MKD /in/Tree"), 1u);
  EXPECT_EQ(Count("MKD /in/Tree/sub"), 1u);
  // The folder is made before anything is stored into it.
  const auto lines = server.Lines();
  // Each find gives the first matching line, so MKD must have arrived before the first STOR into
  // that folder.
  EXPECT_LT(std::find(lines.begin(), lines.end(), "MKD /in/Tree"), std::find(lines.begin(), lines.end(), "STOR readme.txt"));
  // The 60 KB file went to the background list, named for the new folder.
  ASSERT_EQ(background.Count(), 1);
  // The destination path is built from the folder just made, with big.bin's name unchanged.
  background.ForEach([&](CTransferItem& item) { EXPECT_EQ(item.destination, "/in/Tree/sub/big.bin"); });
  // The link back was left out: nothing under "back" was made or sent.
  for (const std::string& line : lines) EXPECT_EQ(line.find("back"), std::string::npos) << line;
}

TEST_F(DocumentUploadsTest, TheUploadCommandQueuesARefreshMarkerForTheFolder) {
  const fs::path file = fs::path(scratch.Path()) / "a.txt";
  test::WriteAll(file.string(), "a");
  Open();
  // Both paths count toward the returned 2, even though missing.txt does not exist.
  EXPECT_EQ(window.doc.UploadFiles({file.string(), (fs::path(scratch.Path()) / "missing.txt").string()}), 2);
  std::vector<std::string> markers;
  background.ForEach([&](CTransferItem& item) {
    if (item.IsMarker()) markers.push_back(item.name);
  });
  // Exactly one marker, named for the current folder with a trailing slash.
  EXPECT_EQ(markers, std::vector<std::string>{"/in/"});
  ASSERT_TRUE(window.PumpUntil([&] { return Count("STOR a.txt") == 1; }));
}

}  // namespace
}  // namespace tarn
