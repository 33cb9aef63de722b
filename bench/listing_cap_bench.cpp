// The memory a folder's entries take when a server lists millions of short
// MLSD entries: the listing goes through ListFolder (the listing file, the
// reading and the parsing, capped at CFTPDir::kMaxListingEntries) and the
// program's resident memory is read before, at its peak and while the
// entries are held.
// Usage: listing_cap_bench [lines]   (default 3,000,000)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "settings/TempFolder.h"
#include "engine/FTPSocket.h"
#include "engine/LogQueue.h"
#include "folders/FTPDir.h"
#include "folders/FolderListing.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0 && line[std::strlen(field)] == ':') return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarn;
  const size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3'000'000;
  test::TempRegistry registry;
  const std::string temp = (std::filesystem::temp_directory_path() / "tarn-listing-cap").string();
  std::filesystem::create_directories(temp);
  SetTheTempFolder(temp + "/");

  test::FakeFtpServer server;
  server.On("SYST", test::Reply("215 UNIX Type: L8\r\n"))
      .On("CWD", test::Reply("250 OK\r\n"))
      .On("TYPE", test::Reply("200 Type set\r\n"))
      .On("FEAT", test::Reply("211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n"))
      .On("MLSD", test::FtpScript{test::Reply("150 Here\r\n"),
                                  test::DataLines([](size_t i) { return "type=file;size=1; f" + std::to_string(i) + "\r\n"; },
                                                  lines),
                                  test::Reply("226 Done\r\n")});
  CFTPSocket socket(nullptr, 1);
  if (!socket.Create()) return 1;
  socket.AsyncSelect(AsyncSocket::kConnect | AsyncSocket::kClose);
  if (!socket.ConnectToServer("127.0.0.1", server.Port())) return 1;
  (void)socket.QuerySystem();
  socket.NegotiateFeatures();

  const long before = StatusKb("VmRSS");
  auto folder = std::make_shared<CFTPDir>(nullptr, "/pub");
  FolderListing listing = ListFolder(socket, folder);
  const long held = StatusKb("VmRSS");
  const long peak = StatusKb("VmHWM");
  const size_t kept = listing.entries.size();
  std::printf("%zu MLSD lines listed, %zu entries kept (cap %zu)\n", lines, kept, CFTPDir::kMaxListingEntries);
  std::printf("resident memory: %ld KiB before, %ld KiB peak, %ld KiB while the entries are held\n", before, peak,
              held);
  if (kept > 0)
    std::printf("%.0f bytes per entry held\n", static_cast<double>(held - before) * 1024.0 / static_cast<double>(kept));
  std::string line;
  while (TheLogQueue().Take(line))
    if (line.find("was cut") != std::string::npos) std::printf("log: %s", line.c_str());
  std::filesystem::remove_all(temp);
  return 0;
}
