/*
 * Encodes and decodes SFTP packet fields, all integers big-endian. The writer reserves four zero
 * bytes for the length, appends the type and, for requests, the id, then each field; Finish
 * back-fills the length and moves the buffer out. The reader consumes fields from a view through
 * Take, whose failure latches: once one read runs short or a string is too long, every later read
 * fails too.
 */
#include "sftp/SftpPacket.h"

namespace tarn {

SftpPacketWriter::SftpPacketWriter(uint8_t type, uint32_t id) : SftpPacketWriter(type) { U32(id); }

SftpPacketWriter::SftpPacketWriter(uint8_t type) {
  // Placeholder for the length field, overwritten by Finish.
  bytes_.assign(4, '\0');
  U8(type);
}

SftpPacketWriter& SftpPacketWriter::U8(uint8_t value) {
  bytes_.push_back(static_cast<char>(value));
  return *this;
}

SftpPacketWriter& SftpPacketWriter::U32(uint32_t value) {
  // Most significant byte first: 0x01020304 appends 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
  return *this;
}

SftpPacketWriter& SftpPacketWriter::U64(uint64_t value) {
  U32(static_cast<uint32_t>(value >> 32));
  return U32(static_cast<uint32_t>(value));
}

SftpPacketWriter& SftpPacketWriter::String(std::string_view value) {
  U32(static_cast<uint32_t>(value.size()));
  bytes_.append(value);
  return *this;
}

std::string SftpPacketWriter::Finish() {
  // The length excludes its own four bytes: a 9-byte buffer (4 + type + id) gives 5.
  const auto length = static_cast<uint32_t>(bytes_.size() - 4);
  for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
  return std::move(bytes_);
}

bool SftpPacketReader::Take(size_t count, std::string_view& taken) {
  // A failed reader stays failed even when enough bytes remain, so a caller can read several
  // fields and check Failed() once.
  if (failed_ || rest_.size() < count) {
    failed_ = true;
    return false;
  }
  taken = rest_.substr(0, count);
  rest_.remove_prefix(count);
  return true;
}

bool SftpPacketReader::U8(uint8_t& value) {
  std::string_view b;
  if (!Take(1, b)) return false;
  value = static_cast<uint8_t>(b[0]);
  return true;
}

bool SftpPacketReader::U32(uint32_t& value) {
  std::string_view b;
  if (!Take(4, b)) return false;
  value = 0;
  for (char c : b) value = (value << 8) | static_cast<uint8_t>(c);
  return true;
}

bool SftpPacketReader::U64(uint64_t& value) {
  uint32_t high = 0, low = 0;
  if (!U32(high) || !U32(low)) return false;
  value = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool SftpPacketReader::String(std::string_view& value, size_t maxLength) {
  uint32_t length = 0;
  if (!U32(length)) return false;
  // Checked before Take, so an oversized length fails the reader even when that many bytes are
  // present.
  if (length > maxLength) {
    failed_ = true;
    return false;
  }
  return Take(length, value);
}

bool SftpPacketReader::SkipString() {
  std::string_view ignored;
  // Uses the default bound of kMaxPacketLength.
  return String(ignored);
}

}  // namespace tarn
