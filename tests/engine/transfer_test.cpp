/*
 * Runs whole transfers through RunTransfer and CFTPSocket against a FakeFtpServer, once in active
 * and once in passive mode, since TransferTest is parameterized on the passive flag. The fixture
 * gives the fake default TYPE, CWD, ABOR and NOOP answers and a scratch folder for local files.
 * Tests check the local file's bytes, the item's final TransferState, the lines the server
 * received and the closing log line. Many failure cases end by sending NOOP and expecting 200,
 * showing the control connection's replies still match their commands. A second suite checks PASV
 * parsing and the PORT line on their own.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/DataSockets.h"
#include "engine/FTPSocket.h"
#include "engine/StatusTexts.h"
#include "platform/HeadlessFrameBus.h"
#include "platform/MessageBox.h"
#include "transfer/RunTransfer.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "engine/Progress.h"

namespace tarn {
namespace {

using test::DataReceive;
using test::DataSend;
using test::DrainLog;
using test::FakeFtpServer;
using test::FtpScript;
using test::Reply;
using Lines = std::vector<std::string>;

// Counts progress reports and can ask for a cancel after some bytes.
class RecordingProgress : public IProgress {
 public:
  // Keeps the latest count. Once a nonzero cancelAfter is reached it sets the cancel event, which
  // tests also hand to RunTransfer as its cancel event, so the cancel lands partway through a
  // transfer.
  void Update(uint64_t count) override {
    last = count;
    ++updates;
    if (cancelAfter && count >= cancelAfter) cancel.Set();
  }
  Event& CancelEvent() override { return cancel; }
  int PollTimer() override { return kInfinite; }
  Event cancel;
  uint64_t last = 0;
  int updates = 0;
  uint64_t cancelAfter = 0;
};

// Fills n bytes with a lowercase pattern that is neither constant nor zero, so short, shifted or
// mixed-up data fails the comparison.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The parameter goes to ConnectTo as the passive flag. The suite is instantiated with 0 and 1 at
// the end of the file.
class TransferTest : public ::testing::TestWithParam<int> {  // the passive flag
 protected:
  void SetUp() override {
    DrainLog();
    server.On("TYPE", Reply("200 Type set\r\n"));
    server.On("CWD", Reply("250 OK\r\n"));
    server.On("ABOR", Reply("226 Abort successful\r\n"));
    server.On("NOOP", Reply("200 NOOP ok\r\n"));
  }
  void Open() {
    socket = test::ConnectTo(server.Port(), nullptr, GetParam());
    ASSERT_TRUE(socket);
    DrainLog();
  }
  bool Passive() const { return GetParam() == 1; }

  test::TempRegistry registry;
  test::ScratchFolder folder;
  FakeFtpServer server;
  std::unique_ptr<CFTPSocket> socket;
  // stop is handed to every RunTransfer call and is never set here.
  Event stop;
};

TEST_P(TransferTest, ListingFileStartsWithTheSystLine) {
  const std::string listing = "drwxr-xr-x 2 u g 4096 Mar 05  2024 sub\r\n-rw-r--r-- 1 u g 5 Mar 05  2024 a\r\n";
  // The listing arrives in 7-byte pieces. ListToFile writes SystLine first and then the listing
  // bytes as received.
  server.On("LIST", FtpScript{Reply("150 Here it comes\r\n"), DataSend(listing, 7, 1), Reply("226 Done\r\n")});
  server.On("SYST", Reply("215 UNIX Type: L8\r\n"));
  Open();
  (void)socket->QuerySystem();  // the listing file's first line comes from here
  ASSERT_EQ(socket->SystLine(), "SYST=215 UNIX Type: L8\r\n\r\n");
  const size_t before = server.Lines().size();
  LocalFile file;
  ASSERT_TRUE(file.Open(folder / "dirlist.txt", LocalFile::Mode::CreateOrTruncate));
  EXPECT_TRUE(socket->ListToFile(file));
  file.Close();
  EXPECT_EQ(test::ReadAll(folder / "dirlist.txt"), "SYST=215 UNIX Type: L8\r\n\r\n" + listing);
  // The data status text is empty again once the listing is done.
  EXPECT_EQ(DataStatusText(), "");
  EXPECT_EQ(socket->IsBusy(), 0);
  Lines sent = server.Lines();
  ASSERT_GT(sent.size(), before);
  // TYPE A is the first command after the SYST query, and LIST is the last.
  EXPECT_EQ(sent[before], "TYPE A");
  EXPECT_EQ(sent.back(), "LIST");
}

TEST_P(TransferTest, DownloadsAndStampsTheRemoteDate) {
  // 300000 bytes in 65536-byte pieces means four full pieces (262144 bytes) and a last one of
  // 37856.
  const std::string data = Bytes(300000);
  server.On("RETR /pub/big.bin", FtpScript{Reply("150 Opening\r\n"), DataSend(data, 65536), Reply("226 Done\r\n")});
  Open();
  auto item = test::DownloadItem("/pub/big.bin", data.size(), folder / "big.bin");
  RecordingProgress progress;
  // Progress must end at the full size, and the item's state must be Complete.
  EXPECT_TRUE(RunTransfer(*socket, *item, &stop, &progress.cancel, &progress).Ok());
  EXPECT_EQ(item->State(), TransferState::Complete);
  EXPECT_EQ(test::ReadAll(folder / "big.bin"), data);
  EXPECT_EQ(progress.last, data.size());
  struct stat st;
  ASSERT_EQ(stat((folder / "big.bin").c_str(), &st), 0);
  timespec expected;
  ASSERT_TRUE(item->GetFileTime(expected));
  // The local modification time is set to the item's remote date, compared to the second.
  EXPECT_EQ(st.st_mtim.tv_sec, expected.tv_sec);
  Lines log = DrainLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("big.bin transfer complete.  Received 300000 bytes in ", 0), 0u) << log.back();
  EXPECT_EQ(server.Lines().back(), "RETR /pub/big.bin");
}

TEST_P(TransferTest, ResumesAPartialFileOrStartsOverWhenRestIsRefused) {
  const std::string data = Bytes(5000);
  // With 1000 bytes on disk out of 5000 listed, REST 1000 is sent. If accepted, only the last 4000
  // bytes come, are appended, and StartOffset is 1000. If refused with 502, the whole file
  // replaces the 1000 Xs and StartOffset is 0. Both cases log 5000 bytes.
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    FakeFtpServer fake;
    fake.On("TYPE", Reply("200 Type set\r\n"));
    fake.On("REST 1000", Reply(accepted ? "350 Restarting at 1000\r\n" : "502 Command not implemented\r\n"));
    fake.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(accepted ? data.substr(1000) : data),
                              Reply("226 Done\r\n")});
    auto s = test::ConnectTo(fake.Port(), nullptr, GetParam());
    ASSERT_TRUE(s);
    std::string local = folder / (accepted ? "resumed" : "restarted");
    test::WriteAll(local, accepted ? data.substr(0, 1000) : std::string(1000, 'X'));
    auto item = test::DownloadItem("/x", data.size(), local);
    DrainLog();
    EXPECT_TRUE(RunTransfer(*s, *item, &stop, nullptr, nullptr).Ok());
    EXPECT_EQ(test::ReadAll(local), data);
    EXPECT_EQ(item->StartOffset(), accepted ? 1000u : 0u);
    Lines log = DrainLog();
    EXPECT_EQ(log.back().rfind("x transfer complete.  Received 5000 bytes in ", 0), 0u) << log.back();
  }
}

TEST_P(TransferTest, FailedDownloadsEndInErrorAndKeepTheConnectionInStep) {
  struct Case {
    const char* name;
    FtpScript retr;
    uint64_t size;
    const char* local;  // what the local file holds afterwards
    bool incompleteLine;
  };
  // A refused RETR reads back empty. Three of ten bytes keep what came and log the incomplete
  // line. All ten bytes with a 451 at the end still count as an error.
  const std::vector<Case> cases = {
      {"refused", {Reply("550 No such file\r\n")}, 10, "", false},
      {"short data", {Reply("150 Opening\r\n"), DataSend("abc"), Reply("226 Done\r\n")}, 10, "abc", true},
      {"bad final reply", {Reply("150 Opening\r\n"), DataSend("abcdefghij"), Reply("451 Local error\r\n")}, 10,
       "abcdefghij", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer fake;
    fake.On("TYPE", Reply("200 Type set\r\n")).On("ABOR", Reply("226 Aborted\r\n")).On("NOOP", Reply("200 OK\r\n"));
    fake.On("RETR", c.retr);
    auto s = test::ConnectTo(fake.Port(), nullptr, GetParam());
    ASSERT_TRUE(s);
    std::string local = folder / c.name;
    auto item = test::DownloadItem("/f", c.size, local);
    DrainLog();
    EXPECT_FALSE(RunTransfer(*s, *item, &stop, nullptr, nullptr).Ok());
    EXPECT_EQ(item->State(), TransferState::Error);
    EXPECT_EQ(test::ReadAll(local), c.local);
    EXPECT_EQ(Contains(DrainLog(), "f transfer incomplete"), c.incompleteLine);
    EXPECT_EQ(s->IsBusy(), 0);
    tarn::Reply reply;
    // A NOOP answered with 200 shows that no reply from the failed transfer is left unread.
    EXPECT_TRUE(s->Command("NOOP\r\n", 0, {"200"}, &reply)) << reply.Final();
  }
}

TEST_P(TransferTest, CancelInTheMiddleAbortsAndClosesTheConnection) {
  const std::string data = Bytes(400000);
  // 400000 bytes in 4096-byte pieces, with the cancel set once 20000 bytes are reported, long
  // before the end.
  server.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(data, 4096, 5), Reply("226 Done\r\n")});
  Open();
  auto item = test::DownloadItem("/pub/slow.bin", data.size(), folder / "slow.bin");
  RecordingProgress progress;
  progress.cancelAfter = 20000;
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, &progress.cancel, &progress).Ok());
  EXPECT_EQ(item->State(), TransferState::Cancelled);
  // Cancelling sends ABOR and logs the transfer as incomplete.
  EXPECT_TRUE(Contains(server.Lines(), "ABOR"));
  EXPECT_TRUE(Contains(DrainLog(), "slow.bin transfer incomplete"));
  // The server's answers to the broken transfer are never read: the
  // connection is closed and its owner connects again.
  EXPECT_EQ(socket->Failure().kind, tarn::Result::Kind::Cancelled);
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_FALSE(socket->IsOpen());
}

TEST_P(TransferTest, UnwritableDestinationAsksWithTheStopIcon) {
  std::vector<std::string> asked;
  // HeadlessFrameBus routes frame messages to the lambda, which records each message box request's
  // text and answers IDOK.
  HeadlessFrameBus bus([&](const FrameMessage& m) -> intptr_t {
    if (m.id == WM_MESSAGE_BOX) asked.push_back(m.payload.As<MessageBoxRequest>()->text);
    return IDOK;
  });
  SetTheFrameBus(&bus);
  std::atomic<bool> done{false};
  // Messages are dispatched on their own thread while RunTransfer runs on this one. The loop
  // checks done every 50 ms.
  std::thread ui([&] {
    while (!done) bus.DispatchFor(50);
  });
  Open();
  std::string local = folder / "no-such-folder/file";
  auto item = test::DownloadItem("/f", 10, local);
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  done = true;
  ui.join();
  // The global bus is cleared before bus leaves scope.
  SetTheFrameBus(nullptr);
  EXPECT_EQ(item->State(), TransferState::Error);
  // A missing local folder fails the transfer with exactly one message box naming the path.
  EXPECT_EQ(asked, Lines{"Unable to open output file: " + local});
}

TEST_P(TransferTest, UploadsIntoTheDestinationFolder) {
  const std::string data = Bytes(200000);
  // The upload reaches the destination folder by CWD, then STOR with the bare file name.
  server.On("STOR report.txt", FtpScript{Reply("150 Ok to send\r\n"), DataReceive(), Reply("226 Stored\r\n")});
  Open();
  std::string local = folder / "report.txt";
  test::WriteAll(local, data);
  CTransferItem item(CProfile("test"), local, "/incoming/");
  EXPECT_TRUE(RunTransfer(*socket, item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item.State(), TransferState::Complete);
  ASSERT_EQ(server.Uploads().size(), 1u);
  EXPECT_EQ(server.Uploads()[0], data);
  Lines sent = server.Lines();
  EXPECT_TRUE(Contains(sent, "CWD /incoming/"));
  EXPECT_EQ(sent.back(), "STOR report.txt");
  // Uploads use the same closing log wording, with the byte count sent.
  EXPECT_EQ(DrainLog().back().rfind("report.txt transfer complete.  Received 200000 bytes in ", 0), 0u);
}

TEST_P(TransferTest, UploadRefusedAfterTheData) {
  // A 552 after all the data makes the upload an error and logs it incomplete.
  server.On("STOR", FtpScript{Reply("150 Ok to send\r\n"), DataReceive(), Reply("552 Quota exceeded\r\n")});
  Open();
  std::string local = folder / "report.txt";
  test::WriteAll(local, "hello");
  CTransferItem item(CProfile("test"), local, "/incoming/");
  EXPECT_FALSE(RunTransfer(*socket, item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item.State(), TransferState::Error);
  EXPECT_TRUE(Contains(DrainLog(), "report.txt transfer incomplete"));
}

TEST_P(TransferTest, UploadOfAFileThatShrankIsNotComplete) {
  server.On("STOR", FtpScript{Reply("150 Ok to send\r\n"), DataReceive(), Reply("226 Stored\r\n")});
  Open();
  std::string local = folder / "shrinking.bin";
  test::WriteAll(local, std::string(100000, 'x'));
  CTransferItem item(CProfile("test"), local, "/incoming/");
  // Rewriting the file to 10 bytes after the item recorded 100000 makes the sent count fall short
  // of the recorded size. That alone fails the upload, though the server answers 226.
  test::WriteAll(local, std::string(10, 'x'));  // smaller than when the item was made
  EXPECT_FALSE(RunTransfer(*socket, item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item.State(), TransferState::Error);
}

// Text with every kind of line end, cut so that a CR ends a piece.
const std::string kWireText = "one\r\ntwo\r\nthree\rfour\r\r\nfive\r";
// The local form turns each CR LF pair into LF and keeps every other CR, so "four" followed by CR
// CR LF becomes "four" CR LF, and the closing CR stays.
const std::string kLocalText = "one\ntwo\nthree\rfour\r\nfive\r";

TEST_P(TransferTest, AsciiDownloadsStoreLfAndBinaryOnesTheBytesAsSent) {
  struct Case {
    const char* name;
    int ascii;
    std::string wire;
    uint64_t listed;
    TransferState state;
    std::string local;
  };
  // listed is the size the item is made with. When the data ends 10 bytes short of it the result
  // is an error, even though all of the data was stored. Binary mode stores the wire bytes
  // unchanged.
  const std::vector<Case> cases = {
      {"ascii", 1, kWireText, kWireText.size(), TransferState::Complete, kLocalText},
      // The listed size is the server's own form, here LF: a text sent with
      // CR LF is longer on the wire, shorter on disk, and complete.
      {"ascii, listed as the LF form", 1, kWireText, kLocalText.size(), TransferState::Complete, kLocalText},
      {"ascii, data ends early", 1, kWireText, kWireText.size() + 10, TransferState::Error, kLocalText},
      {"binary", 0, kWireText, kWireText.size(), TransferState::Complete, kWireText},
      {"ascii, no final line end", 1, "a\r\nb", 4, TransferState::Complete, "a\nb"},
      {"ascii, empty", 1, "", 0, TransferState::Complete, ""},
  };
  // A CR ending one piece must be held until the next piece shows whether an LF follows. The
  // 4-byte pieces put that case at several edges.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer fake;
    fake.On("TYPE", Reply("200 Type set\r\n")).On("ABOR", Reply("226 Aborted\r\n")).On("NOOP", Reply("200 OK\r\n"));
    // Pieces of 4 bytes: "one\r", "\ntwo", "\r\nth", "ree\r", "four", "\r\r\nf", "ive\r".
    fake.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(c.wire, 4, 20), Reply("226 Done\r\n")});
    auto s = test::ConnectTo(fake.Port(), nullptr, GetParam());
    ASSERT_TRUE(s);
    std::string local = folder / "text.txt";
    auto item = test::DownloadItem("/pub/text.txt", c.listed, local);
    item->ascii = c.ascii;
    RecordingProgress progress;
    DrainLog();
    EXPECT_EQ(RunTransfer(*s, *item, &stop, &progress.cancel, &progress).Ok(), c.state == TransferState::Complete);
    EXPECT_EQ(item->State(), c.state);
    EXPECT_EQ(test::ReadAll(local), c.local);
    Lines sent = fake.Lines();
    EXPECT_TRUE(Contains(sent, c.ascii ? "TYPE A" : "TYPE I"));
    Lines log = DrainLog();
    if (c.state == TransferState::Complete) {
      // The count is that of the bytes received.
      EXPECT_EQ(log.back().rfind("text.txt transfer complete.  Received " + std::to_string(c.wire.size()) + " bytes", 0),
                0u)
          << log.back();
    } else {
      EXPECT_TRUE(Contains(log, "text.txt transfer incomplete"));
    }
  }
}

TEST_P(TransferTest, RetrievalIntoAnOpenFileConvertsOnlyInAsciiMode) {
  for (int ascii : {1, 0}) {
    SCOPED_TRACE(ascii);
    FakeFtpServer fake;
    fake.On("TYPE", Reply("200 Type set\r\n"));
    fake.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(kWireText, 4, 20), Reply("226 Done\r\n")});
    auto s = test::ConnectTo(fake.Port(), nullptr, GetParam());
    ASSERT_TRUE(s);
    const std::string path = folder / "view.txt";
    LocalFile file;
    ASSERT_TRUE(file.Open(path, LocalFile::Mode::CreateOrTruncate));
    // RetrieveToFile writes into a file the caller opened, converting line ends only when ascii is
    // 1.
    EXPECT_TRUE(s->RetrieveToFile(file, "/pub/view.txt", ascii));
    file.Close();
    EXPECT_EQ(test::ReadAll(path), ascii ? kLocalText : kWireText);
    EXPECT_TRUE(Contains(fake.Lines(), ascii ? "TYPE A" : "TYPE I"));
  }
}

TEST_P(TransferTest, AsciiUploadsSendCrLfAndCountLocalBytes) {
  // Long enough for several chunks and partial sends, with line ends on
  // both sides of every chunk edge.
  std::string longText;
  // Every third line (i divisible by 3) ends in CR LF and the rest in LF, until the text passes
  // 300000 bytes.
  for (int i = 0; longText.size() < 300000; ++i) longText += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  // A file with CR LF line ends, one of them cut by the edge of the first
  // chunk read.
  std::string crLfText(CTransferSocket::kSendChunk - 1, 'x');
  crLfText += "\r\nsecond line\r\n";
  // The expected ASCII wire form puts a CR before every LF that has none, and lets a lone CR pass.
  // For example, "a\nb" gives "a\r\nb".
  auto wireOf = [](const std::string& local) {
    std::string wire;
    for (size_t i = 0; i < local.size(); ++i) {
      if (local[i] == '\n' && (i == 0 || local[i - 1] != '\r')) wire += '\r';
      wire += local[i];
    }
    return wire;
  };
  struct Case {
    const char* name;
    int ascii;
    std::string local;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {"ascii", 1, kLocalText, "one\r\ntwo\r\nthree\rfour\r\nfive\r"},
      {"ascii, LF only", 1, "a\nb\n", "a\r\nb\r\n"},
      {"ascii, CR LF only", 1, "a\r\nb\r\n", "a\r\nb\r\n"},
      {"ascii, long", 1, longText, wireOf(longText)},
      {"ascii, CR LF across a chunk's edge", 1, crLfText, crLfText},
      {"binary", 0, kLocalText, kLocalText},
      {"binary, long", 0, longText, longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer fake;
    fake.On("TYPE", Reply("200 Type set\r\n")).On("CWD", Reply("250 OK\r\n"));
    fake.On("STOR", FtpScript{Reply("150 Ok to send\r\n"), DataReceive(), Reply("226 Stored\r\n")});
    auto s = test::ConnectTo(fake.Port(), nullptr, GetParam());
    ASSERT_TRUE(s);
    const std::string local = folder / "notes.txt";
    test::WriteAll(local, c.local);
    CTransferItem item(CProfile("test"), local, "/incoming/");
    item.ascii = c.ascii;
    RecordingProgress progress;
    DrainLog();
    // Upload cases must all complete, whatever the mode and however the line ends fall against
    // chunk edges.
    EXPECT_TRUE(RunTransfer(*s, item, &stop, &progress.cancel, &progress).Ok());
    EXPECT_EQ(item.State(), TransferState::Complete);
    ASSERT_EQ(fake.Uploads().size(), 1u);
    EXPECT_EQ(fake.Uploads()[0], c.wire);
    EXPECT_TRUE(Contains(fake.Lines(), c.ascii ? "TYPE A" : "TYPE I"));
    // Progress and the log count the local file's bytes.
    EXPECT_EQ(progress.last, c.local.size());
    EXPECT_EQ(
        DrainLog().back().rfind("notes.txt transfer complete.  Received " + std::to_string(c.local.size()) + " bytes", 0),
        0u);
  }
}

TEST_P(TransferTest, AsciiDownloadNeverResumes) {
  // A server that would take any REST.
  server.On("REST", Reply("350 Restarting\r\n"));
  // Six bytes of an earlier partial download are on disk. Even though REST would be accepted,
  // ASCII mode sends no REST and rewrites the file from the start.
  server.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(kWireText), Reply("226 Done\r\n")});
  Open();
  const std::string local = folder / "notes.txt";
  test::WriteAll(local, "one\ntw");  // a partial earlier download
  auto item = test::DownloadItem("/pub/notes.txt", kWireText.size(), local);
  item->ascii = 1;
  EXPECT_TRUE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Complete);
  EXPECT_EQ(test::ReadAll(local), kLocalText);
  // StartOffset 0 and the log line both show the download started over.
  EXPECT_EQ(item->StartOffset(), 0u);
  Lines sent = server.Lines();
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("REST", 0) == 0; }));
  EXPECT_EQ(sent.back(), "RETR /pub/notes.txt");
  EXPECT_TRUE(Contains(DrainLog(), "notes.txt: ASCII transfers cannot resume; starting again from the beginning\r\n"));
}

// A download stops at a bound set by its listed size.
TEST_P(TransferTest, MoreBytesThanListedEndInErrorAtTheBound) {
  struct Case {
    const char* name;
    uint64_t listed;
    size_t sent;
    SizeBound bound;
    TransferState state;
  };
  // kGrowthSinceListingFloor is the extra allowance AllowGrowth grants over a listed 100000, and
  // one byte past it is an error. Exact allows no byte over the listed size.
  const Case cases[] = {
      {"twice the listed size", 100000, 200000, SizeBound::AllowGrowth, TransferState::Error},
      {"grown a little since it was listed", 100000, 110000, SizeBound::AllowGrowth, TransferState::Complete},
      {"grown to the margin", 100000, 100000 + kGrowthSinceListingFloor, SizeBound::AllowGrowth,
       TransferState::Complete},
      {"one byte past the margin", 100000, 100001 + kGrowthSinceListingFloor, SizeBound::AllowGrowth,
       TransferState::Error},
      {"exactly as listed", 1000, 1000, SizeBound::Exact, TransferState::Complete},
      {"one byte more than an exact size", 1000, 1001, SizeBound::Exact, TransferState::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer fake;
    fake.On("TYPE", Reply("200 Type set\r\n")).On("ABOR", Reply("226 Aborted\r\n")).On("NOOP", Reply("200 OK\r\n"));
    const std::string data = Bytes(c.sent);
    fake.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(data, 4096), Reply("226 Done\r\n")});
    auto s = test::ConnectTo(fake.Port(), nullptr, GetParam());
    ASSERT_TRUE(s);
    const std::string local = folder / "grown.bin";
    // Removing the file makes each case start with nothing to resume or replace.
    std::remove(local.c_str());
    auto item = test::DownloadItem("/pub/grown.bin", c.listed, local);
    item->sizeBound = c.bound;
    DrainLog();
    (void)RunTransfer(*s, *item, &stop, nullptr, nullptr);
    EXPECT_EQ(item->State(), c.state);
    const Lines log = DrainLog();
    // DownloadByteBound gives the byte count at which the download is cut off, and the log line
    // names it next to the listed size.
    const uint64_t bound = DownloadByteBound(c.listed, c.bound);
    if (c.state == TransferState::Error) {
      EXPECT_TRUE(Contains(log, "grown.bin: the server sent more than the " + std::to_string(c.listed) +
                                    " bytes listed: stopped at " + std::to_string(bound) + " bytes\r\n"));
      EXPECT_TRUE(Contains(log, "grown.bin transfer incomplete"));
      // The local file never holds more than the bound, and the following NOOP shows the abort
      // left the control connection matched.
      EXPECT_LE(test::ReadAll(local).size(), bound);
      // The abort brought the connection back in step.
      tarn::Reply reply;
      EXPECT_TRUE(s->Command("NOOP\r\n", 0, {"200"}, &reply)) << reply.Final();
    } else {
      EXPECT_EQ(test::ReadAll(local), data);
    }
  }
}

TEST_P(TransferTest, AnEndlessFileStopsAtItsExactSize) {
  // A 1 GiB flood in 4096-byte pieces would take far too long to receive whole, so the test only
  // passes if the Exact bound of 1000 ends it.
  server.On("RETR", FtpScript{Reply("150 Opening\r\n"), test::DataFlood(Bytes(4096), size_t{1} << 30),
                              Reply("226 Done\r\n")});
  Open();
  const std::string local = folder / "endless.txt";
  auto item = test::DownloadItem("/pub/endless.txt", 1000, local);
  item->sizeBound = SizeBound::Exact;
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_LE(test::ReadAll(local).size(), 1000u);
  EXPECT_TRUE(Contains(DrainLog(), "endless.txt: the server sent more than the 1000 bytes listed: stopped at 1000 bytes\r\n"));
}

TEST_P(TransferTest, AnExactBoundCountsTheLocalFormOfAText) {
  // CR LF on the wire, LF on disk: the listed size is the file's, so the
  // wire may carry more than the bound.
  server.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(kWireText), Reply("226 Done\r\n")});
  Open();
  const std::string local = folder / "notes.txt";
  auto item = test::DownloadItem("/pub/notes.txt", kLocalText.size(), local);
  item->ascii = 1;
  item->sizeBound = SizeBound::Exact;
  // The text fits within the bound because the bound counts the LF bytes on disk, not the CR LF
  // bytes on the wire.
  EXPECT_TRUE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(test::ReadAll(local), kLocalText);
}

TEST_P(TransferTest, ANameThatCannotBeSentLeavesNoLocalFile) {
  Open();
  const std::string local = folder / "broken";
  auto item = test::DownloadItem("/pub/x", 10, local);
  // The source holds a CR LF that would split the RETR line into a second command. RunTransfer
  // refuses the name before opening a local file or a data port, and logs kUnsafeCommandLog.
  item->source = "/pub/a\r\nDELE b";
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_FALSE(LocalFileExists(local));
  EXPECT_TRUE(Contains(DrainLog(), CFTPSocket::kUnsafeCommandLog));
  // Nothing was asked of the server, no data port either.
  for (const std::string& line : server.Lines())
    for (const char* verb : {"PASV", "PORT", "RETR", "REST", "DELE"}) EXPECT_NE(line.rfind(verb, 0), 0u) << line;
}

TEST_P(TransferTest, ATransferThatDoesNotStartNeverTruncatesTheLocalFile) {
  server.On("REST", Reply("502 Command not implemented\r\n"));
  // RETR is refused with 550 and REST with 502, so no transfer ever starts.
  server.On("RETR", Reply("550 No such file\r\n"));
  Open();
  // Larger than listed (so replaced, not resumed), and smaller (REST refused).
  for (size_t size : {size_t{50}, size_t{5}}) {
    SCOPED_TRACE(size);
    const std::string local = folder / "kept.bin";
    test::WriteAll(local, std::string(size, 'k'));
    auto item = test::DownloadItem("/pub/kept.bin", 10, local);
    EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
    EXPECT_EQ(item->State(), TransferState::Error);
    EXPECT_EQ(test::ReadAll(local), std::string(size, 'k'));
  }
  // A new file is not made for a transfer that never started.
  auto item = test::DownloadItem("/pub/kept.bin", 10, folder / "new.bin");
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  // The item names a file that does not exist yet, and it is still absent afterwards.
  EXPECT_FALSE(LocalFileExists(folder / "new.bin"));
}

// A local file that is replaced (the user chose Replace, or it is larger
// than the listed file) stays as it is until the new one is whole: the new
// bytes go beside it and are renamed over it at the end; a download cut
// short removes them and leaves the old file.
TEST_P(TransferTest, AReplacedFileStaysUntilTheNewOneIsWhole) {
  const std::string data = Bytes(3000);
  // The server would accept REST, yet no case resumes, because a replaced file's new bytes start
  // from offset 0.
  server.On("REST", Reply("350 Restarting\r\n"));
  Open();
  struct Case {
    const char* name;
    std::string old;
    bool replace;  // the user's choice; otherwise the size decides
    FtpScript retr;
    std::string after;
  };
  const Case cases[] = {
      {"chosen, cut short", std::string(100, 'o'), true,
       FtpScript{Reply("150 Opening\r\n"), DataSend(data.substr(0, 500)), Reply("426 Connection closed\r\n")},
       std::string(100, 'o')},
      {"larger, cut short", std::string(5000, 'o'), false,
       FtpScript{Reply("150 Opening\r\n"), DataSend(data.substr(0, 500)), Reply("426 Connection closed\r\n")},
       std::string(5000, 'o')},
      {"chosen, whole", std::string(100, 'o'), true,
       FtpScript{Reply("150 Opening\r\n"), DataSend(data), Reply("226 Done\r\n")}, data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string local = folder / "replaced.bin";
    test::WriteAll(local, c.old);
    server.Set("RETR", c.retr);
    auto item = test::DownloadItem("/pub/replaced.bin", data.size(), local);
    item->replace = c.replace;
    // The result is not checked; the local bytes and the folder's contents say whether the old
    // file survived.
    RunTransfer(*socket, *item, &stop, nullptr, nullptr);
    EXPECT_EQ(test::ReadAll(local), c.after);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      files.push_back(entry.path().filename().string());
    // Only replaced.bin remains, so the side file is gone, whether renamed over the old one or
    // removed after the cut.
    EXPECT_EQ(files, std::vector<std::string>{"replaced.bin"});
    for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("REST", 0), 0u) << "never resumed";
    // A 426 may leave the socket disconnected, so it is reopened and the next case starts
    // connected.
    if (!socket->IsConnected()) Open();
  }
}

// A download the disk cannot hold fails with the system's reason, not as a
// lost connection; what it wrote is removed (a replaced file stays as it
// was) and the connection goes on.
TEST_P(TransferTest, AFullDiskSaysSoAndLeavesNoPart) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system of our own needs root to mount";
  const std::string small = folder / "small";
  ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
  // A 256 KiB tmpfs fills long before the 1 MiB download ends.
  if (mount("tarn-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
  // The destructor detaches the mount on every exit from the test, failed assertions included.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  const std::string data = Bytes(1 << 20);
  server.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(data, 65536), Reply("226 Done\r\n")});
  Open();
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
    const std::string local = small + "/big.bin";
    if (replacing) test::WriteAll(local, "the old one");
    auto item = test::DownloadItem("/pub/big.bin", data.size(), local);
    item->replace = replacing;
    DrainLog();
    const tarn::Result result = RunTransfer(*socket, *item, &stop, nullptr, nullptr);
    EXPECT_EQ(item->State(), TransferState::Error);
    // The result names the local file with the system's reason, not a lost connection.
    EXPECT_EQ(result.Describe(), "Local file: No space left on device: " + local);
    EXPECT_TRUE(Contains(DrainLog(), "big.bin: No space left on device: " + local + "\r\n"));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(small))
      files.push_back(entry.path().filename().string());
    // A new file leaves nothing behind, and a replaced one leaves only the old file, unchanged.
    EXPECT_EQ(files, replacing ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{});
    if (replacing) {
      EXPECT_EQ(test::ReadAll(local), "the old one");
    }
    tarn::Reply reply;
    // The connection goes on: NOOP is answered with 200 after each failure.
    EXPECT_TRUE(socket->Command("NOOP\r\n", 0, {"200"}, &reply)) << reply.Final();
  }
}

TEST_P(TransferTest, ALocalFileThatCannotBeOpenedSetsUpNoDataConnection) {
  Open();
  const std::string held = folder / "held.bin";
  test::WriteAll(held, "old");
  LocalFile other;  // another download writing it
  ASSERT_TRUE(other.Open(held, LocalFile::Mode::OpenExisting));
  for (const std::string& local : {held, folder / "no-such-folder/file"}) {
    SCOPED_TRACE(local);
    auto item = test::DownloadItem("/pub/held.bin", 10, local);
    EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
    EXPECT_EQ(item->State(), TransferState::Error);
  }
  EXPECT_EQ(test::ReadAll(held), "old");
  // Neither failure sent PASV, PORT, REST or RETR, and the held file keeps its bytes.
  for (const std::string& line : server.Lines())
    for (const char* verb : {"PASV", "PORT", "REST", "RETR"}) EXPECT_NE(line.rfind(verb, 0), 0u) << line;
  tarn::Reply reply;
  EXPECT_TRUE(socket->Command("NOOP\r\n", 0, {"200"}, &reply)) << reply.Final();
}

// The two runs are named Active for 0 and Passive for 1.
INSTANTIATE_TEST_SUITE_P(Modes, TransferTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? std::string("Passive") : std::string("Active"); });

TEST(DataConnectionTest, PasvRepliesThatCannotBeUsedSendNoCommand) {
  test::TempRegistry registry;
  // Only the six numbers in parentheses after 227 are usable, and the port is the fifth times 256
  // plus the sixth: 19*256 + 137 = 5001. Missing parentheses, too few numbers or a different code
  // make SendPasv fail.
  const std::vector<std::pair<const char*, bool>> replies = {
      {"227 Entering Passive Mode (127,0,0,1,19,137)\r\n", true},
      {"227 Entering Passive Mode 127,0,0,1,19,137\r\n", false},
      {"227 Entering Passive Mode (127,0,0,1,19)\r\n", false},
      {"227 (127,0,0)\r\n", false},
      {"500 No\r\n", false},
  };
  for (const auto& [reply, usable] : replies) {
    SCOPED_TRACE(reply);
    FakeFtpServer fake;
    fake.On("PASV", Reply(reply));
    auto s = test::ConnectTo(fake.Port(), nullptr, 1);
    ASSERT_TRUE(s);
    std::string host;
    int port = 0;
    EXPECT_EQ(s->SendPasv(host, port).Ok(), usable);
    if (usable) {
      EXPECT_EQ(host, "127.0.0.1");
      EXPECT_EQ(port, 5001);
    }
    LocalFile file;
    // The listing socket is built on an unopened LocalFile, since with no usable address no data
    // ever flows.
    CListingSocket listing(file, nullptr, nullptr);
    if (!usable) {
      // OpenDataConnection stops after PASV, so LIST is never sent.
      EXPECT_FALSE(s->OpenDataConnection(listing, "LIST\r\n", "150", "125"));
      EXPECT_EQ(fake.Lines().back(), "PASV");
    }
  }
}

TEST(DataConnectionTest, PortLineCarriesAddressAndPort) {
  test::TempRegistry registry;
  FakeFtpServer fake;
  fake.On("PORT", Reply("200 OK\r\n"));
  auto s = test::ConnectTo(fake.Port());
  ASSERT_TRUE(s);
  // PORT sends the four address bytes, then the port's high and low byte: 1025 = 4*256 + 1.
  EXPECT_TRUE(s->SendPort("10.0.0.7", 1025));
  EXPECT_EQ(fake.Lines(), Lines{"PORT 10,0,0,7,4,1"});
}

}  // namespace
}  // namespace tarn
