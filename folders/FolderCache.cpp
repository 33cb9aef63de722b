/*
 * Saves and restores a profile's remote folder cache. WriteFolderCache turns the folders and the
 * current folder's path into an archive of a count, one object record per folder and a final path
 * text; ReadFolderCache checks every part and returns nothing unless the bytes parse completely.
 * The file lives under tarnwick/ in XDG_CACHE_HOME, or else in the home folder's .cache, named
 * from the escaped profile name. SaveFolderCache prepares a private folder and replaces the file
 * through a temporary file and rename; LoadFolderCache reads it with a size cap and hands the
 * registry only a complete result.
 */
#include "folders/FolderCache.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/Archive.h"
#include "platform/LocalFile.h"

namespace tarn {

namespace {

// The smallest record of one folder: its tag, no entries, two empty texts
// and the stale mark.
constexpr size_t kMinFolderRecord = 2 + 2 + 1 + 1 + 4;

// HOME counts only when absolute; otherwise the password database entry for the real user id is
// used, and an empty result means no home folder was found.
std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string FolderOf(const std::string& path) {
  // For "/a/b" the folder is "/a", for "/b" it is "/", and a bare name lies in ".".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

ssize_t WriteAll(int fd, const uint8_t* p, size_t length, WriteFunction write) {
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    // A write interrupted by a signal is retried; a write of zero bytes counts as failure rather
    // than looping forever, and a partial write advances the pointer and goes round again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> WriteFolderCache(const std::vector<std::shared_ptr<CFTPDir>>& folders, const CFTPDir* current) {
  ArchiveWriter out;
  // A folder path the reader would refuse (a NUL from a server's reply) is
  // left out with its folder.
  auto cacheable = [](const std::shared_ptr<CFTPDir>& f) { return f->GetPath().find('\0') == std::string::npos; };
  // The count uses the same test as the loop, so it matches the records written.
  out.WriteCount(static_cast<uint32_t>(std::count_if(folders.begin(), folders.end(), cacheable)));
  for (const auto& folder : folders) {
    if (!cacheable(folder)) continue;
    out.WriteNewObject(CFTPDir::kClassName, CFTPDir::kSchema);
    folder->Serialize(out);
  }
  // With no current folder an empty path is written.
  out.WriteText(current ? current->GetPath() : std::string());
  return out.Take();
}

std::vector<uint8_t> WriteFolderCache(const CFolderRegistry& registry) {
  return WriteFolderCache(registry.Folders(), registry.Current());
}

std::optional<FolderCacheContents> ReadFolderCache(std::span<const uint8_t> bytes, IFolderSession* session) {
  ArchiveReader in(bytes);
  uint32_t count = 0;
  if (!in.ReadCount(count, kMinFolderRecord)) return std::nullopt;
  FolderCacheContents contents;
  contents.folders.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Only new objects of the folder class: the writer never writes null
    // objects or references, and a reference would alias a folder already
    // owned.
    ObjectTag tag;
    if (!in.ReadObjectTag(tag) || tag.kind != ObjectTag::Kind::New || tag.className != CFTPDir::kClassName ||
        tag.schema != CFTPDir::kSchema)
      return std::nullopt;
    // Each folder starts from the cache constructor, with no session, and gets the caller's
    // session only after its record reads in full.
    auto folder = std::make_unique<CFTPDir>();
    if (!folder->Serialize(in)) return std::nullopt;
    folder->session = session;
    contents.folders.push_back(std::move(folder));
  }
  if (!in.ReadText(contents.currentPath) || contents.currentPath.find('\0') != std::string::npos) return std::nullopt;
  // Trailing bytes after the current path make the whole cache invalid, as does any earlier read
  // failure.
  if (!in.Ok() || !in.AtEnd()) return std::nullopt;
  return contents;
}

std::string CacheFolder() {
  const char* xdg = getenv("XDG_CACHE_HOME");
  std::string base;
  // XDG_CACHE_HOME counts only when absolute; with HOME at "/home/u" the result is
  // "/home/u/.cache/tarnwick/", always ending in "/".
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.cache";
  }
  if (base.back() != '/') base += '/';
  return base + "tarnwick/";
}

std::string CacheFileName(std::string_view profileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(profileName.size() + 4);
  for (size_t i = 0; i < profileName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(profileName[i]);
    // Percent, both separators, control characters, DEL and a leading dot become "%" and two
    // upper-case hex digits, so ".a/b" gives "%2Ea%2Fb.dat"; escaping "%" itself keeps different
    // profile names on different file names.
    if (c == '%' || c == '/' || c == '\\' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    } else {
      name += static_cast<char>(c);
    }
  }
  return name + ".dat";
}

bool PrepareCacheFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  // Each missing component is made private; existing parents are left alone.
  size_t pos = 1;
  // For "/a/b/" the parts tried are "/a", "/a/b" and "/a/b/"; one that exists fails mkdir with
  // EEXIST and is passed over.
  while (pos <= folder.size()) {
    size_t slash = folder.find('/', pos);
    if (slash == std::string::npos) slash = folder.size();
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    pos = slash + 1;
  }
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  struct stat st;
  if (stat(trimmed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The final folder, new or old, must be a directory and is set to mode 0700 when its permission
  // bits differ.
  if ((st.st_mode & 0777) != 0700 && chmod(trimmed.c_str(), 0700) != 0) return false;
  return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, WriteFunction write) {
  if (!write) write = ::write;
  const std::string folder = FolderOf(path);
  // A leading "." never clashes with a cache file name (those escape it).
  std::string temp = folder + "/.tarn-write-XXXXXX";
  // The temporary file sits in the target's folder so rename replaces the target within one file
  // system, and its contents are flushed with fsync before the rename.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes.data(), bytes.size(), write) == 0 && fsync(fd) == 0;
  // close is checked even after a failure, and any failure removes the temporary file and leaves
  // the old target in place.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; a failure here is ignored since the file
  // is already in place.
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadCacheFileBytes(const std::string& path, int64_t cap) {
  LocalFile file;
  if (!file.Open(path, LocalFile::Mode::Read)) return std::nullopt;
  struct stat st;
  // The cap is checked on the size fstat reports and again while reading, since the file may grow
  // between the two.
  if (fstat(file.Handle(), &st) != 0 || st.st_size < 0 || st.st_size > cap) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t piece[4096];
  for (;;) {
    const ssize_t n = file.Read(piece, sizeof piece);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (static_cast<int64_t>(bytes.size()) + n > cap) return std::nullopt;
    bytes.insert(bytes.end(), piece, piece + n);
  }
  return bytes;
}

std::string CacheFilePath(std::string_view profileName, const std::string& folder) {
  std::string base = folder.empty() ? CacheFolder() : folder;
  // An empty folder argument means the default cache folder; with no home folder found the path is
  // empty and save, load and delete all return false.
  if (base.empty()) return {};
  if (base.back() != '/') base += '/';
  return base + CacheFileName(profileName);
}

bool SaveFolderCache(const CFolderRegistry& registry, std::string_view profileName, const std::string& folder) {
  const std::string path = CacheFilePath(profileName, folder);
  if (path.empty() || !PrepareCacheFolder(FolderOf(path))) return false;
  const std::vector<uint8_t> bytes = WriteFolderCache(registry);
  return WriteFileAtomically(path, bytes);
}

bool LoadFolderCache(CFolderRegistry& registry, std::string_view profileName, IFolderSession* session,
                     const std::string& folder) {
  const std::string path = CacheFilePath(profileName, folder);
  if (path.empty()) return false;
  std::optional<std::vector<uint8_t>> bytes = ReadCacheFileBytes(path);
  if (!bytes) return false;
  std::optional<FolderCacheContents> contents = ReadFolderCache(*bytes, session);
  if (!contents) return false;
  // The registry is touched only after the bytes parse completely.
  registry.Adopt(std::move(*contents));
  return true;
}

bool DeleteFolderCache(std::string_view profileName, const std::string& folder) {
  const std::string path = CacheFilePath(profileName, folder);
  if (path.empty()) return false;
  // A cache that is already gone counts as deleted.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tarn
