/*
 * Builds the marker folder and file paths under the temporary folder, readies the folder before a
 * drag, reads and deletes the file the copy hook writes, and parses its one line into the
 * destination folder. The calls run in a fixed order: PrepareMarkerFolder before the drag,
 * TakeMarkerFile after it, then FolderFromMarker on what TakeMarkerFile returned.
 */
#include "session/DropMarker.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tarn {
namespace {

constexpr std::string_view kMarkerName = "tarndrop";
// A path, the hook's "/tarndrop" and CR LF fit in this with room to spare.
constexpr size_t kMaxMarkerFile = PATH_MAX + 64;

}  // namespace

std::string MarkerFolderIn(const std::string& tempFolder) {
  std::string folder = tempFolder;
  // Adds the missing "/", so an empty temporary folder gives "/tarndrop".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + std::string(kMarkerName);
}

std::string MarkerFileIn(const std::string& tempFolder) { return MarkerFolderIn(tempFolder) + "/tarndrop.dir"; }

std::optional<std::string> FolderFromMarker(std::string_view contents) {
  // For example, "/home/me/tarndrop\r\n" gives "/home/me/", and "/tarndrop\r\n" leaves an empty
  // path and gives "/". A relative path is refused.
  if (!contents.ends_with("\r\n")) return std::nullopt;
  contents.remove_suffix(2);
  constexpr std::string_view kSuffix = "/tarndrop";
  if (!contents.ends_with(kSuffix) || contents.find('\0') != std::string_view::npos) return std::nullopt;
  contents.remove_suffix(kSuffix.size());
  if (!contents.empty() && contents[0] != '/') return std::nullopt;
  return std::string(contents) + "/";
}

bool PrepareMarkerFolder(const std::string& tempFolder) {
  const std::string folder = MarkerFolderIn(tempFolder);
  // An existing folder is accepted here. lstat then refuses a link or a file that stands in its
  // place.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::string file = MarkerFileIn(tempFolder);
  return unlink(file.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> TakeMarkerFile(const std::string& tempFolder) {
  const std::string path = MarkerFileIn(tempFolder);
  // O_NOFOLLOW refuses a link. O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG
  // check then rejects.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Whatever is there in its place goes, so the next drag starts clean.
    unlink(path.c_str());
    return std::nullopt;
  }
  std::optional<std::string> contents;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxMarkerFile) {
    // The buffer is one byte larger than allowed, so a read that fills it shows that the file grew
    // past the limit.
    std::string bytes(kMaxMarkerFile + 1, '\0');
    size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    // A file that grew while it was read is not the hook's line.
    if (have <= kMaxMarkerFile) contents = bytes.substr(0, have);
  }
  close(fd);
  unlink(path.c_str());
  return contents;
}

}  // namespace tarn
