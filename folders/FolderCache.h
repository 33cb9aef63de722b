// A site's cache file: the document's folder list in the object archive
// (a count, one "CFTPDir" object record per folder with its "CFTPItem"
// entries, then the current folder's path). Files live in the per-user cache
// folder, one per profile, and are replaced atomically. A cache file is
// untrusted: anything the writer would not have written fails the load.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "folders/FolderRegistry.h"

namespace tarn {

// A cache file larger than this is not read.
inline constexpr int64_t kMaxCacheFileBytes = int64_t{256} << 20;

// The archive of the folders (in order) and the current folder's path ("" without one).
std::vector<uint8_t> WriteFolderCache(const std::vector<std::shared_ptr<CFTPDir>>& folders, const CFTPDir* current);
std::vector<uint8_t> WriteFolderCache(const CFolderRegistry& registry);

// The folders of an archive, each with the given session and no tree,
// refreshing clear; nothing when the archive is not exactly one the writer
// makes (schema, class, references, truncation, counts, lengths, unsafe
// names, trailing bytes).
std::optional<FolderCacheContents> ReadFolderCache(std::span<const uint8_t> bytes, IFolderSession* session);

// The per-user cache folder, "$XDG_CACHE_HOME/tarnwick/" (an absolute
// XDG_CACHE_HOME only) or "~/.cache/tarnwick/"; "" when no home is known.
std::string CacheFolder();
// The profile name as one file name: "%", "/", "\\", control characters and
// a leading "." percent-encoded, then ".dat". Distinct names give distinct
// file names, none of them "." or ".." or holding a "/".
std::string CacheFileName(std::string_view profileName);

// Creates the folder (and missing parents) with mode 0700 and makes it 0700
// when it exists. False when that fails.
bool PrepareCacheFolder(const std::string& folder);

// The write(2) a file write goes through; tests inject failures.
using WriteFunction = ssize_t (*)(int fd, const void* buffer, size_t length);

// Replaces the file with the bytes: a temporary file in the same folder,
// written, synced and renamed over it, then the folder synced. On any
// failure the temporary file is removed, the old file stays as it was and
// the result is false.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         WriteFunction write = nullptr);

// The file's bytes (read with writers denied), or nothing when it is
// missing, unreadable or larger than the cap.
std::optional<std::vector<uint8_t>> ReadCacheFileBytes(const std::string& path,
                                                       int64_t cap = kMaxCacheFileBytes);

// The profile's cache file in a folder ("" for the per-user cache folder).
std::string CacheFilePath(std::string_view profileName, const std::string& folder = {});
// Writes the registry's folders to the profile's cache file. False on any
// error (the caller ignores it; the previous file stays intact).
bool SaveFolderCache(const CFolderRegistry& registry, std::string_view profileName, const std::string& folder = {});
// Replaces the registry's folders by those of the profile's cache file.
// False (the registry untouched) when the file is missing or unreadable.
bool LoadFolderCache(CFolderRegistry& registry, std::string_view profileName, IFolderSession* session,
                     const std::string& folder = {});
// Removes the profile's cache file; true when none is left.
bool DeleteFolderCache(std::string_view profileName, const std::string& folder = {});

}  // namespace tarn
