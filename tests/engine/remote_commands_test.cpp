/*
 * Checks CFTPSocket's folder, file, rename and abort commands against a FakeFtpServer. The tests
 * cover which lines reach the server, what is logged, and how the remembered folder (KnownFolder)
 * follows each reply. SetUp gives the fake default answers for CWD, CDUP, RMD, PWD and QUIT;
 * single tests add answers with On or replace them with Set. Open connects and drains the log so
 * only the test's own traffic is compared. Table tests start their own fake for each case so that
 * each case's Lines begins empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/FTPSocket.h"
#include "model/ServerKind.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::DrainLog;
using test::FakeFtpServer;
using test::Reply;
using Lines = std::vector<std::string>;

class RemoteCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DrainLog();
    server.On("CWD", Reply("250 OK\r\n"));
    server.On("CDUP", Reply("250 OK\r\n"));
    server.On("RMD", Reply("250 Removed\r\n"));
    server.On("PWD", Reply("257 \"/pub/docs\" is current directory.\r\n"));
    server.On("QUIT", Reply("221 Bye\r\n"));
  }
  void Open() {
    socket = test::ConnectTo(server.Port());
    ASSERT_TRUE(socket);
    DrainLog();
  }
  test::TempRegistry registry;
  FakeFtpServer server;
  std::unique_ptr<CFTPSocket> socket;
};

// The second ChangeFolder sends nothing because KnownFolder already matches. After the quoted
// QUIT, KnownFolder is empty, so the third ChangeFolder sends CWD again, and both the server lines
// and the log show this.
TEST_F(RemoteCommandsTest, ChangeFolderSkipsTheCurrentFolderUntilQuoteForgetsIt) {
  Open();
  EXPECT_TRUE(socket->ChangeFolder("/pub/"));
  EXPECT_TRUE(socket->ChangeFolder("/pub/"));
  EXPECT_EQ(socket->KnownFolder(), "/pub/");
  socket->Quote("QUIT");
  EXPECT_EQ(socket->KnownFolder(), "");
  EXPECT_TRUE(socket->ChangeFolder("/pub/"));
  EXPECT_EQ(server.Lines(), (Lines{"CWD /pub/", "QUIT", "CWD /pub/"}));
  EXPECT_EQ(DrainLog(), (Lines{"CWD /pub/\r\n", "250 OK\r\n", "QUIT\r\n", "221 Bye\r\n", "CWD /pub/\r\n",
                               "250 OK\r\n"}));
}

TEST_F(RemoteCommandsTest, FailedChangeFolderKeepsTheCurrentFolder) {
  server.On("CWD /missing", Reply("550 No such folder\r\n"));
  Open();
  ASSERT_TRUE(socket->ChangeFolder("/pub"));
  // A 550 leaves KnownFolder at the last folder that was entered, and IsBusy at 0.
  EXPECT_FALSE(socket->ChangeFolder("/missing"));
  EXPECT_EQ(socket->KnownFolder(), "/pub");
  EXPECT_EQ(socket->IsBusy(), 0);
}

TEST_F(RemoteCommandsTest, DeleteCurrentFolderStepsUpFirst) {
  Open();
  ASSERT_TRUE(socket->ChangeFolder("/pub/old/"));
  // Removing the folder the socket is in sends CDUP first, and afterwards KnownFolder is empty
  // rather than the parent. "/pub/old" matches the known "/pub/old/" despite the missing slash.
  EXPECT_TRUE(socket->DeleteFolder("/pub/old"));
  EXPECT_EQ(socket->KnownFolder(), "");
  EXPECT_EQ(server.Lines(), (Lines{"CWD /pub/old/", "CDUP", "RMD /pub/old"}));
}

TEST_F(RemoteCommandsTest, RefusedCdupSendsNoRmd) {
  // Set replaces the CDUP answer given in SetUp.
  server.Set("CDUP", Reply("550 Cannot\r\n"));
  Open();
  ASSERT_TRUE(socket->ChangeFolder("/pub/old/"));
  // With the step up refused, DeleteFolder stops and RMD is never sent.
  EXPECT_FALSE(socket->DeleteFolder("/pub/old/"));
  EXPECT_EQ(server.Lines(), (Lines{"CWD /pub/old/", "CDUP"}));
}

TEST_F(RemoteCommandsTest, RenameRefusedAtRnfrSendsNoRnto) {
  server.On("RNFR /a", Reply("550 No such file\r\n"));
  server.On("RNFR /b", Reply("350 Ready\r\n"));
  server.On("RNTO", Reply("250 Renamed\r\n"));
  Open();
  // A refused RNFR ends the rename without RNTO. An accepted 350 is followed by RNTO with the new
  // name.
  EXPECT_FALSE(socket->Rename("/a", "/c"));
  EXPECT_TRUE(socket->Rename("/b", "/c"));
  EXPECT_EQ(server.Lines(), (Lines{"RNFR /a", "RNFR /b", "RNTO /c"}));
}

TEST_F(RemoteCommandsTest, SimpleCommandsAndTheirCodes) {
  struct Case {
    const char* name;
    std::function<Result(CFTPSocket&)> run;
    const char* sent;
    const char* reply;
    int result;
  };
  // Each case gives the call, the single line it must send, the fake's reply, and whether it
  // succeeds. Here 257, 250 and 200 count as success, while 550, 450 and 504 count as failure.
  const std::vector<Case> cases = {
      {"mkd", [](CFTPSocket& s) { return s.MakeFolder("/pub/new"); }, "MKD /pub/new", "257 \"/pub/new\" created\r\n", 1},
      {"mkd refused", [](CFTPSocket& s) { return s.MakeFolder("/x"); }, "MKD /x", "550 No\r\n", 0},
      {"dele", [](CFTPSocket& s) { return s.DeleteFile("/pub/f"); }, "DELE /pub/f", "250 Deleted\r\n", 1},
      {"dele refused", [](CFTPSocket& s) { return s.DeleteFile("/g"); }, "DELE /g", "450 Busy\r\n", 0},
      {"type i", [](CFTPSocket& s) { return s.SetBinary(); }, "TYPE I", "200 Binary\r\n", 1},
      {"type a", [](CFTPSocket& s) { return s.SetAscii(); }, "TYPE A", "504 No\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer fake;
    fake.On(c.sent, Reply(c.reply));
    auto s = test::ConnectTo(fake.Port());
    ASSERT_TRUE(s);
    EXPECT_EQ(c.run(*s).Ok(), c.result == 1);
    EXPECT_EQ(fake.Lines(), Lines{c.sent});
    EXPECT_EQ(s->IsBusy(), 0);
  }
}

TEST_F(RemoteCommandsTest, CurrentFolderSetsOrForgetsTheFolder) {
  Open();
  // CurrentFolder sends PWD, takes the quoted folder, adds a trailing slash and stores the result
  // as KnownFolder.
  EXPECT_EQ(socket->CurrentFolder(), "/pub/docs/");
  EXPECT_EQ(socket->KnownFolder(), "/pub/docs/");
  FakeFtpServer refusing;
  refusing.On("PWD", Reply("550 No\r\n"));
  auto other = test::ConnectTo(refusing.Port());
  ASSERT_TRUE(other);
  refusing.On("CWD", Reply("250 OK\r\n"));
  ASSERT_TRUE(other->ChangeFolder("/old/"));
  // A refused PWD returns an empty folder and also clears the folder remembered from the earlier
  // CWD.
  EXPECT_EQ(other->CurrentFolder(), "");
  EXPECT_EQ(other->KnownFolder(), "");
}

TEST_F(RemoteCommandsTest, VmsServerGetsVmsPaths) {
  // With the kind set to VaxVms, PWD's bracket form becomes a slash path whose device is kept
  // apart in VmsDevice. Later commands turn slash paths back into device:[dir.dir]file form, while
  // KnownFolder keeps the slash form.
  server.Set("PWD", Reply("257 \"DKA100:[USERS]\" is current directory.\r\n"));
  server.On("DELE", Reply("250 Deleted\r\n"));
  Open();
  socket->SetServerKind(static_cast<int>(ServerKind::VaxVms));
  EXPECT_EQ(socket->CurrentFolder(), "DKA100:/USERS/");
  EXPECT_EQ(socket->VmsDevice(), "DKA100:");
  EXPECT_TRUE(socket->ChangeFolder("/USERS/SMITH"));
  EXPECT_EQ(socket->KnownFolder(), "/USERS/SMITH");
  EXPECT_TRUE(socket->DeleteFile("/USERS/SMITH/REPORT.TXT"));
  EXPECT_EQ(server.Lines(), (Lines{"PWD", "CWD DKA100:[USERS.SMITH]", "DELE DKA100:[USERS.SMITH]REPORT.TXT"}));
}

// ABOR may draw zero, one or two replies. Abort sends NOOP behind it and reads up to the NOOP's
// 200, so the next command gets its own reply, which the PWD check at the end shows.
TEST_F(RemoteCommandsTest, AbortReadsEveryReplyUpToTheNoopBehindIt) {
  struct Case {
    const char* name;
    const char* aborReplies;
  };
  const Case cases[] = {
      {"426 then 226", "426 Transfer aborted\r\n226 Abort successful\r\n"},
      {"225 alone", "225 No transfer to abort\r\n"},
      {"the transfer's 226, then the abort's", "226 Transfer complete\r\n226 No transfer to abort\r\n"},
      {"no answer to ABOR at all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer fake;
    // An empty string stands for an empty script: the fake gives ABOR no answer at all.
    fake.On("ABOR", c.aborReplies[0] ? test::FtpScript{Reply(c.aborReplies)} : test::FtpScript{});
    fake.On("NOOP", Reply("200 NOOP ok\r\n"));
    fake.On("PWD", Reply("257 \"/pub/docs\" is current directory.\r\n"));
    auto s = test::ConnectTo(fake.Port());
    ASSERT_TRUE(s);
    DrainLog();
    EXPECT_TRUE(s->Abort());
    // The Telnet bytes are not part of the line.
    EXPECT_EQ(fake.Lines(), (Lines{"ABOR", "NOOP"}));
    Lines log = DrainLog();
    EXPECT_EQ(log.front(), "ABOR\r\n");
    EXPECT_EQ(log.back(), "200 NOOP ok\r\n");
    EXPECT_EQ(s->CurrentFolder(), "/pub/docs/");  // in step
  }
}

TEST_F(RemoteCommandsTest, AbortSendsItsNoopOnlyOnceTheServerAnswers) {
  // This server reads ABOR in the middle of a transfer together with
  // whatever followed it, keeps the ABOR and drops the rest.
  server.On("ABOR", test::FtpScript{test::Pause(200), test::DropInput(),
                                    Reply("426 ABORT\r\n226-Transfer aborted\r\n226 Done\r\n")});
  server.On("NOOP", Reply("200 NOOP ok\r\n"));
  Open();
  // The longer reply timeout outlasts the fake's 200 ms pause before it answers.
  socket->SetReplyTimeout(3000);
  // NOOP goes out only after ABOR's replies. Sent earlier, it would be dropped with the rest of
  // the input, and no 200 would ever come.
  EXPECT_TRUE(socket->Abort());
  EXPECT_EQ(server.Lines(), (Lines{"ABOR", "NOOP"}));
  Lines log = DrainLog();
  EXPECT_EQ(log.back(), "200 NOOP ok\r\n");
}

TEST_F(RemoteCommandsTest, AbortEndsWhenTheServerClosesOrIsSilent) {
  // A connection closed after the 426, or no reply within the 200 ms timeout, makes Abort fail.
  server.On("ABOR", test::FtpScript{Reply("426 Aborted\r\n"), test::CloseControl()});
  Open();
  EXPECT_FALSE(socket->Abort());

  FakeFtpServer silent;
  silent.On("ABOR", test::FtpScript{});
  auto quiet = test::ConnectTo(silent.Port());
  ASSERT_TRUE(quiet);
  quiet->SetReplyTimeout(200);
  EXPECT_FALSE(quiet->Abort());
}

TEST_F(RemoteCommandsTest, NoopIsNeitherLoggedNorEchoed) {
  server.On("NOOP", Reply("200 NOOP ok\r\n"));
  Open();
  // SendNoop reaches the server but writes nothing to the log, neither the command nor its reply.
  EXPECT_TRUE(socket->SendNoop());
  EXPECT_EQ(server.Lines(), Lines{"NOOP"});
  EXPECT_EQ(DrainLog(), Lines{});
}

TEST_F(RemoteCommandsTest, Reply421MarksTheConnectionForARerun) {
  server.On("MKD", Reply("421 Timeout\r\n"));
  Open();
  // A 421 to any command closes the connection and raises the rerun flag. TakeRerunFlag clears the
  // flag, so the second call gives 0.
  EXPECT_FALSE(socket->MakeFolder("/x"));
  EXPECT_EQ(socket->IsConnected(), 0);
  EXPECT_EQ(socket->TakeRerunFlag(), 1);
  EXPECT_EQ(socket->TakeRerunFlag(), 0);
}

}  // namespace
}  // namespace tarn
