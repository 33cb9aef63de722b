// Copying distribution files: a file whose name ends in "_" is compressed
// (gzip, written by CompressFile) and is expanded; any other file is copied
// unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tarn::setup {

// An expanded file larger than this is refused: the distribution is
// untrusted input and must not fill the disk.
inline constexpr uint64_t kMaxExpandedBytes = uint64_t{1} << 30;

// Copies (expanding) source to destination with the given mode. Equal paths
// succeed without copying. The destination is written beside itself and
// renamed over the old file, so a file that is in use (a loaded library, a
// running program) is replaced and its users keep the old one. False, with
// the old destination untouched, when the source cannot be read, is not
// the compressed data its name promises, or the destination cannot be
// written.
bool ExpandCopy(const std::string& source, const std::string& destination, mode_t mode);

// Whether a distribution name stands for a compressed file.
bool IsCompressedName(const std::string& name);

// Writes the source compressed (gzip, best compression) to destination.
bool CompressFile(const std::string& source, const std::string& destination);

}  // namespace tarn::setup
