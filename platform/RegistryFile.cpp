/*
 * Does the registry's file work with POSIX calls. It reads a whole file under a byte cap, creates
 * owner-only folders, and replaces a file through a flushed temporary copy renamed over the
 * target. It also renames a damaged file to a free name and holds an exclusive flock on a lock
 * file. Fd closes each descriptor on every early return, and SyncDirectory follows each rename so
 * the new directory entry reaches disk as well.
 */
#include "platform/RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/Event.h"

namespace tarn {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether close succeeded.
  bool Close() {
    // fd_ is cleared before closing so the destructor cannot close the same number again; the
    // result matters because close can be where a delayed write error first shows.
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

// Loops because write may take only part of the text; an EINTR is retried, and any other error
// returns false.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Makes a rename inside dir durable.
void SyncDirectory(const std::filesystem::path& dir) {
  Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

std::filesystem::path ParentOf(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

// The status stays Error unless a step below sets another one: Missing only for ENOENT, so a
// permission failure or a non-regular file such as a folder or FIFO reads as Error. Every failure
// or overrun returns an empty text.
CappedRead ReadFileCapped(const std::filesystem::path& path, size_t maxBytes) {
  CappedRead result;
  // Without blocking: a FIFO in the file's place must not hold start-up.
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) result.status = CappedRead::Status::Missing;
    return result;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return result;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    result.status = CappedRead::Status::TooLarge;
    return result;
  }
  result.text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.text.clear();
      return result;
    }
    if (n == 0) break;
    // The file may have grown since fstat.
    if (result.text.size() + static_cast<size_t>(n) > maxBytes) {
      result.text.clear();
      result.status = CappedRead::Status::TooLarge;
      return result;
    }
    result.text.append(buffer, static_cast<size_t>(n));
  }
  result.status = CappedRead::Status::Ok;
  return result;
}

bool EnsurePrivateDirectory(const std::filesystem::path& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  std::filesystem::path parent = dir.parent_path();
  // The parent != dir test stops the recursion at "/", whose parent path is itself; an existing
  // non-directory on the way fails the whole call.
  if (!parent.empty() && parent != dir && !EnsurePrivateDirectory(parent)) return false;
  if (mkdir(dir.c_str(), 0700) == 0) return true;
  // Another process may have created it meanwhile.
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The temporary name is fixed, beside the target, so two writers of one path must not run at once;
// the registry holds its lock around each replacement.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  // O_TRUNC is left out on purpose: the file is truncated only after fstat shows a regular file,
  // and O_NOFOLLOW refuses a symbolic link at the temporary name.
  Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (fd.get() < 0) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd.get(), 0) != 0) return false;
  // fchmod sets 0600 even on a leftover temporary file that had another mode; fsync before the
  // rename makes the data durable before the name points at it.
  bool ok = fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), text) && fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) {
    SyncDirectory(ParentOf(path));
    return true;
  }
  unlink(temp.c_str());
  return false;
}

std::optional<std::filesystem::path> MoveFileAside(const std::filesystem::path& path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // Tries the bare stamp first, then stamp-1 up to stamp-999; lstat tests a name without following
  // a link, and any error other than ENOENT gives up.
  for (int n = 0; n < 1000; ++n) {
    std::filesystem::path aside = path;
    aside += std::string(".damaged-") + stamp;
    if (n > 0) aside += "-" + std::to_string(n);
    struct stat st;
    if (lstat(aside.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return std::nullopt;
    if (rename(path.c_str(), aside.c_str()) != 0) return std::nullopt;
    SyncDirectory(ParentOf(path));
    return aside;
  }
  return std::nullopt;
}

std::optional<FileLock> FileLock::Acquire(const std::filesystem::path& path, int timeoutMs) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::nullopt;
  // The descriptor goes into lock at once, so every early return below closes it.
  FileLock lock(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // flock has no time-out: retry a non-blocking attempt with short sleeps.
  // The lock is held only while one file is replaced, so waits are short.
  uint64_t start = TickCount();
  int sleepMs = 1;
  // Naps grow 1, 2, 4, 8, then 16 ms each and stay within the time left unless that is kInfinite;
  // an EINTR is retried like a held lock.
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
    int left = RemainingMs(start, timeoutMs);
    if (left == 0) return std::nullopt;
    int nap = left == kInfinite ? sleepMs : std::min(sleepMs, left);
    std::this_thread::sleep_for(std::chrono::milliseconds(nap));
    sleepMs = std::min(sleepMs * 2, 16);
  }
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor releases the flock this object held before it takes over the
    // other's.
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the flock
}

}  // namespace tarn
