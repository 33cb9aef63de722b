// Binary transfers over plain connections let the kernel move the bytes
// (splice for downloads, sendfile for uploads); ASCII transfers, and any
// transfer where the kernel refuses such moves, go through the buffer. Each
// way the bytes, the counts and the log lines must be the same.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "engine/FTPSocket.h"
#include "engine/Progress.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "transfer/RunTransfer.h"

namespace tarn {
namespace {

using test::DataReceive;
using test::DataSend;
using test::DrainLog;
using test::FakeFtpServer;
using test::FtpScript;
using test::Reply;

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;
#endif

// From now on the calling thread (and threads it starts) gets `error` for
// every splice and sendfile, as under a kernel or sandbox without them.
bool RefuseKernelMoves(int error) {
  if (kAuditArch == 0) return false;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_splice, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendfile, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class CountingProgress : public IProgress {
 public:
  void Update(uint64_t count) override {
    if (count < last) backwards = true;
    last = count;
  }
  Event& CancelEvent() override { return cancel; }
  int PollTimer() override { return kInfinite; }
  Event cancel;
  uint64_t last = 0;
  bool backwards = false;
};

// Several pipe loads, not a multiple of any chunk.
std::string Payload() {
  std::string bytes(3 * 1024 * 1024 + 4321, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

struct Case {
  const char* name;
  int ascii;
  size_t resumeFrom;  // bytes already in the local file (download), 0: none
  int refuse;         // errno the kernel answers splice and sendfile with, 0: none
  bool kernelMoves;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"binary", 0, 0, 0, true},
      {"binary, resumed at an odd offset", 0, 100001, 0, true},
      {"ascii", 1, 0, 0, false},
      {"binary, kernel without splice and sendfile (ENOSYS)", 0, 0, ENOSYS, false},
      {"binary, kernel refusing them (EINVAL)", 0, 0, EINVAL, false},
      {"binary, sandbox refusing them (EPERM)", 0, 0, EPERM, false},
      {"binary, resumed, kernel refusing", 0, 100001, EINVAL, false},
  };
  return cases;
}

// Runs `body` on a thread of its own, where a refusal installed stays.
template <typename Body>
void OnOwnThread(const Case& c, Body body) {
  std::thread([&] {
    if (c.refuse && !RefuseKernelMoves(c.refuse)) {
      ADD_FAILURE() << "cannot install the system-call filter";
      return;
    }
    body();
  }).join();
}

TEST(KernelMoveTest, DownloadsGiveTheSameFileWhicheverWayTheBytesMove) {
  const std::string data = Payload();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    test::TempRegistry registry;
    test::ScratchFolder folder;
    OnOwnThread(c, [&] {
      FakeFtpServer fake;
      fake.On("TYPE", Reply("200 Type set\r\n"));
      fake.On("REST", Reply("350 Restarting\r\n"));
      fake.On("RETR", FtpScript{Reply("150 Opening\r\n"), DataSend(data.substr(c.resumeFrom), 200000),
                                Reply("226 Done\r\n")});
      auto s = test::ConnectTo(fake.Port(), nullptr, 1);
      ASSERT_TRUE(s);
      const std::string local = folder / "file.bin";
      if (c.resumeFrom) test::WriteAll(local, data.substr(0, c.resumeFrom));
      auto item = test::DownloadItem("/pub/file.bin", data.size(), local);
      item->ascii = c.ascii;
      CountingProgress progress;
      DrainLog();
      EXPECT_TRUE(RunTransfer(*s, *item, nullptr, &progress.cancel, &progress).Ok());
      EXPECT_EQ(item->State(), TransferState::Complete);
      EXPECT_EQ(s->LastTransferKernelMoved(), c.kernelMoves);
      // An ASCII download's file has the conversion's own tests.
      if (!c.ascii) {
        EXPECT_TRUE(test::ReadAll(local) == data);
      }
      EXPECT_EQ(progress.last, data.size());
      EXPECT_FALSE(progress.backwards);
      EXPECT_EQ(item->StartOffset(), c.resumeFrom);
      const auto log = DrainLog();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back().rfind("file.bin transfer complete.  Received " + std::to_string(data.size()) + " bytes in ", 0),
                0u)
          << log.back();
    });
  }
}

TEST(KernelMoveTest, UploadsSendTheSameBytesWhicheverWayTheyMove) {
  const std::string data = Payload();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (c.resumeFrom) continue;  // uploads start at the file's beginning
    test::TempRegistry registry;
    test::ScratchFolder folder;
    OnOwnThread(c, [&] {
      FakeFtpServer fake;
      fake.On("TYPE", Reply("200 Type set\r\n")).On("CWD", Reply("250 OK\r\n"));
      fake.On("STOR", FtpScript{Reply("150 Ok to send\r\n"), DataReceive(), Reply("226 Stored\r\n")});
      auto s = test::ConnectTo(fake.Port(), nullptr, 1);
      ASSERT_TRUE(s);
      const std::string local = folder / "file.bin";
      test::WriteAll(local, data);
      CTransferItem item(CProfile("test"), local, "/incoming/");
      item.ascii = c.ascii;
      CountingProgress progress;
      DrainLog();
      EXPECT_TRUE(RunTransfer(*s, item, nullptr, &progress.cancel, &progress).Ok());
      EXPECT_EQ(item.State(), TransferState::Complete);
      EXPECT_EQ(s->LastTransferKernelMoved(), c.kernelMoves);
      ASSERT_EQ(fake.Uploads().size(), 1u);
      // The payload holds no line ends to convert only by chance; compare
      // with what an ASCII upload puts on the wire.
      std::string wire;
      if (c.ascii) {
        // A CR goes before every LF that has none before it.
        for (size_t i = 0; i < data.size(); ++i) {
          if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) wire += '\r';
          wire += data[i];
        }
      }
      EXPECT_TRUE(fake.Uploads()[0] == (c.ascii ? wire : data));
      EXPECT_EQ(progress.last, data.size());
      EXPECT_FALSE(progress.backwards);
      const auto log = DrainLog();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back().rfind("file.bin transfer complete.  Received " + std::to_string(data.size()) + " bytes in ", 0),
                0u)
          << log.back();
    });
  }
}

}  // namespace
}  // namespace tarn
