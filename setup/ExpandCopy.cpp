#include "setup/ExpandCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarn::setup {
namespace {

constexpr size_t kChunk = 64 * 1024;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// A chunk of input: the bytes read (0 at the end) or -1 on failure.
using ReadChunk = std::function<ssize_t(char* buffer, size_t size)>;
// Takes a chunk; false on failure.
using WriteChunk = std::function<bool(const char* data, size_t size)>;

// Moves every chunk from read to write, at most `limit` bytes in all.
bool Pump(const ReadChunk& read, const WriteChunk& write, uint64_t limit) {
  std::vector<char> buffer(kChunk);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    total += static_cast<uint64_t>(n);
    if (total > limit || !write(buffer.data(), static_cast<size_t>(n))) return false;
  }
}

ReadChunk FileReader(int fd) {
  return [fd](char* buffer, size_t size) {
    ssize_t n;
    do n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
  };
}

// Reads the source into fd: through zlib when compressed, as it is
// otherwise; never more than kMaxExpandedBytes.
bool CopyInto(const std::string& source, bool compressed, int fd) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return false;
  }
  const WriteChunk toFile = [fd](const char* data, size_t size) { return WriteAll(fd, data, size); };
  if (!compressed) {
    const bool ok = Pump(FileReader(in), toFile, kMaxExpandedBytes);
    close(in);
    return ok;
  }
  // gzdopen takes over the descriptor.
  gzFile z = gzdopen(in, "rb");
  if (!z) {
    close(in);
    return false;
  }
  gzbuffer(z, kChunk);
  const ReadChunk fromZip = [z](char* buffer, size_t size) -> ssize_t {
    const int n = gzread(z, buffer, static_cast<unsigned>(size));
    // Data that is not gzip would be passed through as it is: a file that
    // claims to be compressed and is not is a damaged distribution.
    return n < 0 || gzdirect(z) ? -1 : n;
  };
  bool ok = Pump(fromZip, toFile, kMaxExpandedBytes);
  int error = Z_OK;
  gzerror(z, &error);
  return gzclose(z) == Z_OK && ok && error == Z_OK;
}

}  // namespace

bool IsCompressedName(const std::string& name) { return !name.empty() && name.back() == '_'; }

bool ExpandCopy(const std::string& source, const std::string& destination, mode_t mode) {
  if (source == destination) return true;
  std::string temp = FolderOf(destination) + ".tarn-setup-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = CopyInto(source, IsCompressedName(FileName(source)), fd);
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), destination.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool CompressFile(const std::string& source, const std::string& destination) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  gzFile out = gzopen(destination.c_str(), "wb9");
  if (!out) {
    close(in);
    return false;
  }
  const WriteChunk toZip = [out](const char* data, size_t size) {
    return gzwrite(out, data, static_cast<unsigned>(size)) == static_cast<int>(size);
  };
  bool ok = Pump(FileReader(in), toZip, UINT64_MAX);
  close(in);
  ok = gzclose(out) == Z_OK && ok;
  if (!ok) unlink(destination.c_str());
  return ok;
}

}  // namespace tarn::setup
