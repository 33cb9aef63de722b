// Listing a folder: OPENDIR, READDIR until the end, CLOSE.
#include <cstdint>
#include <limits>

#include "sftp/SftpClient.h"

namespace tarn {
namespace {

// The least a name takes in a NAME reply: its length, the long name's
// length and the attribute flags.
constexpr size_t kLeastNameBytes = 12;

// "." and ".." are never handed to the caller and are not counted as skipped names.
bool IsListedName(std::string_view name) { return name != "." && name != ".."; }

// Rejects names that cannot be a single path component: empty, longer than kMaxNameLength, or
// holding a slash or NUL.
bool CanBeName(std::string_view name) {
  return !name.empty() && name.size() <= SftpClient::kMaxNameLength &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

Result SftpClient::ListFolder(const std::string& path, size_t maxEntries, const EntryFn& each,
                              SftpListSummary& summary) {
  // Reset before any early return, so a failed call reports zero counts.
  summary = SftpListSummary{};
  if (Result u = Usable(); !u.Ok()) return u;
  const std::string line = "list " + Shown(path);
  const uint32_t id = NextId();
  std::string handle;
  if (Result opened = OpenHandle(SftpPacketWriter(sftp::kOpenDir, id).String(path).Finish(), id, handle);
      !opened.Ok()) {
    return Logged(line, opened);
  }
  Result listed = ReadDirectory(handle, maxEntries, each, summary);
  // After a break no CLOSE is sent, since the session is out of step; otherwise the handle is
  // closed even when the listing failed.
  if (broken_) return Logged(line, listed);
  Result closed = CloseHandle(handle);
  std::string counts = " (" + std::to_string(summary.entries) + " entries";
  if (summary.skippedNames > 0) counts += ", " + std::to_string(summary.skippedNames) + " names that cannot be file names left out";
  if (summary.capped) counts += ", cut at " + std::to_string(maxEntries);
  // A listing failure outranks the close result, which counts only when the listing succeeded.
  return Logged(line + counts + ")", listed.Ok() ? closed : listed);
}

Result SftpClient::ReadDirectory(const std::string& handle, size_t maxEntries, const EntryFn& each,
                                 SftpListSummary& summary) {
  // Every name the server sends counts towards a bound, so a server that
  // sends only names we leave out still ends.
  const size_t maxNames = maxEntries > (std::numeric_limits<size_t>::max() - 2) / 2 ? std::numeric_limits<size_t>::max()
                                                                                  : 2 * maxEntries + 2;
  // Example: maxEntries 100 gives maxNames 202; the guard above keeps 2 * maxEntries + 2 from
  // wrapping around.
  size_t names = 0;
  SftpDirEntry entry;
  for (;;) {
    const uint32_t id = NextId();
    ReplyPacket reply;
    if (Result got = Exchange(SftpPacketWriter(sftp::kReadDir, id).String(handle).Finish(), id, reply); !got.Ok()) {
      return got;
    }
    if (reply.type == sftp::kStatus) {
      SftpPacketReader body = reply.Body();
      uint32_t code = 0;
      // Only an EOF status ends the listing; any other status falls through to Unexpected below.
      if (body.U32(code) && code == sftp::kEof) return Result::Success();
    }
    if (reply.type != sftp::kName) return Unexpected(reply, "names");
    SftpPacketReader body = reply.Body();
    uint32_t count = 0;
    if (!body.U32(count)) return Violation("a malformed name reply");
    // Each name takes at least 12 bytes, so, for example, 1000 remaining bytes can hold at most 83
    // names; a larger count is rejected before the loop.
    if (count > body.Remaining() / kLeastNameBytes) {
      return Violation("a name reply that claims " + std::to_string(count) + " names in " +
                       std::to_string(reply.bytes.size()) + " bytes");
    }
    // An empty NAME reply is taken as the end, so empty replies cannot keep the loop going.
    if (count == 0) return Result::Success();
    for (uint32_t i = 0; i < count; ++i) {
      std::string_view name, longname;
      if (!body.String(name) || !body.String(longname) || !ReadAttributes(body, entry.attributes)) {
        return Violation("a malformed name reply");
      }
      // Counts every parsed name, including ".", ".." and skipped ones.
      if (++names > maxNames) {
        summary.capped = true;
        return Result::Success();
      }
      if (!IsListedName(name)) continue;
      if (!CanBeName(name)) {
        ++summary.skippedNames;
        continue;
      }
      // capped is set only when one more usable name arrives after maxEntries were given, so a
      // folder of exactly maxEntries names that ends in EOF is not marked capped.
      if (summary.entries == maxEntries) {
        summary.capped = true;
        return Result::Success();
      }
      entry.name.assign(name);
      entry.longname.assign(longname.substr(0, kMaxNameLength));
      ++summary.entries;
      // A false from each ends the listing as a success, and ListFolder then closes the handle.
      if (!each(entry)) return Result::Success();
    }
  }
}

}  // namespace tarn
