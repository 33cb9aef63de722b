// What a server offers (FEAT) and the listing that follows from it: MLSD
// where offered, LIST where refused, the basic dialogue where not asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/FTPSocket.h"
#include "engine/ServerFeatures.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

using test::DataSend;
using test::FakeFtpServer;
using test::FtpScript;
using test::Reply;
using Lines = std::vector<std::string>;

// Wraps raw lines into a Reply with the Reply outcome, adding CR LF to each, so ParseFeatReply can
// be tested without a socket.
tarn::Reply FeatReply(std::vector<std::string> lines) {
  tarn::Reply reply;
  reply.outcome = tarn::Reply::Outcome::Reply;
  for (std::string& line : lines) reply.lines.push_back(line + "\r\n");
  return reply;
}

// The cases show that only a 211 reply counts and that a feature line must start with a blank.
// Matching ignores case and ignores the trailing * marks, and a longer word such as UTF8X does not
// match. MLST is usable with type and modify but not with type and perm only, nor without type.
TEST(ServerFeaturesTest, ReadsUtf8AndAUsableMlstFromTheFeatReply) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool utf8, mlsd;
  } cases[] = {
      {"both", {"211-Features:", " MLST type*;size*;modify*;perm;UNIX.mode;", " UTF8", "211 End"}, true, true},
      {"facts in any case, without their marks", {"211-Features", " mlst Type;Modify;", "211 End"}, false, true},
      {"no type fact", {"211-Features", " MLST size*;modify*;", "211 End"}, false, false},
      {"type alone", {"211-Features", " MLST type*;perm*;", "211 End"}, false, false},
      {"feature lines start with a blank", {"211-Features", "UTF8", "MLST type*;size*;", "211 End"}, false, false},
      {"another code offers nothing", {"214-Features", " UTF8", "214 End"}, false, false},
      {"refused", {"500 Unknown command"}, false, false},
      {"a longer word is no UTF8", {"211-Features", " UTF8X", " MLSTX type*;size*;", "211 End"}, false, false},
  };
  for (const Case& c : cases) {
    const ServerFeatures features = ParseFeatReply(FeatReply(c.lines));
    EXPECT_EQ(features.utf8, c.utf8) << c.name;
    EXPECT_EQ(features.mlsd, c.mlsd) << c.name;
  }
}

// OPTS MLST is asked for only when a fact the listing reads is offered
// without being sent by default, and then names every such fact offered.
TEST(ServerFeaturesTest, FactsOfferedButNotSentAreAskedForInOurOwnSpelling) {
  // Options are empty when every fact the listing reads is sent by default. Otherwise they name
  // every offered fact the listing reads, starred ones included, in a fixed order and spelling of
  // the code's own, whatever the server's order and case. Facts such as lang, charset or unique
  // are left out.
  struct Case {
    const char* facts;
    const char* options;
  } cases[] = {
      {"type*;size*;modify*;perm*;UNIX.mode*;", ""},
      {"type*;size*;modify*;", ""},
      {"type*;size*;modify;perm*;", "type;size;modify;perm;"},
      {"Type*;Size;unix.MODE;lang;media-type*;", "type;size;UNIX.mode;"},
      {"type*;size*;modify*;UNIX.owner;UNIX.group;charset*;", "type;size;modify;UNIX.owner;UNIX.group;"},
      // pyftpdlib: owners and groups only as numbers
      {"type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;",
       "type;size;modify;UNIX.mode;perm;UNIX.uid;UNIX.gid;"},
  };
  for (const Case& c : cases) {
    const ServerFeatures features =
        ParseFeatReply(FeatReply({"211-Features", std::string(" MLST ") + c.facts, "211 End"}));
    EXPECT_TRUE(features.mlsd) << c.facts;
    EXPECT_EQ(features.mlstOptions, c.options) << c.facts;
  }
}

class FeaturesTest : public ::testing::Test {
 protected:
  // A server that lists with LIST, answers FEAT with `feat` and MLSD with
  // `mlsd`; a connection to it that has asked for its features.
  void Open(const std::string& feat, FtpScript mlsd = {}) {
    // A new server for each call, so each loop iteration starts with no recorded lines and fresh
    // handlers.
    server = std::make_unique<FakeFtpServer>();
    server->On("TYPE", Reply("200 Type set\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("OPTS UTF8 ON", Reply("200 UTF8 set to on\r\n"))
        .On("LIST", FtpScript{Reply("150 Here\r\n"), DataSend(kList), Reply("226 Done\r\n")})
        .On("FEAT", Reply(feat));
    if (!mlsd.empty()) server->On("MLSD", mlsd);
    // Passive mode 1, which is why every listing below is preceded by PASV; ConnectTo has already
    // read the greeting.
    socket = test::ConnectTo(server->Port(), nullptr, 1);
    ASSERT_TRUE(socket);
    (void)socket->QuerySystem();
    // Sends FEAT and, depending on the reply, OPTS UTF8 ON and OPTS MLST, before any listing.
    socket->NegotiateFeatures();
  }
  // Writes the listing into dirlist.txt in the scratch folder and returns that file's bytes.
  std::string List() {
    LocalFile file;
    const std::string path = folder / "dirlist.txt";
    EXPECT_TRUE(file.Open(path, LocalFile::Mode::CreateOrTruncate));
    EXPECT_TRUE(socket->ListToFile(file));
    file.Close();
    return test::ReadAll(path);
  }
  // The commands after the log-on's SYST.
  Lines Sent() {
    Lines after;
    for (const std::string& line : server->Lines())
      if (line != "SYST") after.push_back(line);
    return after;
  }

  // The same five-byte file "a", once as a LIST line and once as MLSD facts.
  static constexpr const char* kList = "-rw-r--r-- 1 u g 5 Mar 05  2024 a\r\n";
  static constexpr const char* kFacts = "type=file;size=5;modify=20240305060708; a\r\n";
  test::TempRegistry registry;
  test::ScratchFolder folder;
  std::unique_ptr<FakeFtpServer> server;
  std::unique_ptr<CFTPSocket> socket;
};

TEST_F(FeaturesTest, AnOfferedMlsdListsTheFolderAndUtf8IsSwitchedOn) {
  Open("211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n211 End\r\n",
       FtpScript{Reply("150 Here\r\n"), DataSend(kFacts), Reply("226 Done\r\n")});
  EXPECT_TRUE(socket->Features().utf8);
  // The facts as sent, without the SYST line that opens a LIST text.
  EXPECT_EQ(List(), kFacts);
  EXPECT_TRUE(socket->LastListingWasMlsd());
  EXPECT_EQ(Sent(), (Lines{"FEAT", "OPTS UTF8 ON", "TYPE A", "PASV", "MLSD"}));
}

TEST_F(FeaturesTest, ARefusedMlsdFallsBackToListAndAnUnknownOneIsNotAskedAgain) {
  struct Case {
    const char* refusal;
    bool askedAgain;
  } cases[] = {{"500 Unknown command\r\n", false}, {"550 Not now\r\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    Open("211-Features:\r\n MLST type*;size*;\r\n211 End\r\n", FtpScript{Reply(c.refusal)});
    // After the fallback, the file holds the SYST line followed by the LIST text, as a LIST
    // listing always does.
    EXPECT_EQ(List(), socket->SystLine() + kList);
    EXPECT_FALSE(socket->LastListingWasMlsd());
    (void)List();
    // The failed MLSD already used one PASV, so the fallback LIST opens another data connection.
    Lines expected{"FEAT", "TYPE A", "PASV", "MLSD", "PASV", "LIST", "TYPE A", "PASV"};
    if (c.askedAgain) expected.insert(expected.end(), {"MLSD", "PASV"});
    // This FEAT offers no UTF8, so utf8 stays false and no OPTS UTF8 ON is sent.
    EXPECT_EQ(socket->Features().utf8, false);
    expected.push_back("LIST");
    EXPECT_EQ(Sent(), expected);
  }
}

TEST_F(FeaturesTest, FactsNotSentByDefaultAreAskedForBeforeTheFirstListing) {
  // size is offered without a *, so OPTS MLST asks for all three read facts before the first MLSD.
  Open("211-Features:\r\n MLST type*;size;modify*;\r\n211 End\r\n",
       FtpScript{Reply("150 Here\r\n"), DataSend(kFacts), Reply("226 Done\r\n")});
  EXPECT_EQ(List(), kFacts);
  EXPECT_EQ(Sent(), (Lines{"FEAT", "OPTS MLST type;size;modify;", "TYPE A", "PASV", "MLSD"}));
}

TEST_F(FeaturesTest, AServerWithoutFeaturesListsAsBefore) {
  // A refused FEAT changes nothing: the listing uses LIST with the SYST line in front.
  Open("500 FEAT not understood\r\n");
  EXPECT_EQ(List(), socket->SystLine() + kList);
  EXPECT_EQ(Sent(), (Lines{"FEAT", "TYPE A", "PASV", "LIST"}));
}

}  // namespace
}  // namespace tarn
