// Download and Download To: the questions before anything moves, the size
// routes, and folder downloads that keep the server's names inside the
// folder the user chose.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "model/FTPItem.h"
#include "session/DownloadPlan.h"
#include "transfer/TransferMode.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/session/ScriptedQuestions.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferProgress.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::DataSend;
using test::FtpScript;
using test::Listing;
using test::Reply;
using Resume = DownloadQuestions::Resume;
using Replace = DownloadQuestions::Replace;

using test::ScriptedQuestions;

class DownloadPlanTest : public ::testing::Test {
 protected:
  const CFTPItem& File(const std::string& name, uint64_t size) {
    items.push_back(std::make_unique<CFTPItem>(test::RemoteFile("/pub/" + name, size)));
    return *items.back();
  }
  std::string Local(const std::string& name) { return scratch / name; }
  void Existing(const std::string& name, size_t size) { test::WriteAll(Local(name), std::string(size, 'x')); }

  test::ScratchFolder scratch;
  std::vector<std::unique_ptr<CFTPItem>> items;
  ScriptedQuestions questions;
};

TEST_F(DownloadPlanTest, ResumeAndReplaceQuestionsWithYesToAllForTheRest) {
  Existing("small.bin", 10);  // smaller than the remote 100: resume?
  Existing("same.bin", 100);  // as large: replace?
  Existing("big.bin", 500);
  Existing("small2.bin", 10);
  const std::vector<RemoteEntry> entries = {File("new.bin", 100), File("small.bin", 100), File("same.bin", 100),
                                                File("big.bin", 100), File("small2.bin", 100)};
  questions.replace = Replace::YesToAll;
  std::string folder = scratch.Path() + "/";
  const auto plan = PlanDownloads(entries, false, folder, questions);
  ASSERT_TRUE(plan);
  // After Yes to All no replace is asked again; a smaller file still asks to resume.
  EXPECT_EQ(questions.asked, (std::vector<std::string>{"resume small.bin", "replace same.bin", "resume small2.bin"}));
  ASSERT_EQ(plan->size(), 5u);
  const bool replaced[] = {false, false, true, true, false};
  for (size_t i = 0; i < plan->size(); ++i) {
    EXPECT_EQ((*plan)[i].localPath, Local(entries[i].Name()));
    EXPECT_EQ((*plan)[i].replace, replaced[i]) << entries[i].Name();
  }
}

TEST_F(DownloadPlanTest, ASmallerFileOfATextTransferIsAskedAboutAsAReplace) {
  test::TempRegistry registry;
  Existing("notes.log", 10);
  SetTransferMode(kTransferAscii);
  const std::vector<RemoteEntry> entries = {File("notes.log", 100)};
  std::string folder = scratch.Path() + "/";
  const auto plan = PlanDownloads(entries, false, folder, questions);
  SetTransferMode(kTransferBinary);
  ASSERT_TRUE(plan);
  EXPECT_EQ(questions.asked, (std::vector<std::string>{"replace notes.log"}));
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_TRUE((*plan)[0].replace);
}

TEST_F(DownloadPlanTest, AnswersNoAndCancel) {
  Existing("small.bin", 10);
  Existing("same.bin", 100);
  const std::vector<RemoteEntry> entries = {File("small.bin", 100), File("same.bin", 100)};
  std::string folder = scratch.Path();
  questions.resume = Resume::No;  // overwrite instead of resuming
  questions.replace = Replace::No;  // leave this one alone
  auto plan = PlanDownloads(entries, false, folder, questions);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_TRUE((*plan)[0].replace);
  // Cancel on the second ends the command, and nothing was deleted meanwhile.
  questions.replace = Replace::Cancel;
  EXPECT_FALSE(PlanDownloads(entries, false, folder, questions));
  questions.replace = Replace::Yes;
  questions.resume = Resume::Cancel;
  EXPECT_FALSE(PlanDownloads(entries, false, folder, questions));
  EXPECT_EQ(fs::file_size(Local("small.bin")), 10u);
  EXPECT_EQ(fs::file_size(Local("same.bin")), 100u);
}

TEST_F(DownloadPlanTest, DownloadToAsksForEachPathAndKeepsTheLastFolder) {
  const std::vector<RemoteEntry> entries = {File("a.txt", 1), File("b.txt", 1)};
  std::string folder = "/start/";
  fs::create_directories(scratch / "x");
  questions.paths = {scratch / "x/first.txt", scratch / "second.txt"};
  auto plan = PlanDownloads(entries, true, folder, questions);
  ASSERT_TRUE(plan);
  EXPECT_EQ(questions.asked[0], "path a.txt in /start/");
  EXPECT_EQ(questions.asked[1], "path b.txt in " + scratch.Path() + "/x/");
  EXPECT_EQ((*plan)[0].localPath, scratch / "x/first.txt");
  EXPECT_EQ(folder, scratch.Path() + "/");
  // Cancelling the dialog ends the whole command.
  questions.paths = {scratch / "one.txt"};
  EXPECT_FALSE(PlanDownloads(entries, true, folder, questions));
}

TEST_F(DownloadPlanTest, NamesThatCannotBeALocalFileAreSkipped) {
  CFTPItem dots(test::RemoteFile("/pub/..", 1));
  fs::create_directories(scratch / "docs");
  std::string folder = scratch.Path();
  auto plan = PlanDownloads({dots, File("fine.txt", 1)}, false, folder, questions);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_EQ((*plan)[0].entry.Name(), "fine.txt");
  EXPECT_EQ(questions.skipped, std::vector<std::string>{".."});
}

// The document's downloads against the fake server.
class DocumentDownloadsTest : public ::testing::Test {
 protected:
  DocumentDownloadsTest() {
    SetTheTempFolder(scratch.Path() + "/");
    SetTheBackgroundTransfers(&background);
    server.On("USER", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("PWD", Reply("257 \"/pub\" is current\r\n"))
        .On("CWD", Reply("250 OK\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"));
    window.doc.SetProgressViewFactory([this](Event&) { return std::make_unique<TitleRecorder>(shownTitles); });
  }
  ~DocumentDownloadsTest() override {
    window.doc.Disconnect();
    SetTheBackgroundTransfers(nullptr);
  }
  CFTPDir* OpenPub(const std::string& listing) {
    server.Set("LIST", Listing(listing));
    CProfile p = test::FakeSiteProfile(server.Port());
    p.initialPath = "/pub";
    EXPECT_EQ(window.doc.OpenSession(p), 1);
    CFTPDir* pub = window.doc.CurrentFolder();
    EXPECT_TRUE(window.PumpUntil([&] { return pub && !pub->refreshing && !pub->stale; }));
    return pub;
  }
  const CFTPItem& Entry(CFTPDir* folder, const std::string& name) {
    for (const auto& e : folder->entries)
      if (e->Name() == name) return *e;
    throw std::runtime_error("no entry " + name);
  }
  void Serves(const std::string& path, const std::string& bytes) {
    server.Set("RETR " + path, FtpScript{Reply("150 Opening\r\n"), DataSend(bytes), Reply("226 Done\r\n")});
  }
  // Every file below `folder`, relative to it, sorted.
  static std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
  }
  // A file handed to the viewer keeps its name, in a folder of its own in
  // the temporary folder.
  bool InAViewFolder(const fs::path& path, const std::string& name) {
    return path.filename() == name && path.parent_path().parent_path() == fs::path(scratch.Path()) &&
           path.parent_path().filename().string().rfind("view-", 0) == 0;
  }
  size_t Retrieves() {
    const std::vector<std::string> lines = server.Lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("RETR ", 0) == 0; });
  }
  // Waits until the session has run everything it was given.
  void Settled() {
    window.PumpUntil([&] { return !window.doc.IsConnectionBusy(); });
    window.PumpUntil([] { return false; }, 200);
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server;
  test::HeadlessWindow window;
  CTransferList background;
  // The titles the progress windows showed, from the session thread.
  struct Titles {
    std::mutex mutex;
    std::vector<std::string> seen;
    bool Saw(const std::string& part) {
      std::lock_guard lock(mutex);
      return std::any_of(seen.begin(), seen.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
    }
  } shownTitles;
  class TitleRecorder : public ProgressView {
   public:
    explicit TitleRecorder(Titles& titles) : titles_(titles) {}
    void Show(const ProgressTexts& texts) override {
      std::lock_guard lock(titles_.mutex);
      titles_.seen.push_back(texts.title);
    }
    void Hide() override {}

   private:
    Titles& titles_;
  };
};

TEST_F(DocumentDownloadsTest, TheSizeDecidesTheRoute) {
  CFTPDir* pub = OpenPub(
      "-rw-r--r-- 1 u g 4096 Mar 05  2024 four.bin\r\n"
      "-rw-r--r-- 1 u g 40960 Mar 05  2024 forty.bin\r\n"
      "-rw-r--r-- 1 u g 51200 Mar 05  2024 fifty.bin\r\n"
      "-rw-r--r-- 1 u g 61440 Mar 05  2024 sixty.bin\r\n");
  Serves("/pub/four.bin", std::string(4096, 'a'));
  Serves("/pub/forty.bin", std::string(40960, 'b'));
  Serves("/pub/fifty.bin", std::string(51200, 'c'));
  // 4 KB: quiet, through the session.
  ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "four.bin"), scratch / "four.bin"), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return fs::exists(scratch / "four.bin") && fs::file_size(scratch / "four.bin") == 4096; }));
  EXPECT_FALSE(shownTitles.Saw("four.bin")) << "no window for a small file";
  // 40 KB, and exactly the background threshold: with the progress window.
  for (const char* name : {"forty.bin", "fifty.bin"})
    ASSERT_EQ(window.doc.DownloadItem(Entry(pub, name), scratch / name), 1);
  ASSERT_TRUE(window.PumpUntil([&] {
    return fs::exists(scratch / "fifty.bin") && fs::file_size(scratch / "fifty.bin") == 51200;
  }));
  EXPECT_TRUE(shownTitles.Saw("Receiving forty.bin"));
  EXPECT_TRUE(shownTitles.Saw("Receiving fifty.bin"));
  // 60 KB: to the background list, nothing through the session.
  ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "sixty.bin"), scratch / "sixty.bin"), 1);
  ASSERT_EQ(background.Count(), 1);
  background.ForEach([&](CTransferItem& item) { EXPECT_EQ(item.destination, scratch / "sixty.bin"); });
  for (const std::string& line : server.Lines()) EXPECT_NE(line, "RETR /pub/sixty.bin");
}

TEST_F(DocumentDownloadsTest, AFolderDownloadKeepsEveryServerNameInsideTheChosenFolder) {
  // The server's listing of /pub/tree/ names entries that would climb out
  // of the local folder, and a folder link back to where it came from.
  CFTPDir* pub = OpenPub("drwxr-xr-x 2 u g 4096 Mar 05  2024 tree\r\n");
  // Listed after a CWD into each folder: /pub/tree/, then /pub/tree/sub/.
  server.On("LIST", Listing("-rw-r--r-- 1 u g 2 Mar 05  2024 ..\r\n"
                                        "-rw-r--r-- 1 u g 2 Mar 05  2024 ../escaped.txt\r\n"
                                        "-rw-r--r-- 1 u g 2 Mar 05  2024 /tmp/absolute.txt\r\n"
                                        "-rw-r--r-- 1 u g 2 Mar 05  2024 ok.txt\r\n"
                                        "lrwxrwxrwx 1 u g 5 Mar 05  2024 loop -> /pub\r\n"
                                        "lrwxrwxrwx 1 u g 5 Mar 05  2024 here -> .\r\n"
                                        "drwxr-xr-x 2 u g 4096 Mar 05  2024 sub\r\n"));
  server.On("LIST", Listing("-rw-r--r-- 1 u g 2 Mar 05  2024 deep.txt\r\n"));
  Serves("/pub/tree/ok.txt", "ok");
  Serves("/pub/tree/sub/deep.txt", "dd");
  server.SetDefault(FtpScript{Reply("550 No such file\r\n")});
  const fs::path out = scratch / "out";  // apart from the listings' temporary files
  const fs::path chosen = out / "chosen";
  fs::create_directories(chosen);
  ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "tree"), (chosen / "tree").string()), 1);
  ASSERT_TRUE(window.PumpUntil([&] {
    return fs::exists(chosen / "tree/sub/deep.txt") && fs::file_size(chosen / "tree/sub/deep.txt") == 2;
  }));
  window.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(test::ReadAll((chosen / "tree/ok.txt").string()), "ok");
  // The hostile names did reach the entries: the download left them out.
  CFTPDir* tree = window.doc.FindFolder("/pub/tree/");
  ASSERT_NE(tree, nullptr);
  std::vector<std::string> names;
  for (const auto& e : tree->entries) names.push_back(e->Name());
  for (const char* hostile : {"../escaped.txt", "/tmp/absolute.txt", "loop"})
    EXPECT_NE(std::find(names.begin(), names.end(), hostile), names.end()) << hostile;
  // Nothing but the two files and the two folders, and nothing beside the chosen folder.
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(out))
    made.push_back(fs::relative(entry.path(), out).string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"chosen", "chosen/tree", "chosen/tree/ok.txt", "chosen/tree/sub",
                                            "chosen/tree/sub/deep.txt"}));
  EXPECT_FALSE(fs::exists("/tmp/absolute.txt"));
  for (const std::string& line : server.Lines()) {
    EXPECT_EQ(line.find("/pub/tree/loop"), std::string::npos) << "the loop was followed";
    EXPECT_EQ(line.find("/pub/tree/here"), std::string::npos) << "the loop was followed";
  }
}

// Folder links between siblings (a/x -> ../b, b/y -> ../a) would lead round
// and round: each remote folder is entered once, so each real file comes once.
TEST_F(DocumentDownloadsTest, SiblingFolderLinksAreFollowedOnceAndEachFileComesOnce) {
  CFTPDir* pub = OpenPub("drwxr-xr-x 2 u g 4096 Mar 05  2024 p\r\n");
  // Listed in the order they are asked for: /pub/p/, /pub/p/a/, /pub/p/b/.
  server.On("LIST", Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 a\r\n"
                            "drwxr-xr-x 2 u g 4096 Mar 05  2024 b\r\n"));
  server.On("LIST", Listing("-rw-r--r-- 1 u g 2 Mar 05  2024 a1.txt\r\n"
                            "lrwxrwxrwx 1 u g 4 Mar 05  2024 x -> ../b\r\n"));
  server.On("LIST", Listing("-rw-r--r-- 1 u g 2 Mar 05  2024 b1.txt\r\n"
                            "lrwxrwxrwx 1 u g 4 Mar 05  2024 y -> ../a\r\n"));
  Serves("/pub/p/a/a1.txt", "a1");
  Serves("/pub/p/b/b1.txt", "b1");
  server.SetDefault(FtpScript{Reply("550 No such file\r\n")});
  const fs::path chosen = scratch / "out";
  ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "p"), (chosen / "p").string()), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return fs::exists(chosen / "p/b/b1.txt") && fs::exists(chosen / "p/a/a1.txt"); }));
  window.PumpUntil([] { return false; }, 500);
  size_t retrieved = 0;
  for (const std::string& line : server.Lines()) {
    retrieved += line.rfind("RETR ", 0) == 0;
    EXPECT_EQ(line.find("/pub/p/a/x"), std::string::npos) << "a link to a folder taken already was followed";
    EXPECT_EQ(line.find("/pub/p/b/y"), std::string::npos) << "a link to a folder taken already was followed";
  }
  EXPECT_EQ(retrieved, 2u);
  EXPECT_EQ(test::ReadAll((chosen / "p/a/a1.txt").string()), "a1");
}

// A folder link never takes the place of the folder it leads to: a link
// listed before its sibling is left out for it, and a link that reaches a
// folder before the tree does gets a copy while the folder still comes
// under its own name.
TEST_F(DocumentDownloadsTest, AFolderKeepsItsOwnNameWhenALinkToItComesFirst) {
  const struct {
    const char* what;
    std::vector<std::string> listings;  // in the order they are asked for
    std::vector<std::string> files;     // served, and expected below "out"
  } cases[] = {
      {"a link listed before its sibling",
       {"lrwxrwxrwx 1 u g 1 Mar 05  2024 x -> b\r\ndrwxr-xr-x 2 u g 4096 Mar 05  2024 b\r\n",
        "-rw-r--r-- 1 u g 2 Mar 05  2024 f.txt\r\n"},
       {"p/b/f.txt"}},
      {"a link to a folder deeper down",
       {"drwxr-xr-x 2 u g 4096 Mar 05  2024 b\r\nlrwxrwxrwx 1 u g 3 Mar 05  2024 x -> b/c\r\n",
        "drwxr-xr-x 2 u g 4096 Mar 05  2024 c\r\n", "-rw-r--r-- 1 u g 2 Mar 05  2024 f.txt\r\n",
        "-rw-r--r-- 1 u g 2 Mar 05  2024 f.txt\r\n"},
       {"p/b/c/f.txt", "p/x/f.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFTPDir* pub = OpenPub("drwxr-xr-x 2 u g 4096 Mar 05  2024 p\r\n");
    for (const std::string& listing : c.listings) server.On("LIST", Listing(listing));
    for (const std::string& file : c.files) Serves("/pub/" + file, "ff");
    server.SetDefault(FtpScript{Reply("550 No such file\r\n")});
    const fs::path chosen = scratch / c.what;
    ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "p"), (chosen / "p").string()), 1);
    window.PumpUntil([&] { return FilesUnder(chosen).size() >= c.files.size(); });
    Settled();
    EXPECT_EQ(FilesUnder(chosen), c.files);
    window.doc.EndSession();
  }
}

// A hostile server whose every folder lists the same two links, one to a
// sibling by a relative path and one by an absolute path: each link is
// resolved against the folder that really holds it, so each real folder is
// entered once: tree, tree/sneaky (which is /pub/tree2/) and tree/other.
TEST_F(DocumentDownloadsTest, LinksInsideALinkedFolderResolveFromTheFolderItReallyIs) {
  CFTPDir* pub = OpenPub("drwxr-xr-x 2 u g 4096 Mar 05  2024 tree\r\n");
  server.Set("LIST", Listing("lrwxrwxrwx 1 u g 8 Mar 05  2024 sneaky -> ../tree2\r\n"
                             "lrwxrwxrwx 1 u g 10 Mar 05  2024 other -> /pub/tree3\r\n"));
  server.SetDefault(FtpScript{Reply("550 No such file\r\n")});
  const fs::path chosen = scratch / "out";
  ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "tree"), (chosen / "tree").string()), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return fs::exists(chosen / "tree/other") && fs::exists(chosen / "tree/sneaky"); }));
  Settled();
  window.PumpUntil([] { return false; }, 500);
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(chosen))
    made.push_back(fs::relative(entry.path(), chosen).string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"tree", "tree/other", "tree/sneaky"}));
}

// A local file in the way inside a folder download is asked about as
// Download asks (Yes to All holds for the rest), and a local folder that
// is a link out of the chosen folder is never written through.
TEST_F(DocumentDownloadsTest, AFolderDownloadAsksAboutLocalFilesAndWritesThroughNoLocalLink) {
  CFTPDir* pub = OpenPub("drwxr-xr-x 2 u g 4096 Mar 05  2024 tree\r\n");
  server.On("LIST", Listing("-rw-r--r-- 1 u g 2 Mar 05  2024 f1.txt\r\n"
                            "-rw-r--r-- 1 u g 2 Mar 05  2024 f2.txt\r\n"
                            "drwxr-xr-x 2 u g 4096 Mar 05  2024 sub\r\n"));
  server.On("LIST", Listing("-rw-r--r-- 1 u g 2 Mar 05  2024 deep.txt\r\n"));
  Serves("/pub/tree/f1.txt", "n1");
  Serves("/pub/tree/f2.txt", "n2");
  Serves("/pub/tree/sub/deep.txt", "dd");
  server.SetDefault(FtpScript{Reply("550 No such file\r\n")});
  const fs::path chosen = scratch / "out";
  const fs::path elsewhere = scratch / "elsewhere";
  fs::create_directories(chosen / "tree");
  fs::create_directories(elsewhere);
  test::WriteAll((chosen / "tree/f1.txt").string(), "o1");
  test::WriteAll((chosen / "tree/f2.txt").string(), "old2");
  fs::create_directory_symlink(elsewhere, chosen / "tree/sub");
  ScriptedQuestions questions;
  questions.replace = Replace::YesToAll;
  window.doc.SetDownloadQuestions(&questions);
  ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "tree"), (chosen / "tree").string()), 1);
  ASSERT_TRUE(window.PumpUntil([&] {
    return test::ReadAll((chosen / "tree/f1.txt").string()) == "n1" &&
           test::ReadAll((chosen / "tree/f2.txt").string()) == "n2";
  }));
  window.PumpUntil([] { return false; }, 500);
  window.doc.SetDownloadQuestions(nullptr);
  EXPECT_EQ(questions.asked, (std::vector<std::string>{"replace f1.txt"}));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  for (const std::string& line : server.Lines()) EXPECT_NE(line, "RETR /pub/tree/sub/deep.txt");
}

// A folder download has a budget: a tree past it stops with a message and
// takes nothing more.
TEST_F(DocumentDownloadsTest, AFolderDownloadStopsAtItsBudgetAndSaysSo) {
  CFTPDir* pub = OpenPub("drwxr-xr-x 2 u g 4096 Mar 05  2024 tree\r\n");
  server.On("LIST", Listing("-rw-r--r-- 1 u g 2199023255552 Mar 05  2024 huge.bin\r\n"
                            "-rw-r--r-- 1 u g 2 Mar 05  2024 after.txt\r\n"));
  Serves("/pub/tree/after.txt", "af");
  server.SetDefault(FtpScript{Reply("550 No such file\r\n")});
  const fs::path chosen = scratch / "out";
  window.answers = {IDOK};
  ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "tree"), (chosen / "tree").string()), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return !window.questions.empty(); }));
  EXPECT_EQ(window.questions.front().rfind("The folder download stopped at its limit", 0), 0u) << window.questions.front();
  window.PumpUntil([] { return false; }, 300);
  for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("RETR ", 0), 0u) << line;
  EXPECT_FALSE(fs::exists(chosen / "tree/after.txt"));
}

TEST_F(DocumentDownloadsTest, OpenHandsOverOnlyAWholeFileAndAsksFirstAboutALargeOne) {
  CFTPDir* pub = OpenPub(
      "-rw-r--r-- 1 u g 5 Mar 05  2024 good.txt\r\n"
      "-rw-r--r-- 1 u g 5 Mar 05  2024 bad.txt\r\n"
      "-rw-r--r-- 1 u g 90000 Mar 05  2024 large.bin\r\n");
  Serves("/pub/good.txt", "hello");
  server.Set("RETR /pub/bad.txt", FtpScript{Reply("150 Opening\r\n"), DataSend("he"), test::CloseControl()});
  std::vector<std::pair<CTarnwickDoc::ViewKind, std::string>> shown;
  window.doc.SetFileViewer([&](CTarnwickDoc::ViewKind kind, const std::string& path) {
    shown.emplace_back(kind, path);
    EXPECT_EQ(test::ReadAll(path), "hello") << "handed over whole";
  });
  ASSERT_EQ(window.doc.OpenItem(Entry(pub, "good.txt"), CTarnwickDoc::ViewKind::QuickView), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown[0].first, CTarnwickDoc::ViewKind::QuickView);
  EXPECT_TRUE(InAViewFolder(shown[0].second, "good.txt")) << shown[0].second;

  // Cut short: nothing is opened, the part is removed, the user is told.
  ASSERT_EQ(window.doc.OpenItem(Entry(pub, "bad.txt"), CTarnwickDoc::ViewKind::Open), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return !window.questions.empty(); }));
  EXPECT_EQ(window.questions.back(), "Unable to download bad.txt, so it cannot be opened.");
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(FilesUnder(scratch.Path()), (std::vector<std::string>{fs::relative(shown[0].second, scratch.Path())}))
      << "the part is removed";

  // Above "OpenWarnThreshold" it asks; No fetches nothing.
  window.answers = {IDNO};
  const size_t asked = window.questions.size();
  EXPECT_EQ(window.doc.OpenItem(Entry(pub, "large.bin"), CTarnwickDoc::ViewKind::Open), 0);
  ASSERT_EQ(window.questions.size(), asked + 1);
  EXPECT_EQ(window.questions.back(), "This item's size is 90000 bytes.  Are you sure you want to open this item?");
  for (const std::string& line : server.Lines()) EXPECT_NE(line, "RETR /pub/large.bin");
}

// Open and Quick View show the progress window whatever the size,
// and stop at the listed size.
TEST_F(DocumentDownloadsTest, OpenOfAnEndlessFileStopsAtItsSizeWithTheProgressWindow) {
  CFTPDir* pub = OpenPub(
      "-rw-r--r-- 1 u g 1000 Mar 05  2024 endless.txt\r\n"
      "-rw-r--r-- 1 u g 5 Mar 05  2024 small.txt\r\n");
  server.On("ABOR", Reply("226 Aborted\r\n")).On("NOOP", Reply("200 OK\r\n"));
  server.Set("RETR /pub/endless.txt", FtpScript{Reply("150 Opening\r\n"),
                                                test::DataFlood(std::string(4096, 'x'), size_t{64} << 20),
                                                Reply("226 Done\r\n")});
  Serves("/pub/small.txt", "hello");
  std::vector<std::string> shown;
  window.doc.SetFileViewer([&](CTarnwickDoc::ViewKind, const std::string& path) { shown.push_back(path); });
  test::DrainLog();
  ASSERT_EQ(window.doc.OpenItem(Entry(pub, "endless.txt"), CTarnwickDoc::ViewKind::Open), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return !window.questions.empty(); }));
  EXPECT_EQ(window.questions.back(), "Unable to download endless.txt, so it cannot be opened.");
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(shownTitles.Saw("Receiving endless.txt"));
  EXPECT_TRUE(FilesUnder(scratch.Path()).empty());
  const std::vector<std::string> log = test::DrainLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "endless.txt: the server sent more than the 1000 bytes listed: stopped at 1000 bytes\r\n"),
            log.end());

  // A file of a few bytes goes through the progress window too.
  ASSERT_EQ(window.doc.OpenItem(Entry(pub, "small.txt"), CTarnwickDoc::ViewKind::QuickView), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return !shown.empty(); }));
  EXPECT_TRUE(InAViewFolder(shown[0], "small.txt")) << shown[0];
  EXPECT_TRUE(shownTitles.Saw("Receiving small.txt"));
}

// Replace keeps the local file until its replacement is whole: a refused, a
// cancelled and a dropped download leave it byte for byte with nothing
// beside it, whether Download planned it or a folder download asked.
TEST_F(DocumentDownloadsTest, AReplacedFileStaysUntilItsReplacementIsWhole) {
  CFTPDir* pub = OpenPub("-rw-r--r-- 1 u g 3 Mar 05  2024 x.txt\r\n"
                         "drwxr-xr-x 2 u g 4096 Mar 05  2024 tree\r\n");
  server.Set("LIST", Listing("-rw-r--r-- 1 u g 3 Mar 05  2024 x.txt\r\n"));  // /pub/tree/
  server.On("ABOR", Reply("226 Aborted\r\n")).On("NOOP", Reply("200 OK\r\n"));
  struct Case {
    const char* name;
    FtpScript retrieve;
    bool cancel;
  };
  const Case cases[] = {
      {"refused", FtpScript{Reply("550 Permission denied\r\n")}, false},
      {"cancelled", FtpScript{test::Pause(4000), Reply("550 Too late\r\n")}, true},
      {"dropped", FtpScript{Reply("150 Opening\r\n"), DataSend("ne"), test::CloseControl()}, false},
  };
  const std::string old = "the user's own x, longer than the remote one";
  ScriptedQuestions questions;
  questions.replace = Replace::Yes;
  window.doc.SetDownloadQuestions(&questions);
  for (const Case& c : cases) {
    for (const bool inFolder : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inFolder ? " in a folder download" : " from Download"));
      const fs::path folder = fs::path(scratch.Path()) / "out" / c.name / (inFolder ? "tree" : "single");
      fs::create_directories(folder);
      test::WriteAll((folder / "x.txt").string(), old);
      server.Set(inFolder ? "RETR /pub/tree/x.txt" : "RETR /pub/x.txt", c.retrieve);
      const size_t before = Retrieves();
      if (inFolder)
        ASSERT_EQ(window.doc.DownloadItem(Entry(pub, "tree"), folder.string()), 1);
      else
        ASSERT_EQ(window.doc.DownloadPlanned({PlannedDownload{Entry(pub, "x.txt"), (folder / "x.txt").string(), true}}), 1);
      ASSERT_TRUE(window.PumpUntil([&] { return Retrieves() > before; }));
      if (c.cancel) window.doc.Cancel();
      Settled();
      EXPECT_EQ(test::ReadAll((folder / "x.txt").string()), old);
      EXPECT_EQ(FilesUnder(folder), std::vector<std::string>{"x.txt"});
    }
  }
  // A whole download replaces it, and nothing is left beside it.
  const fs::path folder = fs::path(scratch.Path()) / "out" / "complete";
  fs::create_directories(folder);
  test::WriteAll((folder / "x.txt").string(), old);
  fs::permissions(folder / "x.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Serves("/pub/x.txt", "new");
  ASSERT_EQ(window.doc.DownloadPlanned({PlannedDownload{Entry(pub, "x.txt"), (folder / "x.txt").string(), true}}), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return test::ReadAll((folder / "x.txt").string()) == "new"; }));
  Settled();
  EXPECT_EQ(FilesUnder(folder), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(fs::status(folder / "x.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the replacement keeps the replaced file's permissions";
  window.doc.SetDownloadQuestions(nullptr);
}

// Two Quick Views of files of one name in different folders, the second
// asked for while the first is still arriving: each viewer gets its own
// file with its own bytes.
TEST_F(DocumentDownloadsTest, LooksAtSameNamedFilesEachGetTheirOwnFile) {
  OpenPub("");
  const std::string first = "the first notes.md: 33 bytes long";
  const std::string second(83, 's');
  server.Set("RETR /same1/notes.md",
             FtpScript{Reply("150 Opening\r\n"), test::DataSend(first, 8, 200), Reply("226 Done\r\n")});
  Serves("/same2/notes.md", second);
  std::map<std::string, std::string> shown;  // path -> what it held when shown
  window.doc.SetFileViewer(
      [&](CTarnwickDoc::ViewKind, const std::string& path) { shown[path] = test::ReadAll(path); });
  const CFTPItem one = test::RemoteFile("/same1/notes.md", first.size());
  const CFTPItem two = test::RemoteFile("/same2/notes.md", second.size());
  ASSERT_EQ(window.doc.OpenItem(one, CTarnwickDoc::ViewKind::QuickView), 1);
  ASSERT_EQ(window.doc.OpenItem(two, CTarnwickDoc::ViewKind::QuickView), 1);
  ASSERT_TRUE(window.PumpUntil([&] { return shown.size() == 2; }));
  std::vector<std::string> contents;
  for (const auto& [path, bytes] : shown) {
    EXPECT_TRUE(InAViewFolder(path, "notes.md")) << path;
    contents.push_back(bytes);
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{second, first}));
  for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("REST", 0), 0u) << "nothing is resumed";
}

}  // namespace
}  // namespace tarn
