// One transfer or listing with the engine against a server on loopback, for
// bench/transfer_bench.sh. Connects, logs on (the password comes from the
// environment variable TARN_FTP_PASS, never from the command line), runs one
// operation in passive mode and prints its figures on one line:
//
//   ftp_transfer PORT USER get REMOTE-PATH SIZE LOCAL-PATH
//   ftp_transfer PORT USER put LOCAL-PATH REMOTE-FOLDER/
//   ftp_transfer PORT USER list REMOTE-FOLDER
//   ftp_transfer PORT USER mlsd REMOTE-FOLDER   (FEAT first; MLSD listing)
//
// With "--tls" first, the session requires explicit TLS (AUTH TLS, PROT P);
// the server's certificate must pass the check (SSL_CERT_FILE names the CA).
//
//   wall_s=1.234 cpu_s=0.567 bytes=1073741824 entries=0 maxrss_kib=5120 kernel_moved=1
//
// The times cover the whole session from the connect on (as the peers'
// process times do); the CPU time is the process's user plus system time;
// maxrss is the process's peak resident size; kernel_moved is 1 when the
// kernel moved a transfer's bytes (splice, sendfile) without our buffer. A download's local file must
// not exist (the engine would resume it). Exits 0 only when the operation
// succeeded.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/Profile.h"
#include "settings/Settings.h"
#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "model/FTPItem.h"
#include "model/Listing.h"
#include "model/ListingParser.h"
#include "model/ListingStream.h"
#include "platform/DateLocale.h"
#include "platform/LocalFile.h"
#include "tests/support/TempRegistry.h"
#include "transfer/RunTransfer.h"
#include "transfer/TransferItem.h"

namespace {

using namespace tarn;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ftp_transfer [--tls] PORT USER get REMOTE-PATH SIZE LOCAL-PATH\n"
               "       ftp_transfer PORT USER put LOCAL-PATH REMOTE-FOLDER/\n"
               "       ftp_transfer PORT USER list REMOTE-FOLDER\n"
               "       ftp_transfer PORT USER mlsd REMOTE-FOLDER\n"
               "(the password is taken from TARN_FTP_PASS)\n");
  return 2;
}

// The log lines so far, to stderr: the engine's dialogue when something
// fails. The password is never logged by the engine.
void DumpLog() {
  std::string line;
  while (TheLogQueue().Take(line)) std::fprintf(stderr, "  %s%s", line.c_str(), line.ends_with("\n") ? "" : "\n");
}

// A download item for a file of `size` bytes at `remotePath`.
std::unique_ptr<CTransferItem> DownloadItem(const std::string& remotePath, uint64_t size,
                                            const std::string& localPath) {
  static const DateLocale locale = DateLocale::UsEnglish();
  ListingContext context(locale, OleDate::FromParts(2026, 12, 11), 2026);
  size_t slash = remotePath.rfind('/');
  std::string line = "-rw-r--r--   1 owner    group    " + std::to_string(size) + " Mar 05  2024 " +
                     remotePath.substr(slash + 1);
  ServerKind kind = ServerKind::Unix;
  CFTPItem entry(kind, remotePath.substr(0, slash + 1), line, nullptr, context);
  return std::make_unique<CTransferItem>(CProfile("bench"), entry, localPath);
}

}  // namespace

int main(int argc, char** argv) {
  const bool tls = argc > 1 && std::string(argv[1]) == "--tls";
  if (tls) {
    --argc;
    ++argv;
  }
  if (argc < 5) return Usage();
  const int port = std::atoi(argv[1]);
  const std::string user = argv[2];
  const std::string operation = argv[3];
  const char* password = std::getenv("TARN_FTP_PASS");
  if (port <= 0 || !password) return Usage();

  test::TempRegistry registry;
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 60);

  auto start = std::chrono::steady_clock::now();
  Event stop;
  CFTPSocket socket(&stop, 1);
  if (tls) socket.SetTlsOptions(TlsOptions{Encryption::Require, "127.0.0.1", "", {}});
  if (!socket.Create() || !socket.AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose) ||
      !socket.ConnectToServer("127.0.0.1", port) || !socket.SecureControl() || !socket.Logon(user, password)) {
    std::fprintf(stderr, "ftp_transfer: cannot connect and log on to 127.0.0.1:%d\n", port);
    DumpLog();
    return 1;
  }

  bool ok = false;
  uint64_t bytes = 0;
  size_t entries = 0;
  if (operation == "get" && argc == 7) {
    uint64_t size = std::strtoull(argv[5], nullptr, 10);
    auto item = DownloadItem(argv[4], size, argv[6]);
    item->ascii = 0;
    ok = RunTransfer(socket, *item, &stop, nullptr, nullptr).Ok() && item->State() == TransferState::Complete;
    bytes = size;
  } else if (operation == "put" && argc == 6) {
    CTransferItem item(CProfile("bench"), argv[4], argv[5]);
    item.ascii = 0;
    ok = RunTransfer(socket, item, &stop, nullptr, nullptr).Ok() && item.State() == TransferState::Complete;
    bytes = item.size;
  } else if ((operation == "list" || operation == "mlsd") && argc == 5) {
    const bool mlsd = operation == "mlsd";
    if (mlsd) socket.NegotiateFeatures();
    std::string folder = argv[4];
    std::string listingPath = (std::filesystem::temp_directory_path() /
                               ("tarn-bench-list-" + std::to_string(::getpid()) + ".txt"))
                                  .string();
    // The folder view's part: the listing file written and the entries
    // parsed while the bytes arrive, as a folder lists itself.
    std::string folderPath = folder.ends_with("/") ? folder : folder + "/";
    const ListingContext context = ListingContext::ForNow();
    ListingStream stream(ServerKind::Unix, folderPath, nullptr, ListingOptions{}, context);
    LocalFile file;
    if (socket.ChangeFolder(folder) && file.Open(listingPath, LocalFile::Mode::CreateOrTruncate)) {
      ok = socket.ListToFile(file, CFTPSocket::kMaxListingBytes, &stream).Ok() &&
           socket.LastListingWasMlsd() == mlsd;
      file.Close();
      bytes = static_cast<uint64_t>(std::max<int64_t>(LocalFileSize(listingPath), 0));
      stream.Finish();
      entries = stream.Entries().entries.size();
    }
    std::filesystem::remove(listingPath);
  } else {
    return Usage();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = CpuSeconds();
  if (!ok) {
    std::fprintf(stderr, "ftp_transfer: %s failed\n", operation.c_str());
    DumpLog();
    return 1;
  }
  std::printf("wall_s=%.3f cpu_s=%.3f bytes=%llu entries=%zu maxrss_kib=%ld kernel_moved=%d\n", wall, cpu,
              static_cast<unsigned long long>(bytes), entries, PeakKib(), socket.LastTransferKernelMoved() ? 1 : 0);
  return 0;
}
