// File operations behind the registry: capped reads, atomic replacement,
// the lock file and moving a damaged file aside.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

struct CappedRead {
  enum class Status { Ok, Missing, TooLarge, Error };
  Status status = Status::Error;
  std::string text;
};

// Reads the whole file, but never more than maxBytes.
CappedRead ReadFileCapped(const std::filesystem::path& path, size_t maxBytes);

// Creates the folder and its missing parents with mode 0700.
bool EnsurePrivateDirectory(const std::filesystem::path& dir);

// Writes text to a temporary file beside path (mode 0600), flushes it to
// disk and renames it over path, so readers see the old or the new file,
// never a part of one.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text);

// Renames path to path + ".damaged-<time>" (with a counter when that name is
// taken). The new name, or nullopt on failure.
std::optional<std::filesystem::path> MoveFileAside(const std::filesystem::path& path);

// An exclusive flock on a lock file, held until destruction.
class FileLock {
 public:
  // Nullopt when the lock file cannot be opened or the lock is still held
  // elsewhere after timeoutMs.
  static std::optional<FileLock> Acquire(const std::filesystem::path& path, int timeoutMs);
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tarn
