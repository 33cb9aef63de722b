// What a hostile or broken server must never achieve: commands the user did
// not give, waits and loops without end, data from or to another host,
// listings that fill the disk, and resumes that corrupt a file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "settings/Settings.h"
#include "engine/DataSockets.h"
#include "engine/FTPSocket.h"
#include "platform/LocalFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "transfer/RunTransfer.h"

namespace tarn {
namespace {

using test::DataFlood;
using test::DataHold;
using test::DataSend;
using test::DrainLog;
using test::FakeFtpServer;
using test::FtpScript;
using test::Pause;
using Lines = std::vector<std::string>;

// Tests a client socket against a scripted fake FTP server, with one fixture per test. SetUp
// clears the engine log and gives the server default replies, and Open connects a socket in active
// or passive mode. Each test then overrides the replies it needs, drives the socket or
// RunTransfer, and checks three things: the outcome, the lines drained from the log, and the lines
// the server received. Logged matches a piece of text anywhere in any log line, so tests can check
// a message without its surrounding detail.
bool Logged(const Lines& log, const std::string& text) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Counts the lines that start with the prefix, since rfind from position 0 can only match at the
// start; "REST 1000" counts for "REST", but "xREST" does not.
size_t CountPrefix(const Lines& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// TEST_P cases get their mode, 0 for active and 1 for passive, from the instantiation at the end;
// TEST_F cases pass the mode to Open themselves.
class HostileServerTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Empties the log so that Logged and CountPrefix see only this test's lines.
    DrainLog();
    // The default replies cover the commands a session sends around the command under test, plus
    // NOOP for ExpectInStep; tests replace ABOR and others where the server must misbehave.
    server.On("USER", test::Reply("230 Welcome\r\n"))
        .On("TYPE", test::Reply("200 Type set\r\n"))
        .On("CWD", test::Reply("250 OK\r\n"))
        .On("NOOP", test::Reply("200 NOOP ok\r\n"))
        .On("ABOR", test::Reply("226 Abort ok\r\n"));
  }
  void Open(int passive) {
    socket = test::ConnectTo(server.Port(), &stop, passive);
    ASSERT_TRUE(socket);
    // One second keeps the stall tests short; the cancel test raises it so the cancel, not the
    // time-out, ends its wait.
    socket->SetReplyTimeout(1000);
  }
  // After whatever happened, the next command still gets its own reply.
  void ExpectInStep() {
    tarn::Reply reply;
    // Only "200" is accepted, so a reply left unread by an earlier step, such as a stray "226",
    // makes this fail.
    EXPECT_TRUE(socket->Command("NOOP\r\n", 0, {"200"}, &reply)) << reply.Final();
  }

  // A loopback listener with a backlog of one, filled by connections nobody
  // accepts; -1 on failure.
  int ListenFull() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A backlog of 0 asks the kernel for the smallest accept queue it allows.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 0) != 0) return -1;
    socklen_t length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    // The connects are non-blocking, so each returns at once even when its SYN is dropped; their
    // result is ignored. With nobody accepting, they fill the queue, so a later connect never
    // completes.
    for (int i = 0; i < 4; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    return listener_;
  }
  void CloseFull() {
    // Closes the queued connections before their listener; this runs at the end of the one test
    // that called ListenFull.
    for (int c : fillers_) ::close(c);
    if (listener_ >= 0) ::close(listener_);
  }

  // Starts at -1 so CloseFull closes no listener when ListenFull never ran.
  int listener_ = -1;
  std::vector<int> fillers_;
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  FakeFtpServer server;
  // Passed to ConnectTo as the socket's stop event; no test here signals it.
  Event stop;
  std::unique_ptr<CFTPSocket> socket;
};

TEST_F(HostileServerTest, NamesWithLineBreaksAreNeverSent) {
  Open(1);
  // The line feed would end the real command early and make "DELE victim" a second command if it
  // reached the wire.
  const std::string evil = std::string("lf\nDELE victim");
  struct Case {
    const char* name;
    std::function<bool()> run;
  };
  LocalFile file;
  ASSERT_TRUE(file.Open(scratch / "out", LocalFile::Mode::CreateOrTruncate));
  const std::vector<Case> cases = {
      {"CWD", [&] { return socket->ChangeFolder("/pub/" + evil + "/").Ok(); }},
      {"DELE", [&] { return socket->DeleteFile("/pub/" + evil).Ok(); }},
      {"RMD", [&] { return socket->DeleteFolder("/pub/cr\rRMD /").Ok(); }},
      {"MKD", [&] { return socket->MakeFolder(std::string("/pub/nul\0x", 10)).Ok(); }},
      {"RNFR", [&] { return socket->Rename("/pub/" + evil, "/pub/b").Ok(); }},
      {"RETR", [&] { return socket->RetrieveToFile(file, "/pub/" + evil, 0).Ok(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrainLog();
    // Each call must fail on the client side and log the refusal, not pass the name to the server.
    EXPECT_FALSE(c.run());
    EXPECT_TRUE(Logged(DrainLog(), "Command not sent")) << c.name;
  }
  // Raw user text is checked the same way as the built commands.
  socket->Quote("STAT\r\nDELE victim");
  EXPECT_TRUE(Logged(DrainLog(), "Command not sent"));
  // No received line may hold "victim" or start with "RMD", which also covers the CR case, whose
  // name has no "victim".
  for (const std::string& line : server.Lines()) {
    EXPECT_EQ(line.find("victim"), std::string::npos) << line;
    EXPECT_NE(line.rfind("RMD", 0), 0u) << line;
  }
  // The refusals sent nothing, not even part of a command, so the control connection is still in
  // step.
  ExpectInStep();
}

TEST_F(HostileServerTest, ACodeIsExactlyThreeDigits) {
  struct Case {
    const char* reply;
    bool is230;
  };
  // "2300" has four digits, "23O" holds a letter O, and "230x" runs on into text, so only "230"
  // followed by a space or by the line end counts as code 230.
  for (const Case& c : {Case{"230 Logged in\r\n", true}, Case{"2300 Logged in\r\n", false},
                        Case{"230\r\n", true}, Case{"23O Logged in\r\n", false}, Case{"230x\r\n", false}}) {
    SCOPED_TRACE(c.reply);
    // Set replaces the PASS reply for this case, and a fresh connection is opened for each case.
    server.Set("PASS", test::Reply(c.reply));
    Open(1);
    EXPECT_EQ(socket->Command("PASS secret\r\n", 0, {"230"}), c.is230);
  }
}

TEST_F(HostileServerTest, AReplyTrickledByteByByteTimesOut) {
  // 40 bytes, one every 100 ms: silence never lasts the one-second time-out,
  // but the whole reply takes four.
  std::vector<std::string> bytes;
  // Each character becomes its own piece, sent 100 ms after the one before.
  for (char c : std::string("220 This reply arrives very slowly....\r\n")) bytes.push_back(std::string(1, c));
  server.SetGreeting(test::Pieces(bytes, 100));
  auto slow = std::make_unique<CFTPSocket>(&stop, 1);
  ASSERT_TRUE(slow->Create());
  slow->Connect("127.0.0.1", server.Port());
  slow->SetReplyTimeout(1000);
  const tarn::Reply reply = slow->ReadReply(1);
  // The bytes keep coming, yet the reply as a whole ends in a time-out.
  EXPECT_EQ(reply.outcome, tarn::Reply::Outcome::TimedOut);
}

TEST_F(HostileServerTest, EndlessAnswersToAnAbortAreReadOnlyUpToABound) {
  FtpScript endless;
  // The script holds far more replies than the bound, so the count at the end stays low only if
  // the client stops reading.
  for (int i = 0; i < 5000; ++i) endless.push_back(test::Reply("226 Still aborting\r\n"));
  server.Set("ABOR", endless);
  Open(1);
  EXPECT_FALSE(socket->Abort());
  const Lines log = DrainLog();
  EXPECT_TRUE(Logged(log, "did not end"));
  EXPECT_LE(CountPrefix(log, "226 Still aborting"), static_cast<size_t>(CFTPSocket::kMaxAbortReplies) + 1);
  EXPECT_FALSE(socket->IsConnected());  // out of step: the next request connects anew
  EXPECT_FALSE(socket->IsOpen());       // and closed: the flood goes nowhere
  // Too many answers counts as a lost connection, unlike the cancel below.
  EXPECT_EQ(socket->Failure().kind, tarn::Result::Kind::ConnectionLost);
}

TEST_F(HostileServerTest, ACancelWhileAnAbortWaitsForItsAnswersClosesTheConnection) {
  // The server sits on the ABOR; the user cancels while its answers are
  // awaited (well within the reply time-out).
  server.Set("ABOR", FtpScript{Pause(60000)});
  Open(1);
  socket->SetReplyTimeout(30000);
  const size_t before = server.Lines().size();
  std::thread canceller([&] {
    // Waits, for at most five seconds, until the server has received one more line than before,
    // which is the ABOR.
    server.WaitForLines(before + 1, 5000);  // the ABOR is in
    socket->Cancel();
  });
  EXPECT_FALSE(socket->Abort());  // never "in step" with the answers unread
  canceller.join();
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_FALSE(socket->IsOpen());
  // A cancel is reported as Cancelled, which sets it apart from the flood of abort answers.
  EXPECT_EQ(socket->Failure().kind, tarn::Result::Kind::Cancelled);
}

TEST_P(HostileServerTest, AStalledDownloadEndsAfterTheTimeOut) {
  server.On("RETR /pub/stall.bin",
            FtpScript{test::Reply("150 Here it comes\r\n"), DataHold(std::string(1000, 's'), 15000)});
  Open(GetParam());
  auto item = test::DownloadItem("/pub/stall.bin", 5000, scratch / "stall.bin");
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_TRUE(Logged(DrainLog(), "Data connection timed out"));
}

TEST_P(HostileServerTest, AStalledListingEndsAfterTheTimeOut) {
  server.On("LIST", FtpScript{test::Reply("150 Here it comes\r\n"), DataHold("drwxr-xr-x 2 u g 1 Mar 05  2024 d", 15000)});
  Open(GetParam());
  LocalFile file;
  ASSERT_TRUE(file.Open(scratch / "dirlist.txt", LocalFile::Mode::CreateOrTruncate));
  EXPECT_FALSE(socket->ListToFile(file));
  EXPECT_TRUE(Logged(DrainLog(), "Data connection timed out"));
}

TEST_P(HostileServerTest, AnEndlessListingIsStoppedAtItsLimit) {
  server.On("LIST", FtpScript{test::Reply("150 Here it comes\r\n"),
                              DataFlood(std::string(65536, 'x'), size_t{256} << 20), test::Reply("226 Done\r\n")});
  Open(GetParam());
  LocalFile file;
  ASSERT_TRUE(file.Open(scratch / "dirlist.txt", LocalFile::Mode::CreateOrTruncate));
  EXPECT_FALSE(socket->ListToFile(file, 1 << 20));
  file.Close();
  EXPECT_LE(LocalFileSize(scratch / "dirlist.txt"), 1 << 20);
  EXPECT_TRUE(Logged(DrainLog(), "Data larger than 1048576 bytes"));
  // The rest of the flood and the final "226" must not be read as the NOOP's reply.
  ExpectInStep();
}

TEST_F(HostileServerTest, InActiveModeAServerThatNeverConnectsIsGivenUpOn) {
  server.On("RETR /pub/never.bin", test::Reply("150 Opening, but no connection will come\r\n"));
  Open(0);
  auto item = test::DownloadItem("/pub/never.bin", 10, scratch / "never.bin");
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_TRUE(Logged(DrainLog(), "did not open the data connection"));
  // Closed, and marked for its owner to run the request again passive.
  EXPECT_TRUE(socket->IsOutOfStep());
  EXPECT_TRUE(socket->RerunRequested());
  // Each Take call reads its flag and clears it; the second call returns false, and clearing the
  // passive flag also ends RerunRequested.
  EXPECT_TRUE(socket->TakePassiveRetryFlag());
  EXPECT_FALSE(socket->TakePassiveRetryFlag());
  EXPECT_FALSE(socket->RerunRequested());
  EXPECT_EQ(socket->TakeRerunFlag(), 0) << "no 421 came";
}

TEST_F(HostileServerTest, APassiveReplyNamingAnotherHostIsNotFollowed) {
  // 127.0.0.2 stands for a host of the user's network; nothing listens there.
  server.SetPasvReplyAddress("127,0,0,2");
  const std::string data(3000, 'p');
  server.On("RETR /pub/file.bin", FtpScript{test::Reply("150 Opening\r\n"), DataSend(data), test::Reply("226 Done\r\n")});
  Open(1);
  auto item = test::DownloadItem("/pub/file.bin", data.size(), scratch / "file.bin");
  EXPECT_TRUE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(test::ReadAll(scratch / "file.bin"), data);
  EXPECT_TRUE(Logged(DrainLog(), "The PASV reply names 127.0.0.2; connecting to the server's address 127.0.0.1"));
}

// The PASV reply names a port nobody listens on, and the server waits for
// the data connection after its 150: the download fails with that cause as
// soon as the connect is refused, and the connection, on which the server
// still waits, is closed rather than used again.
TEST_F(HostileServerTest, ARefusedPassiveDataConnectionFailsTheDownloadAtOnce) {
  const uint16_t nobody = test::ClosedPort();
  // The port is split into high and low bytes; port 40000 gives 40000 >> 8 = 156 and 40000 & 255 =
  // 64, so the reply ends in "156,64".
  server.On("PASV", test::Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(nobody >> 8) + "," +
                                std::to_string(nobody & 255) + ")\r\n"));
  server.On("RETR /pub/file.bin", test::Reply("150 Opening\r\n"));
  Open(1);
  auto item = test::DownloadItem("/pub/file.bin", 10, scratch / "file.bin");
  const tarn::Result result = RunTransfer(*socket, *item, &stop, nullptr, nullptr);
  EXPECT_EQ(result.kind, tarn::Result::Kind::ConnectionLost) << result.Describe();
  // The failure text is the engine's own constant for a refused data connect.
  EXPECT_EQ(result.text, CFTPSocket::kDataConnectFailed);
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_FALSE(socket->IsOpen());
}

TEST_F(HostileServerTest, APassiveConnectThatNeverCompletesEndsAfterTheTimeOut) {
  // A listener whose accept queue is full drops further SYNs, so a connect
  // to it stays under way, as one to an unreachable host does.
  const int full = ListenFull();
  ASSERT_GE(full, 0);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  // The port the kernel gave the full listener is encoded into the PASV reply below the same way.
  const unsigned port = ntohs(bound.sin_port);
  server.On("PASV", test::Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                                std::to_string(port & 255) + ")\r\n"));
  server.On("RETR /pub/file.bin", test::Reply("150 Opening\r\n"));
  Open(1);
  auto item = test::DownloadItem("/pub/file.bin", 10, scratch / "file.bin");
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_TRUE(Logged(DrainLog(), "Data connection timed out"));
  CloseFull();
}

TEST_F(HostileServerTest, InActiveModeOnlyTheServerMayConnect) {
  server.SetDataSourceAddress("127.0.0.2");
  server.On("RETR /pub/file.bin",
            FtpScript{test::Reply("150 Opening\r\n"), DataSend(std::string(3000, 'a')), test::Reply("226 Done\r\n")});
  Open(0);
  auto item = test::DownloadItem("/pub/file.bin", 3000, scratch / "file.bin");
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_TRUE(Logged(DrainLog(), "Data connection from 127.0.0.2 refused"));
  // The file must not end up with the data that came over the refused connection.
  EXPECT_NE(test::ReadAll(scratch / "file.bin"), std::string(3000, 'a'));
}

TEST_F(HostileServerTest, AResumeTheServerIgnoresIsNotComplete) {
  const std::string remote(5000, 'r');
  server.On("REST", test::Reply("350 Restarting\r\n"));  // ...but sends from byte 0
  server.On("RETR /pub/file.bin", FtpScript{test::Reply("150 Opening\r\n"), DataSend(remote), test::Reply("226 Done\r\n")});
  Open(1);
  // With 1000 bytes already on disk, the client resumes at 1000; the server answers 350 but sends
  // all 5000 bytes, so the download must not be reported complete.
  test::WriteAll(scratch / "file.bin", std::string(1000, 'r'));
  auto item = test::DownloadItem("/pub/file.bin", remote.size(), scratch / "file.bin");
  EXPECT_FALSE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(item->State(), TransferState::Error);
  EXPECT_TRUE(Logged(DrainLog(), "file.bin transfer incomplete"));
}

TEST_F(HostileServerTest, ALocalFileLargerThanTheRemoteOneIsReplacedNotResumed) {
  const std::string remote(5000, 'n');
  server.On("RETR /pub/file.bin", FtpScript{test::Reply("150 Opening\r\n"), DataSend(remote), test::Reply("226 Done\r\n")});
  Open(1);
  // The local file of 8000 bytes is bigger than the remote one of 5000, so no resume is tried; the
  // file is rewritten and no REST reaches the server.
  test::WriteAll(scratch / "file.bin", std::string(8000, 'o'));
  auto item = test::DownloadItem("/pub/file.bin", remote.size(), scratch / "file.bin");
  EXPECT_TRUE(RunTransfer(*socket, *item, &stop, nullptr, nullptr).Ok());
  EXPECT_EQ(test::ReadAll(scratch / "file.bin"), remote);
  EXPECT_EQ(CountPrefix(server.Lines(), "REST"), 0u);
}

// Parameter 1 runs as "Passive" and 0 as "Active", which names each TEST_P case by mode.
INSTANTIATE_TEST_SUITE_P(Modes, HostileServerTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

}  // namespace
}  // namespace tarn
