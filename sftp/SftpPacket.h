// The packets of the SFTP protocol, version 3: their numbers, a writer that
// builds one and a reader that takes one apart. Every read is checked
// against the packet's end, so a malformed packet is found, never overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

namespace sftp {

inline constexpr uint32_t kVersion = 3;

enum PacketType : uint8_t {
  kInit = 1,
  kVersionReply = 2,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kWrite = 6,
  kLStat = 7,
  kFStat = 8,
  kSetStat = 9,
  kFSetStat = 10,
  kOpenDir = 11,
  kReadDir = 12,
  kRemove = 13,
  kMkDir = 14,
  kRmDir = 15,
  kRealPath = 16,
  kStat = 17,
  kRename = 18,
  kReadLink = 19,
  kSymLink = 20,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
  kExtended = 200,
  kExtendedReply = 201,
};

enum StatusCode : uint32_t {
  kOk = 0,
  kEof = 1,
  kNoSuchFile = 2,
  kPermissionDenied = 3,
  kFailure = 4,
  kBadMessage = 5,
  kNoConnection = 6,
  kConnectionLost = 7,
  kOpUnsupported = 8,
};

enum OpenFlags : uint32_t {
  kOpenRead = 0x01,
  kOpenWrite = 0x02,
  kOpenAppend = 0x04,
  kOpenCreate = 0x08,
  kOpenTruncate = 0x10,
  kOpenExclusive = 0x20,
};

// The largest packet accepted from a server, counted as its length field
// counts (type byte and payload). OpenSSH sends at most 256 KiB; the rest
// is room for the header of a full data packet.
inline constexpr uint32_t kMaxPacketLength = 256 * 1024 + 1024;
// A handle is at most 256 bytes long.
inline constexpr size_t kMaxHandleLength = 256;

}  // namespace sftp

// Builds one packet: the length field is filled in by Finish().
class SftpPacketWriter {
 public:
  // A request: its type and id.
  SftpPacketWriter(uint8_t type, uint32_t id);
  // A packet without an id (INIT).
  explicit SftpPacketWriter(uint8_t type);

  SftpPacketWriter& U8(uint8_t value);
  SftpPacketWriter& U32(uint32_t value);
  SftpPacketWriter& U64(uint64_t value);
  SftpPacketWriter& String(std::string_view value);

  // The packet's bytes so far: tests and the upload append raw data.
  std::string& Bytes() { return bytes_; }
  // Fills in the length and hands the packet over.
  std::string Finish();

 private:
  std::string bytes_;
};

// Takes apart one packet's bytes after the length field: the type, then the
// fields in order. Each getter returns false, and leaves the reader failed,
// when the packet ends too soon.
class SftpPacketReader {
 public:
  explicit SftpPacketReader(std::string_view bytes) : rest_(bytes) {}

  bool U8(uint8_t& value);
  bool U32(uint32_t& value);
  bool U64(uint64_t& value);
  // A string of at most `maxLength` bytes; a longer one fails the reader.
  // The view points into the packet.
  bool String(std::string_view& value, size_t maxLength = sftp::kMaxPacketLength);
  // Skips a string, whatever its length within the packet.
  bool SkipString();

  size_t Remaining() const { return rest_.size(); }
  bool Failed() const { return failed_; }

 private:
  bool Take(size_t count, std::string_view& taken);

  std::string_view rest_;
  bool failed_ = false;
};

}  // namespace tarn
