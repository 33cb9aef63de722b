// A local file for transfers. Opening for writing denies other writers and
// readers-for-sharing among our own processes (an advisory lock), so two
// sessions or two running copies never write one file at once; opening for
// reading denies writers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tarn {

class LocalFile {
 public:
  enum class Mode {
    Read,           // existing file, writers denied
    CreateOrTruncate,  // for writing; an existing file is emptied
    OpenExisting,   // for writing, keeping what the file holds
    Append,         // for writing at the end, creating the file when missing
  };

  LocalFile() = default;
  ~LocalFile() { Close(); }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // False when the file cannot be opened or another of our writers holds it.
  bool Open(const std::string& path, Mode mode);
  // Makes a new file of a name nobody else has, "<folder><stem>XXXXXX<suffix>"
  // (the stem shortened where the name would pass the file system's limit),
  // created exclusively with mode 0600 and opened for writing like
  // CreateOrTruncate. False with errno set when none can be made.
  bool CreateUnique(const std::string& folder, const std::string& stem, const std::string& suffix);
  // Exchanges the open files (and their locks) of the two.
  void Swap(LocalFile& other) noexcept;
  bool IsOpen() const { return fd_ >= 0; }
  // Bytes read, 0 at the end, -1 on an error.
  ssize_t Read(void* buffer, size_t length);
  // Writes every byte; false when the disk refused any of them.
  bool Write(const void* buffer, size_t length);
  // Moves up to `length` bytes waiting in the pipe `pipeFd` to the file at
  // its position without copying them through user memory (splice).
  // Returns the bytes moved, or -1 with errno set.
  ssize_t WriteFromPipe(int pipeFd, size_t length);
  // The file is a regular file (not a device, pipe or socket).
  bool IsRegular() const;
  // Moves to the end; returns the new position (the length), or -1.
  int64_t SeekToEnd();
  // Empties a file open for writing and moves to its start; an empty file
  // is left as it is (see CreateOrTruncate). False on an error.
  bool Truncate();
  int64_t Position() const;
  void Close();
  const std::string& Path() const { return path_; }
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The system's words for an error number ("No space left on device").
std::string SystemErrorText(int error);

// The size of a file, or -1 when there is none.
int64_t LocalFileSize(const std::string& path);
bool LocalFileExists(const std::string& path);
// The last part of a local path ("/tmp/a.txt" -> "a.txt").
std::string LocalFileName(const std::string& path);
// A local folder path with one trailing "/", or with none ("/" stays "/").
std::string WithTrailingSlash(std::string folder);
std::string WithoutTrailingSlash(std::string folder);

}  // namespace tarn
