// SFTP download and upload rates through the client, against OpenSSH's
// sftp-server over pipes (no SSH): what the protocol client and its
// pipelining cost, apart from the cipher. Prints MB/s for each direction.
// Usage: sftp_pipe_bench [MiB]   (256 unless given)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Event.h"
#include "sftp/SftpClient.h"
#include "tests/sftp/SftpServerProcess.h"
#include "tests/support/TempDir.h"

using namespace tarn;

namespace {

void Report(const char* what, uint64_t bytes, uint64_t ms, const Result& result) {
  if (!result.Ok()) {
    std::printf("%s failed: %s\n", what, result.Describe().c_str());
    return;
  }
  const double seconds = static_cast<double>(ms == 0 ? 1 : ms) / 1000.0;
  std::printf("%s: %llu bytes in %.2f s, %.1f MB/s\n", what, static_cast<unsigned long long>(bytes), seconds,
              static_cast<double>(bytes) / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  // The MiB count is shifted by 20, so the default 256 gives 268435456 bytes, always a whole
  // number of blocks.
  const uint64_t size = static_cast<uint64_t>(argc > 1 ? std::atoi(argv[1]) : 256) << 20;
  test::TempDir dir;
  const std::string path = (dir.path() / "big.bin").string();
  std::string block(1 << 20, '\0');
  // A 1 MiB pattern that varies with position, used to write the file and to feed the upload.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 1024);
  {
    std::ofstream out(path, std::ios::binary);
    for (uint64_t done = 0; done < size; done += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  test::SftpServerProcess server(dir.path().string());
  SftpClient client(server, 90000);
  if (Result init = client.Init(); !init.Ok()) {
    std::printf("sftp-server did not start: %s\n", init.Describe().c_str());
    return 1;
  }

  uint64_t received = 0;
  uint64_t start = TickCount();
  // Offset 0 to UINT64_MAX asks for the whole file; the callback only counts bytes and returns
  // true to go on.
  Result down = client.Download(path, 0, UINT64_MAX, [&](std::string_view bytes) {
    received += bytes.size();
    return true;
  }, {});
  Report("download", received, TickCount() - start, down);

  uint64_t sent = 0;
  start = TickCount();
  Result up = client.Upload((dir.path() / "up.bin").string(), 0, SftpUploadMode::Create, [&](char* buffer, size_t capacity) {
    const size_t at = static_cast<size_t>(sent % block.size());
    // Each chunk is capped by the caller's capacity, the bytes left and the rest of the current
    // block. For example, with capacity 32768 and 1040000 sent, 8576 bytes finish the block. Once
    // `sent` reaches `size`, it returns 0.
    const size_t n = static_cast<size_t>(std::min<uint64_t>({capacity, size - sent, block.size() - at}));
    std::memcpy(buffer, block.data() + at, n);
    sent += n;
    return static_cast<std::ptrdiff_t>(n);
  }, {});
  Report("upload", sent, TickCount() - start, up);
  // The exit status is 0 only when both directions succeeded.
  return down.Ok() && up.Ok() ? 0 : 1;
}
