// A file's attributes as SFTP version 3 carries them. Each field counts only
// when its flag is set; a server may send any subset.
#pragma once

#include <cstdint>

namespace tarn {

class SftpPacketReader;
class SftpPacketWriter;

struct SftpAttributes {
  enum Flags : uint32_t {
    kSize = 0x00000001,
    kUidGid = 0x00000002,
    kPermissions = 0x00000004,
    kTimes = 0x00000008,  // access and modification time, together
    kExtended = 0x80000000,
  };

  uint32_t flags = 0;
  uint64_t size = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t permissions = 0;  // st_mode: the type bits and the permission bits
  uint32_t atime = 0;        // seconds since 1970, UTC
  uint32_t mtime = 0;

  bool Has(Flags flag) const { return (flags & flag) != 0; }
  bool IsFolder() const { return Has(kPermissions) && (permissions & 0170000) == 0040000; }
  bool IsLink() const { return Has(kPermissions) && (permissions & 0170000) == 0120000; }
};

// Reads the attributes; the extended pairs are skipped. False when the
// packet ends inside them.
bool ReadAttributes(SftpPacketReader& reader, SftpAttributes& attributes);
// Writes the flagged fields (never extended pairs).
void WriteAttributes(SftpPacketWriter& writer, const SftpAttributes& attributes);

}  // namespace tarn
