// The SFTP client against a scripted server: hostile and broken replies,
// silence, cancel, and the bounds on what a server may send.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/LogQueue.h"
#include "sftp/SftpClient.h"
#include "tests/sftp/ScriptedSftpChannel.h"

namespace tarn {
namespace {

using test::DataReply;
using test::HandleReply;
using test::NameReply;
using test::ScriptedSftpChannel;
using test::SftpRequest;
using test::StatusReply;
using Kind = Result::Kind;

// Reply time-out, in milliseconds, passed to every client the rig builds, so the silent-server
// case gives up after a fraction of a second.
constexpr int kReplyTimeoutMs = 200;

// Bytes that do not repeat every 256 places, because the i / 251 term drifts the sequence: i = 0
// gives 0, i = 256 gives (33536 + 1) & 0xFF = 1, and i = 251 gives 32882 & 0xFF = 114. A chunk
// written or read at the wrong offset therefore shows up as a mismatch.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// Drains the global log queue until Take reports nothing left, returning the lines in the order
// they were queued.
std::vector<std::string> TakeLog() {
  std::vector<std::string> lines;
  std::string line;
  while (TheLogQueue().Take(line)) lines.push_back(line);
  return lines;
}

// A scripted server and a client started on it.
struct Rig {
  // Discards log lines left by earlier tests, so TheLogShowsEachOperationOnOneLine compares only
  // the lines its own calls wrote.
  Rig() { TakeLog(); }

  Result Init() { return client.Init(); }
  Result Stat(const std::string& path = "/x") {
    SftpAttributes attributes;
    return client.Stat(path, attributes);
  }
  // The sink appends each chunk to `got` and accepts it while sinkTakes is still positive before
  // the decrement: with sinkTakes = 3 the first three chunks are taken and the fourth is refused,
  // which stands for a local file that can take no more. The trailing {} gives no progress
  // callback.
  Result Download(uint64_t offset = 0, uint64_t maxBytes = UINT64_MAX) {
    return client.Download("/f", offset, maxBytes, [this](std::string_view b) {
      got.append(b);
      return sinkTakes-- > 0;
    }, {});
  }
  // The source copies at most `capacity` bytes of `content` from `at` and returns 0 once all of it
  // is sent. As soon as `at` has reached failSourceAt it returns -1, a failed local read. `at`
  // lives in this call, so each Upload starts at byte 0.
  Result Upload(const std::string& content) {
    size_t at = 0;
    return client.Upload("/up", 0, SftpUploadMode::Create, [&](char* buffer, size_t capacity) -> std::ptrdiff_t {
      if (at >= failSourceAt) return -1;
      const size_t n = std::min(capacity, content.size() - at);
      content.copy(buffer, n, at);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    }, {});
  }
  // Each entry's name is recorded, and the visitor returns false when the count reaches
  // stopListingAt. The default of -1 never matches, so only the cap or the server ends the
  // listing. Totals land in `summary`.
  Result List(size_t maxEntries = 100) {
    return client.ListFolder("/d", maxEntries, [this](const SftpDirEntry& e) {
      names.push_back(e.name);
      return static_cast<int>(names.size()) != stopListingAt;
    }, summary);
  }

  // Declared before `client`, so the channel exists before the client that is built on it.
  ScriptedSftpChannel server;
  SftpClient client{server, kReplyTimeoutMs};
  std::string got;
  // So large that a download never runs the sink out unless a case lowers it.
  int sinkTakes = 1 << 30;
  size_t failSourceAt = SIZE_MAX;
  std::vector<std::string> names;
  int stopListingAt = -1;
  SftpListSummary summary;
};

TEST(SftpClient, InitKeepsTheExtensionsAndRefusesAnotherVersion) {
  struct Case {
    uint32_t version;
    bool accepted;
  };
  for (const Case& c : {Case{3, true}, Case{4, false}, Case{2, false}}) {
    SCOPED_TRACE(c.version);
    Rig rig;
    rig.server.On(sftp::kInit, [&](const SftpRequest&) {
      rig.server.Reply(test::VersionReply(c.version, {"posix-rename@openssh.com", "statvfs@openssh.com"}));
    });
    Result init = rig.Init();
    ASSERT_EQ(rig.server.requests.size(), 1u);
    // An INIT packet carries the client's version where other requests carry an id, so the id
    // recorded is the version the client asked for.
    EXPECT_EQ(rig.server.requests[0].id, 3u) << "the version asked for";
    if (c.accepted) {
      EXPECT_TRUE(init.Ok()) << init.Describe();
      EXPECT_TRUE(rig.client.HasExtension("posix-rename@openssh.com"));
      EXPECT_TRUE(rig.client.HasExtension("statvfs@openssh.com"));
      EXPECT_FALSE(rig.client.HasExtension("limits@openssh.com"));
      EXPECT_TRUE(rig.Stat().Ok());
    } else {
      // Only version 3 is accepted. Another version refuses Init, and the client then fails each
      // later call as ConnectionLost without sending a request.
      EXPECT_EQ(init.kind, Kind::Refused);
      EXPECT_NE(init.text.find("version " + std::to_string(c.version)), std::string::npos) << init.text;
      EXPECT_EQ(rig.Stat().kind, Kind::ConnectionLost);
      EXPECT_EQ(rig.server.requests.size(), 1u) << "nothing is sent to a server of another version";
    }
  }
}

// Each case breaks the protocol in one way: the call ends with the
// connection lost, and every later call fails the same way without sending.
TEST(SftpClient, AProtocolViolationMakesTheClientUnusable) {
  struct Case {
    const char* name;
    uint8_t type;  // the request answered badly
    std::function<std::string(const SftpRequest&)> reply;
    std::function<Result(Rig&)> call;
    const char* says;  // what the failure's text names
  };
  auto stat = [](Rig& rig) { return rig.Stat(); };
  auto download = [](Rig& rig) { return rig.Download(); };
  auto list = [](Rig& rig) { return rig.List(); };
  auto upload = [](Rig& rig) { return rig.Upload(std::string(100000, 'u')); };
  const std::vector<Case> cases = {
      {"a reply with another id", sftp::kStat,
       [](const SftpRequest& r) { return test::AttrsReply(r.id + 1, SftpAttributes{}); }, stat, "not asked"},
      {"a READ answered with more than asked", sftp::kRead,
       [](const SftpRequest& r) { return DataReply(r.id, std::string(32 * 1024 + 1, 'x')); }, download,
       "answered with more"},
      {"an empty data reply", sftp::kRead, [](const SftpRequest& r) { return DataReply(r.id, ""); }, download,
       "empty data"},
      {"a packet length of 2^31", sftp::kStat,
       [](const SftpRequest&) { return std::string("\x80\x00\x00\x00\x69\x00\x00\x00\x01", 9); }, stat,
       "2147483648 bytes"},
      {"a READDIR count of 2^31 in a short packet", sftp::kReadDir,
       [](const SftpRequest& r) {
         // The count claims 2^31 names, but only two strings and a flags word follow, far too few
         // bytes for that many entries.
         return SftpPacketWriter(sftp::kName, r.id).U32(0x80000000u).String("a").String("b").U32(0).Finish();
       },
       list, "claims 2147483648 names"},
      {"a handle longer than 256 bytes", sftp::kOpen,
       [](const SftpRequest& r) { return HandleReply(r.id, std::string(300, 'h')); }, download, "handle"},
      {"data in reply to a STAT", sftp::kStat, [](const SftpRequest& r) { return DataReply(r.id, "x"); }, stat,
       "attributes was due"},
      {"attributes cut short", sftp::kStat,
       [](const SftpRequest& r) {
         // The flags promise a size, but only a 4-byte value follows where the 8-byte size is due.
         return SftpPacketWriter(sftp::kAttrs, r.id).U32(SftpAttributes::kSize).U32(7).Finish();
       },
       stat, "malformed attributes"},
      {"a write acknowledged that was never sent", sftp::kWrite,
       [](const SftpRequest& r) { return StatusReply(r.id + 1000, sftp::kOk); }, upload, "not waiting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // A file for the READ and OPEN cases to serve; the other cases never read it.
    rig.server.file = Pattern(200000);
    ASSERT_TRUE(rig.Init().Ok());
    // Installed only after Init, so INIT is answered correctly and only the request under test is
    // broken.
    rig.server.On(c.type, [&](const SftpRequest& r) { rig.server.Reply(c.reply(r)); });
    Result failed = c.call(rig);
    EXPECT_EQ(failed.kind, Kind::ConnectionLost) << failed.Describe();
    EXPECT_NE(failed.text.find("The server broke the SFTP protocol"), std::string::npos) << failed.text;
    EXPECT_NE(failed.text.find(c.says), std::string::npos) << failed.text;
    // The failure is sticky: the later Stat returns the same text and adds no request to the
    // server's record.
    const size_t sent = rig.server.requests.size();
    Result later = rig.Stat("/y");
    EXPECT_EQ(later.kind, Kind::ConnectionLost);
    EXPECT_EQ(later.text, failed.text);
    EXPECT_EQ(rig.server.requests.size(), sent) << "nothing is sent after the violation";
  }
}

TEST(SftpClient, AStatusBecomesARefusalWithTheServersText) {
  struct Case {
    uint32_t code;
    std::string message;
    int expectedCode;
    std::string expectedText;
  };
  // kBadMessage maps to code 500, the others to 550. An empty message is replaced by a text for
  // the status code. In the last case the CR and LF become '?', so a server's text cannot add a
  // line of its own.
  const std::vector<Case> cases = {
      {sftp::kNoSuchFile, "No such file", 550, "No such file"},
      {sftp::kPermissionDenied, "", 550, "Permission denied"},
      {sftp::kFailure, "Failure", 550, "Failure"},
      {sftp::kOpUnsupported, "Operation unsupported", 550, "Operation unsupported"},
      {sftp::kBadMessage, "Bad message", 500, "Bad message"},
      {sftp::kNoSuchFile, "gone\r\n220 fake", 550, "gone??220 fake"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedText);
    Rig rig;
    ASSERT_TRUE(rig.Init().Ok());
    rig.server.On(sftp::kStat, [&](const SftpRequest& r) { rig.server.Reply(StatusReply(r.id, c.code, c.message)); });
    Result refused = rig.Stat();
    EXPECT_EQ(refused.kind, Kind::Refused);
    EXPECT_EQ(refused.code, c.expectedCode);
    EXPECT_EQ(refused.text, c.expectedText);
    // The refused reply was consumed, so the reply to this next request is matched to it.
    EXPECT_TRUE(rig.client.MakeFolder("/still/usable").Ok()) << "a refusal leaves the client in step";
  }
}

TEST(SftpClient, AttributesCarryEveryFieldAndSkipTheExtendedPairs) {
  Rig rig;
  ASSERT_TRUE(rig.Init().Ok());
  std::vector<SftpDirEntry> entries;
  bool sent = false;
  // The first READDIR gets the two names and every later one gets EOF, which ends the listing.
  rig.server.On(sftp::kReadDir, [&](const SftpRequest& r) {
    if (sent) return rig.server.Reply(StatusReply(r.id, sftp::kEof));
    sent = true;
    SftpPacketWriter names(sftp::kName, r.id);
    names.U32(2);
    for (uint32_t i = 0; i < 2; ++i) {
      names.String("big" + std::to_string(i)).String("-rw-r--r-- big");
      // Every flag is set, including the extended one with two pairs. Those pairs must be skipped
      // exactly, or the second entry's name would be read from the wrong bytes.
      names.U32(SftpAttributes::kSize | SftpAttributes::kUidGid | SftpAttributes::kPermissions |
                SftpAttributes::kTimes | SftpAttributes::kExtended)
          .U64((5ull << 30) + i)
          .U32(1000)
          .U32(100)
          .U32(0100644)
          .U32(1600000000)
          .U32(4000000000u)
          .U32(2)
          .String("a@example.com")
          .String("1")
          .String("b@example.com")
          .String("2");
    }
    rig.server.Reply(names.Finish());
  });
  SftpListSummary summary;
  ASSERT_TRUE(rig.client.ListFolder("/d", 100, [&](const SftpDirEntry& e) {
    entries.push_back(e);
    return true;
  }, summary).Ok());
  ASSERT_EQ(entries.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const SftpAttributes& a = entries[i].attributes;
    EXPECT_EQ(entries[i].name, "big" + std::to_string(i));
    // A size above 4 GiB proves all 64 bits are kept. An mtime of 4000000000 lies above the signed
    // 32-bit range.
    EXPECT_EQ(a.size, (5ull << 30) + i) << "sizes of 4 GiB and more";
    EXPECT_EQ(a.uid, 1000u);
    EXPECT_EQ(a.gid, 100u);
    EXPECT_EQ(a.permissions, 0100644u);
    EXPECT_EQ(a.atime, 1600000000u);
    EXPECT_EQ(a.mtime, 4000000000u);
    EXPECT_FALSE(a.IsFolder());
    EXPECT_FALSE(a.IsLink());
  }
}

// Eight names arrive and two are kept. Six are left out while skippedNames is 4, so two of the
// left-out names are dropped without being counted.
TEST(SftpClient, NamesThatCannotBeFileNamesAreLeftOutAndCounted) {
  Rig rig;
  ASSERT_TRUE(rig.Init().Ok());
  bool sent = false;
  rig.server.On(sftp::kReadDir, [&](const SftpRequest& r) {
    if (sent) return rig.server.Reply(StatusReply(r.id, sftp::kEof));
    sent = true;
    rig.server.Reply(NameReply(r.id, {{".", {}},
                                      {"..", {}},
                                      {"a/b", {}},
                                      {std::string("nul\0x", 5), {}},
                                      {"", {}},
                                      {std::string(SftpClient::kMaxNameLength + 1, 'n'), {}},
                                      {"cr\r\nlf", {}},
                                      {"plain.txt", {}}}));
  });
  ASSERT_TRUE(rig.List().Ok());
  // A CR or LF is a legal byte of a Unix name, and a name travels back to
  // the server only inside a counted string.
  EXPECT_EQ(rig.names, (std::vector<std::string>{"cr\r\nlf", "plain.txt"}));
  EXPECT_EQ(rig.summary.entries, 2u);
  EXPECT_EQ(rig.summary.skippedNames, 4u);
  EXPECT_FALSE(rig.summary.capped);
  // One CLOSE, for the folder's handle, after EOF ends the listing.
  EXPECT_EQ(rig.server.CountOf(sftp::kClose), 1u);
}

// Each case table row gives the reply, maxEntries, the name at which the caller stops, and the
// expected entries and capped flag.
TEST(SftpClient, AListingStopsAtTheCapOrWhenTheCallerSaysSo) {
  // Each READDIR answers two names that can be file names and one that cannot.
  auto endless = [](const SftpRequest& r) {
    const std::string n = std::to_string(r.id);
    return NameReply(r.id, {{"a" + n, {}}, {"b" + n, {}}, {"c/" + n, {}}});
  };
  // Only names that are left out: the bound on names read still ends it.
  auto unusable = [](const SftpRequest& r) { return NameReply(r.id, {{"x/y", {}}}); };
  struct Case {
    const char* name;
    std::function<std::string(const SftpRequest&)> reply;
    size_t maxEntries;
    int stopAt;
    size_t entries;
    bool capped;
  };
  // With a cap of 5 and two usable names per reply, the third reply reaches the cap and capped is
  // set. With the caller stopping at 3, the visitor returns false on the third name and capped
  // stays false. With unusable names only, nothing is kept, yet the listing still ends capped.
  const std::vector<Case> cases = {
      {"the cap", endless, 5, -1, 5, true},
      {"the caller", endless, 100, 3, 3, false},
      {"names left out", unusable, 10, -1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.Init().Ok());
    rig.server.On(sftp::kReadDir, [&](const SftpRequest& r) { rig.server.Reply(c.reply(r)); });
    rig.stopListingAt = c.stopAt;
    ASSERT_TRUE(rig.List(c.maxEntries).Ok());
    EXPECT_EQ(rig.names.size(), c.entries);
    EXPECT_EQ(rig.summary.entries, c.entries);
    EXPECT_EQ(rig.summary.capped, c.capped);
    // READDIR requests stay bounded even when no name is ever kept. For a cap of 5 that is at most
    // 13.
    EXPECT_LE(rig.server.CountOf(sftp::kReadDir), 2 * c.maxEntries + 3);
    EXPECT_EQ(rig.server.CountOf(sftp::kClose), 1u) << "the handle is closed";
  }
}

TEST(SftpClient, ASilentServerTimesOutAndTheClientIsNotUsedAgain) {
  Rig rig;
  ASSERT_TRUE(rig.Init().Ok());
  // The handler answers nothing, so Stat waits out kReplyTimeoutMs.
  rig.server.On(sftp::kStat, [](const SftpRequest&) {});
  Result silent = rig.Stat();
  EXPECT_EQ(silent.kind, Kind::TimedOut);
  const size_t sent = rig.server.requests.size();
  std::vector<std::string> names;
  Result later = rig.List();
  EXPECT_EQ(later.kind, Kind::ConnectionLost);
  // The later call carries the time-out's text, though it fails as ConnectionLost.
  EXPECT_NE(later.text.find("Timed out"), std::string::npos) << later.text;
  EXPECT_EQ(rig.server.requests.size(), sent);
}

TEST(SftpClient, CancelDuringADownloadStopsItAndTheClient) {
  Rig rig;
  // Four MiB, so the cancel falls well before the end. What arrived before it must be an exact
  // prefix of the file.
  rig.server.file = Pattern(4 << 20);
  ASSERT_TRUE(rig.Init().Ok());
  rig.server.receivesBeforeCancel = 100;
  Result cancelled = rig.Download();
  EXPECT_EQ(cancelled.kind, Kind::Cancelled);
  EXPECT_GT(rig.got.size(), 0u);
  EXPECT_LT(rig.got.size(), rig.server.file.size());
  EXPECT_EQ(rig.got, rig.server.file.substr(0, rig.got.size()));
  EXPECT_EQ(rig.Stat().kind, Kind::ConnectionLost);
}

TEST(SftpClient, ShortAndReorderedReadsArriveInOrder) {
  Rig rig;
  // 777 bytes past a whole number of MiB, so the last read is shorter than the rest.
  rig.server.file = Pattern(3 * 1024 * 1024 + 777);
  ASSERT_TRUE(rig.Init().Ok());
  // Replies are held back and sent later, possibly out of order. mostHeld records the most
  // requests outstanding at once.
  rig.server.holdReplies = true;
  rig.server.On(sftp::kRead, [&](const SftpRequest& r) {
    std::string reply = rig.server.ReadFromFile(r);
    // Every third read is answered with a third of what it asked.
    if (r.id % 3 == 0 && reply[4] == static_cast<char>(sftp::kData)) {
      SftpPacketReader fields = r.Fields();
      std::string_view handle;
      uint64_t offset = 0;
      uint32_t length = 0;
      fields.String(handle) && fields.U64(offset) && fields.U32(length);
      // A third of what remains within the asked length, but at least one byte: a request for
      // 32768 bytes gets 10922. The client must ask again for the rest and still deliver the bytes
      // in order.
      const size_t n = std::max<size_t>(1, std::min<size_t>(length, rig.server.file.size() - offset) / 3);
      reply = DataReply(r.id, std::string_view(rig.server.file).substr(offset, n));
    }
    rig.server.Reply(reply);
  });
  uint64_t reported = 0;
  Result done = rig.client.Download("/f", 0, UINT64_MAX, [&](std::string_view b) {
    rig.got.append(b);
    return true;
  }, [&](uint64_t bytes) { reported = bytes; });
  ASSERT_TRUE(done.Ok()) << done.Describe();
  EXPECT_TRUE(rig.got == rig.server.file);
  EXPECT_EQ(reported, rig.server.file.size());
  // The client keeps exactly kRequestsInFlight reads outstanding at its peak.
  EXPECT_EQ(rig.server.mostHeld, SftpClient::kRequestsInFlight);
}

TEST(SftpClient, AnUploadKeepsItsWritesInFlightAndMatchesEachAnswer) {
  Rig rig;
  ASSERT_TRUE(rig.Init().Ok());
  rig.server.holdReplies = true;
  const std::string content = Pattern(5 * 1024 * 1024 + 5);
  ASSERT_TRUE(rig.Upload(content).Ok());
  EXPECT_TRUE(rig.server.written == content);
  EXPECT_EQ(rig.server.mostHeld, SftpClient::kRequestsInFlight);
  // Whole chunks plus one write for the remainder. With a chunk of 32768 bytes that would be 160
  // full writes and one of 5 bytes.
  EXPECT_EQ(rig.server.CountOf(sftp::kWrite), content.size() / SftpClient::kChunkSize + 1);
}

TEST(SftpClient, ADownloadStopsAtTheCallersBound) {
  struct Case {
    uint64_t offset;
    uint64_t maxBytes;
    bool accepted;
  };
  // Each case gives an offset and a bound. A bound that ends exactly at the end of the file is
  // accepted. A bound that stops short is refused with code 0, yet exactly maxBytes have reached
  // the sink. A bound of 0 on a non-empty file is refused too.
  const size_t size = 100000;
  for (const Case& c : {Case{0, size, true}, Case{0, size - 1, false}, Case{1000, size - 1000, true},
                        Case{1000, 50000, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.maxBytes));
    Rig rig;
    rig.server.file = Pattern(size);
    ASSERT_TRUE(rig.Init().Ok());
    Result result = rig.Download(c.offset, c.maxBytes);
    if (c.accepted) {
      EXPECT_TRUE(result.Ok()) << result.Describe();
    } else {
      EXPECT_EQ(result.kind, Kind::Refused);
      EXPECT_EQ(result.code, 0);
    }
    EXPECT_EQ(rig.got.size(), c.maxBytes) << "never more than the bound";
    EXPECT_TRUE(rig.got == rig.server.file.substr(c.offset, c.maxBytes));
    // After stopping early, the client has read the replies owed to reads still in flight, so the
    // Stat reply is matched to Stat.
    EXPECT_TRUE(rig.Stat().Ok()) << "the replies owed were read";
  }
}

TEST(SftpClient, TransferFailuresLeaveTheClientInStep) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> script;
    std::function<Result(Rig&)> call;
    Kind kind;
    std::string text;
  };
  const std::string content = Pattern(1 << 20);
  auto upload = [&content](Rig& rig) { return rig.Upload(content); };
  const std::vector<Case> cases = {
      {"a write refused", [](Rig& rig) {
         rig.server.On(sftp::kWrite, [&rig](const SftpRequest& r) {
           // Only write id 7 is refused, with "Disk full". Writes before and after it succeed, and
           // their replies must still be drained.
           rig.server.Reply(StatusReply(r.id, r.id == 7 ? sftp::kFailure : sftp::kOk, r.id == 7 ? "Disk full" : ""));
         });
       },
       upload, Kind::Refused, "Disk full"},
      {"the close refused", [](Rig& rig) {
         rig.server.On(sftp::kClose, [&rig](const SftpRequest& r) {
           rig.server.Reply(StatusReply(r.id, sftp::kFailure, "Quota exceeded"));
         });
       },
       upload, Kind::Refused, "Quota exceeded"},
      {"the local file unreadable", [](Rig& rig) { rig.failSourceAt = 200000; }, upload, Kind::LocalFile, ""},
      {"a read refused", [](Rig& rig) {
         rig.server.On(sftp::kRead, [&rig](const SftpRequest& r) {
           // Only read id 9 is refused. The other reads are served from the file.
           rig.server.Reply(r.id == 9 ? StatusReply(r.id, sftp::kPermissionDenied, "Permission denied")
                                      : rig.server.ReadFromFile(r));
         });
       },
       [](Rig& rig) { return rig.Download(); }, Kind::Refused, "Permission denied"},
      {"the local file full", [](Rig& rig) { rig.sinkTakes = 3; }, [](Rig& rig) { return rig.Download(); },
       Kind::LocalFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.server.file = Pattern(1 << 20);
    ASSERT_TRUE(rig.Init().Ok());
    c.script(rig);
    Result failed = c.call(rig);
    EXPECT_EQ(failed.kind, c.kind) << failed.Describe();
    // An empty expected text skips the text check, for the local-file cases.
    if (!c.text.empty()) {
      EXPECT_EQ(failed.text, c.text);
    }
    // Whatever failed, the remote handle is closed exactly once.
    EXPECT_EQ(rig.server.CountOf(sftp::kClose), 1u) << "the handle is closed";
    EXPECT_TRUE(rig.Stat().Ok()) << "the replies owed were read";
  }
}

TEST(SftpClient, TheLogShowsEachOperationOnOneLine) {
  Rig rig;
  ASSERT_TRUE(rig.Init().Ok());
  SftpAttributes attributes;
  // With `true`, the rename replaces an existing target, and the log line says "(replacing)".
  rig.client.Rename("/a", "/b", true);
  rig.server.On(sftp::kStat, [&](const SftpRequest& r) { rig.server.Reply(StatusReply(r.id, sftp::kNoSuchFile, "No such file")); });
  // The CR and LF in the path are logged as '?', so the path cannot begin a log line of its own.
  rig.client.Stat("/evil\r\nDELE x", attributes);
  const std::vector<std::string> lines = TakeLog();
  EXPECT_EQ(lines, (std::vector<std::string>{"SFTP: version 3, extensions: posix-rename@openssh.com",
                                             "SFTP: rename /a to /b (replacing)",
                                             "SFTP: stat /evil??DELE x: No such file"}));
}

}  // namespace
}  // namespace tarn
