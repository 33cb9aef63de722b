#include "platform/LocalFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace tarn {

bool LocalFile::Open(const std::string& path, Mode mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::CreateOrTruncate: flags |= O_WRONLY | O_CREAT; break;
    case Mode::OpenExisting: flags |= O_WRONLY; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT; break;
  }
  // Opened without blocking: a FIFO or device in the file's place would
  // otherwise hold the open until someone else opens its other end. Only a
  // regular file is used.
  int fd = open(path.c_str(), flags | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  // Readers share; a writer excludes every other opener of ours.
  if (flock(fd, (mode == Mode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  // Truncate only once the lock is ours, never under another writer; and
  // only a file that has bytes: on ext4 a truncation to zero makes the
  // file's close wait for the writeback of everything written after it,
  // which costs a fresh 1 GiB download a third of a second.
  if (mode == Mode::CreateOrTruncate) {
    if (fstat(fd, &st) != 0 || (st.st_size > 0 && ftruncate(fd, 0) != 0)) {
      close(fd);
      return false;
    }
  }
  if (mode == Mode::Append) lseek(fd, 0, SEEK_END);
  fd_ = fd;
  path_ = path;
  return true;
}

bool LocalFile::CreateUnique(const std::string& folder, const std::string& stem, const std::string& suffix) {
  Close();
  static constexpr size_t kRandom = 6;
  const size_t room = NAME_MAX - kRandom - std::min<size_t>(suffix.size(), NAME_MAX - kRandom);
  std::string path = folder + stem.substr(0, room) + std::string(kRandom, 'X') + suffix;
  const int fd = mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    unlink(path.c_str());
    errno = error;
    return false;
  }
  fd_ = fd;
  path_ = std::move(path);
  return true;
}

void LocalFile::Swap(LocalFile& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(path_, other.path_);
}

ssize_t LocalFile::Read(void* buffer, size_t length) {
  for (;;) {
    ssize_t n = read(fd_, buffer, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool LocalFile::Write(const void* buffer, size_t length) {
  const char* p = static_cast<const char*>(buffer);
  while (length > 0) {
    ssize_t n = write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t LocalFile::WriteFromPipe(int pipeFd, size_t length) {
  for (;;) {
    const ssize_t n = splice(pipeFd, nullptr, fd_, nullptr, length, SPLICE_F_MOVE);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool LocalFile::IsRegular() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t LocalFile::SeekToEnd() { return lseek(fd_, 0, SEEK_END); }

int64_t LocalFile::Position() const { return fd_ < 0 ? -1 : lseek(fd_, 0, SEEK_CUR); }

void LocalFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool LocalFile::Truncate() {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  if (st.st_size > 0 && ftruncate(fd_, 0) != 0) return false;
  return lseek(fd_, 0, SEEK_SET) == 0;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

int64_t LocalFileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

bool LocalFileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string LocalFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace tarn
