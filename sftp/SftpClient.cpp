/*
 * Implements the request side of the SFTP version 3 client. Each public operation first checks
 * Usable, builds a packet with SftpPacketWriter and hands it to Exchange, which sends it and takes
 * the next reply, requiring the same id. Helpers turn that reply into a Result: StatusOf for
 * STATUS, AttributesRequest and NameRequest for ATTRS and NAME, and OpenHandle for HANDLE, while
 * Unexpected separates a server's refusal from a protocol violation. Every send or receive failure
 * and every violation goes through Break, which keeps the first one in broken_, and from then on
 * Usable fails every call. Init must succeed before any other operation, and Logged writes each
 * operation's outcome to the log queue.
 */
#include "sftp/SftpClient.h"

#include <algorithm>
#include <limits>

#include "engine/LogQueue.h"

namespace tarn {
namespace {

using Kind = Result::Kind;

// Extension names looked up in extensions_ after Init: the first selects the replacing rename, and
// the second makes Init ask the server for its read and write sizes.
constexpr std::string_view kPosixRename = "posix-rename@openssh.com";
constexpr std::string_view kLimits = "limits@openssh.com";
// A server's extensions kept at most; the rest are ignored.
constexpr size_t kMaxExtensions = 64;
// Longest piece of a server text or path that Shown keeps before cutting it and adding "...".
constexpr size_t kMaxShownLength = 512;

// Fallback wording for a STATUS code that came with an empty message; any code not listed here
// reads as "Refused".
const char* StatusName(uint32_t code) {
  switch (code) {
    case sftp::kEof: return "End of file";
    case sftp::kNoSuchFile: return "No such file";
    case sftp::kPermissionDenied: return "Permission denied";
    case sftp::kFailure: return "Failure";
    case sftp::kBadMessage: return "Bad message";
    case sftp::kNoConnection: return "No connection";
    case sftp::kConnectionLost: return "Connection lost";
    case sftp::kOpUnsupported: return "Operation unsupported";
    default: return "Refused";
  }
}

}  // namespace

// Wraps the channel in a packet stream; the same reply time-out bounds every send and every wait
// for a reply.
SftpClient::SftpClient(SftpChannel& channel, int replyTimeoutMs) : stream_(channel), replyTimeoutMs_(replyTimeoutMs) {}

// Example: a 600-byte path holding a tab becomes its first 512 bytes, with the tab turned into
// "?", followed by "..."; bytes at 0x80 and above pass through unchanged.
std::string SftpClient::Shown(std::string_view text) {
  std::string shown(text.substr(0, kMaxShownLength));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (text.size() > kMaxShownLength) shown += "...";
  return shown;
}

bool SftpClient::HasExtension(std::string_view name) const {
  return extensions_.find(std::string(name)) != extensions_.end();
}

// A failure recorded by Break is always reported as ConnectionLost: one that already is goes back
// as it was, and any other, such as a version refusal, is wrapped with its description. Before
// Init succeeds, every operation fails the same way.
Result SftpClient::Usable() const {
  if (broken_) {
    if (broken_->kind == Kind::ConnectionLost) return *broken_;
    return Result::Failure(Kind::ConnectionLost, "The SFTP session cannot go on after: " + broken_->Describe());
  }
  if (!initialised_) return Result::Failure(Kind::ConnectionLost, "The SFTP session was not started");
  return Result::Success();
}

// Only the first failure is kept, so later errors that follow from it do not hide the cause; the
// failure is returned either way, so callers can pass it on in one line.
Result SftpClient::Break(Result failure) {
  if (!broken_) broken_ = failure;
  return failure;
}

Result SftpClient::Violation(const std::string& what) {
  return Break(SftpViolation(what));
}

// A send that fails or times out may leave a packet half written, so it breaks the client.
Result SftpClient::Send(const std::string& packet) {
  Result sent = stream_.Send(packet, replyTimeoutMs_);
  return sent.Ok() ? sent : Break(sent);
}

// Reads one whole packet and parses only the type byte and the request id. bodyStart is 5: one
// type byte plus four id bytes.
Result SftpClient::NextReply(ReplyPacket& reply) {
  Result got = stream_.Next(reply.bytes, replyTimeoutMs_);
  if (!got.Ok()) return Break(got);
  SftpPacketReader reader(reply.bytes);
  if (!reader.U8(reply.type) || !reader.U32(reply.id)) return Violation("a packet too short to be a reply");
  reply.bodyStart = 5;
  return got;
}

// Used where only one request is outstanding, so any other id means the stream is out of step; it
// is a violation, not a reply to skip.
Result SftpClient::Exchange(const std::string& packet, uint32_t id, ReplyPacket& reply) {
  if (Result sent = Send(packet); !sent.Ok()) return sent;
  if (Result got = NextReply(reply); !got.Ok()) return got;
  if (reply.id != id) return Violation("a reply to request " + std::to_string(reply.id) + ", which was not asked");
  return Result::Success();
}

Result SftpClient::FromStatus(uint32_t code, std::string_view message) {
  if (code == sftp::kOk) return Result::Success();
  // Every failure a server reports is final for the request, as a 5xx
  // reply is: a message the server could not parse as a syntax error, the
  // rest as "not done".
  const int ftpCode = code == sftp::kBadMessage ? 500 : 550;
  // Example: kBadMessage with an empty message gives Refused, 500, "Bad message"; kNoSuchFile with
  // a message gives Refused, 550 and that message passed through Shown.
  return {Kind::Refused, ftpCode, message.empty() ? std::string(StatusName(code)) : Shown(message)};
}

// A reply of another type is a violation, while a failing code is only a refusal and leaves the
// client usable.
Result SftpClient::StatusOf(const ReplyPacket& reply) {
  if (reply.type != sftp::kStatus) return Violation("a reply of type " + std::to_string(reply.type) + " where a status was due");
  SftpPacketReader body = reply.Body();
  uint32_t code = 0;
  std::string_view message;
  if (!body.U32(code)) return Violation("a status without its code");
  // Some version 3 servers end the status after its code.
  if (body.Remaining() > 0 && !body.String(message)) return Violation("a malformed status");
  return FromStatus(code, message);
}

// A failing status comes back as the server's refusal without breaking the client; a status of OK,
// or any other type, still answers something other than what was asked, so it breaks the client.
Result SftpClient::Unexpected(const ReplyPacket& reply, const char* expected) {
  if (reply.type == sftp::kStatus) {
    Result status = StatusOf(reply);
    if (!status.Ok()) return status;
  }
  return Violation("a reply of type " + std::to_string(reply.type) + " where " + expected + " was due");
}

Result SftpClient::StatusRequest(const std::string& packet, uint32_t id) {
  ReplyPacket reply;
  if (Result got = Exchange(packet, id, reply); !got.Ok()) return got;
  return StatusOf(reply);
}

// For requests whose only field is a path and whose answer is a bare status, such as RMDIR and
// REMOVE.
Result SftpClient::SimpleRequest(uint8_t type, const std::string& path) {
  const uint32_t id = NextId();
  return StatusRequest(SftpPacketWriter(type, id).String(path).Finish(), id);
}

Result SftpClient::AttributesRequest(uint8_t type, const std::string& path, SftpAttributes& attributes) {
  const uint32_t id = NextId();
  ReplyPacket reply;
  if (Result got = Exchange(SftpPacketWriter(type, id).String(path).Finish(), id, reply); !got.Ok()) return got;
  if (reply.type != sftp::kAttrs) return Unexpected(reply, "attributes");
  SftpPacketReader body = reply.Body();
  if (!ReadAttributes(body, attributes)) return Violation("malformed attributes");
  return Result::Success();
}

Result SftpClient::NameRequest(uint8_t type, const std::string& path, std::string& name) {
  const uint32_t id = NextId();
  ReplyPacket reply;
  if (Result got = Exchange(SftpPacketWriter(type, id).String(path).Finish(), id, reply); !got.Ok()) return got;
  if (reply.type != sftp::kName) return Unexpected(reply, "a name");
  SftpPacketReader body = reply.Body();
  uint32_t count = 0;
  std::string_view found;
  // The count must be exactly 1. Only that first name is read; the long name and attributes after
  // it stay unread.
  if (!body.U32(count) || count != 1 || !body.String(found)) return Violation("a name reply without exactly one name");
  name.assign(found);
  return Result::Success();
}

Result SftpClient::OpenHandle(const std::string& packet, uint32_t id, std::string& handle) {
  ReplyPacket reply;
  if (Result got = Exchange(packet, id, reply); !got.Ok()) return got;
  if (reply.type != sftp::kHandle) return Unexpected(reply, "a handle");
  SftpPacketReader body = reply.Body();
  std::string_view found;
  // The handle is bounded by kMaxHandleLength and copied out, because reply.bytes ends with this
  // call.
  if (!body.String(found, sftp::kMaxHandleLength)) return Violation("a handle longer than 256 bytes, or malformed");
  handle.assign(found);
  return Result::Success();
}

Result SftpClient::Open(const std::string& path, uint32_t flags, std::string& handle) {
  const uint32_t id = NextId();
  SftpPacketWriter open(sftp::kOpen, id);
  open.String(path).U32(flags);
  // An attribute set with no flags, so no attribute fields follow the open flags.
  WriteAttributes(open, SftpAttributes{});
  return OpenHandle(open.Finish(), id, handle);
}

Result SftpClient::CloseHandle(const std::string& handle) {
  const uint32_t id = NextId();
  return StatusRequest(SftpPacketWriter(sftp::kClose, id).String(handle).Finish(), id);
}

// Posts a success as a plain line and a failure with its description, then returns the result
// unchanged, so callers can wrap their final call in it.
Result SftpClient::Logged(const std::string& line, Result result) {
  if (result.Ok()) {
    TheLogQueue().Post("SFTP: " + line);
  } else {
    TheLogQueue().PostFailure("SFTP: " + line + ": " + result.Describe());
  }
  return result;
}

Result SftpClient::Init() {
  // A session that broke, for example on a refused version, is not retried; a second Init after
  // success does nothing.
  if (broken_) return Usable();
  if (initialised_) return Result::Success();
  // INIT carries the version where other packets carry a request id.
  Result sent = Send(SftpPacketWriter(sftp::kInit).U32(sftp::kVersion).Finish());
  if (!sent.Ok()) return Logged("start", sent);
  std::string packet;
  // Read straight from the stream rather than through NextReply, because VERSION has no request id
  // to parse.
  Result got = stream_.Next(packet, replyTimeoutMs_);
  if (!got.Ok()) return Logged("start", Break(got));
  SftpPacketReader reader(packet);
  uint8_t type = 0;
  uint32_t version = 0;
  if (!reader.U8(type) || type != sftp::kVersionReply || !reader.U32(version)) {
    return Logged("start", Violation("the first reply is not a version"));
  }
  // Example: a server answering with version 6 is refused through Break, so Usable turns the
  // refusal into ConnectionLost for every later call.
  if (version != sftp::kVersion) {
    return Logged("start", Break({Kind::Refused, 0,
                                  "The server speaks SFTP version " + std::to_string(version) +
                                      "; this program speaks version 3 only"}));
  }
  std::string names;
  while (reader.Remaining() > 0) {
    std::string_view name, data;
    if (!reader.String(name) || !reader.String(data)) return Logged("start", Violation("a malformed version reply"));
    // Once 64 names are kept the rest are ignored; a repeated name keeps its first data and is not
    // added to the log line again.
    if (extensions_.size() < kMaxExtensions && extensions_.emplace(name, data).second) names += " " + Shown(name);
  }
  // Set before QueryLimits so the limits exchange runs on a started session; if that exchange
  // breaks the client, Usable below makes the break Init's result.
  initialised_ = true;
  if (HasExtension(kLimits)) QueryLimits();
  return Logged("version 3, extensions:" + (names.empty() ? std::string(" none") : names), Usable());
}

// Can only narrow the chunk sizes that transfers use. A failing status leaves the defaults, and
// other failures break the client through Exchange or Violation.
void SftpClient::QueryLimits() {
  const uint32_t id = NextId();
  ReplyPacket reply;
  if (!Exchange(SftpPacketWriter(sftp::kExtended, id).String(kLimits).Finish(), id, reply).Ok()) return;
  if (reply.type != sftp::kExtendedReply) {
    // A server may still decline to say; anything but a status is a violation.
    Unexpected(reply, "the limits");
    return;
  }
  SftpPacketReader body = reply.Body();
  uint64_t packet = 0, read = 0, write = 0, handles = 0;
  // The reply carries four 64-bit values in this order; only the read and write lengths are used.
  if (!body.U64(packet) || !body.U64(read) || !body.U64(write) || !body.U64(handles)) {
    Violation("a malformed limits reply");
    return;
  }
  // 0 means "no limit given".
  if (read > 0) readChunk_ = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, read));
  if (write > 0) writeChunk_ = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, write));
}

Result SftpClient::RealPath(const std::string& path, std::string& resolved) {
  if (Result u = Usable(); !u.Ok()) return u;
  return Logged("realpath " + Shown(path), NameRequest(sftp::kRealPath, path, resolved));
}

Result SftpClient::Stat(const std::string& path, SftpAttributes& attributes) {
  if (Result u = Usable(); !u.Ok()) return u;
  return Logged("stat " + Shown(path), AttributesRequest(sftp::kStat, path, attributes));
}

Result SftpClient::Probe(const std::string& path, SftpAttributes& attributes) {
  if (Result u = Usable(); !u.Ok()) return u;
  Result result = AttributesRequest(sftp::kStat, path, attributes);
  // A refusal is posted as a plain log line rather than as a failure; if the request broke the
  // session, the failure is logged as usual.
  if (result.Ok() || broken_) return Logged("stat " + Shown(path), std::move(result));
  TheLogQueue().Post("SFTP: stat " + Shown(path) + ": " + result.Describe());
  return result;
}

Result SftpClient::LStat(const std::string& path, SftpAttributes& attributes) {
  if (Result u = Usable(); !u.Ok()) return u;
  return Logged("lstat " + Shown(path), AttributesRequest(sftp::kLStat, path, attributes));
}

Result SftpClient::ReadLink(const std::string& path, std::string& target) {
  if (Result u = Usable(); !u.Ok()) return u;
  return Logged("readlink " + Shown(path), NameRequest(sftp::kReadLink, path, target));
}

// MKDIR carries an empty attribute set after the path, as OPEN does.
Result SftpClient::MakeFolder(const std::string& path) {
  if (Result u = Usable(); !u.Ok()) return u;
  const uint32_t id = NextId();
  SftpPacketWriter mkdir(sftp::kMkDir, id);
  mkdir.String(path);
  WriteAttributes(mkdir, SftpAttributes{});
  return Logged("mkdir " + Shown(path), StatusRequest(mkdir.Finish(), id));
}

Result SftpClient::RemoveFolder(const std::string& path) {
  if (Result u = Usable(); !u.Ok()) return u;
  return Logged("rmdir " + Shown(path), SimpleRequest(sftp::kRmDir, path));
}

Result SftpClient::Remove(const std::string& path) {
  if (Result u = Usable(); !u.Ok()) return u;
  return Logged("delete " + Shown(path), SimpleRequest(sftp::kRemove, path));
}

Result SftpClient::Rename(const std::string& from, const std::string& to, bool replace) {
  if (Result u = Usable(); !u.Ok()) return u;
  const uint32_t id = NextId();
  // The extension form is used only when replacing is asked for and the server listed the
  // extension; otherwise a plain RENAME is sent, even with replace true.
  const bool posix = replace && HasExtension(kPosixRename);
  SftpPacketWriter rename = posix ? SftpPacketWriter(sftp::kExtended, id) : SftpPacketWriter(sftp::kRename, id);
  if (posix) rename.String(kPosixRename);
  rename.String(from).String(to);
  return Logged("rename " + Shown(from) + " to " + Shown(to) + (posix ? " (replacing)" : ""),
                StatusRequest(rename.Finish(), id));
}

Result SftpClient::SetTimes(const std::string& path, int64_t mtime) {
  if (Result u = Usable(); !u.Ok()) return u;
  const std::string line = "set the time of " + Shown(path);
  // SFTP version 3 times are unsigned 32-bit seconds; for example, -1 or 2^32 is refused here
  // without sending anything.
  if (mtime < 0 || mtime > std::numeric_limits<uint32_t>::max()) {
    return Logged(line, {Kind::Refused, 0, "The time lies outside what SFTP version 3 can carry"});
  }
  SftpAttributes times;
  times.flags = SftpAttributes::kTimes;
  // Both times are written because kTimes flags them together; the access time takes the
  // modification time.
  times.atime = times.mtime = static_cast<uint32_t>(mtime);
  const uint32_t id = NextId();
  SftpPacketWriter setstat(sftp::kSetStat, id);
  setstat.String(path);
  WriteAttributes(setstat, times);
  return Logged(line, StatusRequest(setstat.Finish(), id));
}

}  // namespace tarn
