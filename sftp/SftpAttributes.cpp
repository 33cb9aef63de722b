/*
 * Reads and writes the SFTP attribute block: a flags word, followed only by the fields whose bits
 * are set, in the order size, uid/gid, permissions, times, extended pairs.
 */
#include "sftp/SftpAttributes.h"

#include "sftp/SftpPacket.h"

namespace tarn {

// The target is reset first so fields absent from the flags keep their defaults, and any short
// read fails the whole block. Extended pairs are skipped, not stored.
bool ReadAttributes(SftpPacketReader& reader, SftpAttributes& a) {
  a = SftpAttributes{};
  if (!reader.U32(a.flags)) return false;
  if (a.Has(SftpAttributes::kSize) && !reader.U64(a.size)) return false;
  if (a.Has(SftpAttributes::kUidGid) && !(reader.U32(a.uid) && reader.U32(a.gid))) return false;
  if (a.Has(SftpAttributes::kPermissions) && !reader.U32(a.permissions)) return false;
  if (a.Has(SftpAttributes::kTimes) && !(reader.U32(a.atime) && reader.U32(a.mtime))) return false;
  if (a.Has(SftpAttributes::kExtended)) {
    uint32_t count = 0;
    if (!reader.U32(count)) return false;
    // Each pair takes at least eight bytes, so the packet's end bounds the loop.
    for (uint32_t i = 0; i < count; ++i) {
      if (!reader.SkipString() || !reader.SkipString()) return false;
    }
  }
  return true;
}

void WriteAttributes(SftpPacketWriter& writer, const SftpAttributes& a) {
  // The extended bit is cleared because no extended pairs are written; a set bit would make the
  // peer expect a count that never follows.
  const uint32_t flags = a.flags & ~static_cast<uint32_t>(SftpAttributes::kExtended);
  writer.U32(flags);
  if (flags & SftpAttributes::kSize) writer.U64(a.size);
  if (flags & SftpAttributes::kUidGid) writer.U32(a.uid).U32(a.gid);
  if (flags & SftpAttributes::kPermissions) writer.U32(a.permissions);
  if (flags & SftpAttributes::kTimes) writer.U32(a.atime).U32(a.mtime);
}

}  // namespace tarn
