// Downloads and uploads: many READ or WRITE requests in flight at once,
// each reply matched to its request by id.
#include <algorithm>
#include <limits>
#include <map>

#include "sftp/SftpClient.h"

namespace tarn {
namespace {

using Kind = Result::Kind;

// One outstanding READ: where it starts and how many bytes it asked for.
struct ReadRequest {
  uint64_t offset = 0;
  uint32_t length = 0;
  // The one-byte read at the caller's bound that shows whether the file
  // holds more.
  bool probe = false;
};

// Writes value big-endian at `at`; for example, 4096 becomes the bytes 00 00 10 00. The string
// must already hold four bytes there.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// Empty for a transfer from the start and " from 500" for offset 500, so log lines mention only
// resumed transfers.
std::string FromOffset(uint64_t offset) { return offset == 0 ? std::string() : " from " + std::to_string(offset); }

}  // namespace

// Replies may come in any order during a transfer, so the id is looked up among those waiting, and
// the request is copied out before it is erased.
template <typename Request>
Result SftpClient::TakeReply(std::map<uint32_t, Request>& inFlight, ReplyPacket& reply, Request& asked) {
  if (Result got = NextReply(reply); !got.Ok()) return got;
  const auto found = inFlight.find(reply.id);
  if (found == inFlight.end()) {
    return Violation("a reply to request " + std::to_string(reply.id) + ", which is not waiting for one");
  }
  asked = found->second;
  inFlight.erase(found);
  return Result::Success();
}

Result SftpClient::Download(const std::string& path, uint64_t offset, uint64_t maxBytes, const Sink& sink,
                            const Progress& progress) {
  if (Result u = Usable(); !u.Ok()) return u;
  const std::string line = "download " + Shown(path) + FromOffset(offset);
  std::string handle;
  if (Result opened = Open(path, sftp::kOpenRead, handle); !opened.Ok()) return Logged(line, opened);
  uint64_t moved = 0;
  // Wraps progress to remember the last count for the log line.
  Result read = ReadFile(handle, offset, maxBytes, sink, [&](uint64_t bytes) {
    moved = bytes;
    if (progress) progress(bytes);
  });
  // No CLOSE after a break; otherwise the handle is closed even after a failed read, and a read
  // failure outranks the close result.
  if (broken_) return Logged(line, read);
  Result closed = CloseHandle(handle);
  return Logged(line + " (" + std::to_string(moved) + " bytes)", read.Ok() ? closed : read);
}

Result SftpClient::ReadFile(const std::string& handle, uint64_t offset, uint64_t maxBytes, const Sink& sink,
                            const Progress& progress) {
  const uint64_t limit = maxBytes > std::numeric_limits<uint64_t>::max() - offset ? std::numeric_limits<uint64_t>::max()
                                                                                 : offset + maxBytes;
  // limit is offset + maxBytes, held at the largest value when the sum would overflow. Example:
  // with offset 0, maxBytes 100000 and 32768-byte chunks, reads go to 0, 32768, 65536 and 98304
  // (1696 bytes), then a one-byte probe at 100000; data there refuses the file, and EOF there ends
  // the transfer normally.
  std::map<uint32_t, ReadRequest> inFlight;
  // Data that arrived before the data in front of it, by offset.
  std::map<uint64_t, std::string> waiting;
  uint64_t next = offset;       // the next offset to ask for
  uint64_t delivered = offset;  // the sink holds everything below
  uint64_t end = std::numeric_limits<uint64_t>::max();  // where the server said the file ends
  bool probed = false;
  // The first failure stops new requests; the replies owed are still read,
  // so the session stays in step.
  Result stop;

  auto request = [&](uint64_t at, uint32_t length, bool probe) {
    const uint32_t id = NextId();
    Result sent = Send(SftpPacketWriter(sftp::kRead, id).String(handle).U64(at).U32(length).Finish());
    if (sent.Ok()) inFlight[id] = {at, length, probe};
    return sent;
  };

  for (;;) {
    // The window counts buffered out-of-order pieces as well as requests, so a gap left by a slow
    // reply bounds memory too.
    while (stop.Ok() && inFlight.size() + waiting.size() < kRequestsInFlight) {
      const uint64_t until = std::min(limit, end);
      if (next < until) {
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(readChunk_, until - next));
        if (Result sent = request(next, length, false); !sent.Ok()) return sent;
        next += length;
      } else if (next == limit && limit < end && !probed) {
        if (Result sent = request(limit, 1, true); !sent.Ok()) return sent;
        probed = true;
      } else {
        break;
      }
    }
    // Ends when nothing is owed and nothing more may be sent.
    if (inFlight.empty()) break;

    ReplyPacket reply;
    ReadRequest asked;
    if (Result got = TakeReply(inFlight, reply, asked); !got.Ok()) return got;

    if (reply.type == sftp::kStatus) {
      SftpPacketReader body = reply.Body();
      uint32_t code = 0;
      if (body.U32(code) && code == sftp::kEof) {
        // EOF for a read means the file ends at its offset at the latest; buffered data from there
        // on is dropped, and nothing more is asked for beyond it.
        end = std::min(end, asked.offset);
        waiting.erase(waiting.lower_bound(end), waiting.end());
        continue;
      }
      // Another status is the server's refusal: new requests stop but owed replies are still read.
      // A malformed status breaks the client instead.
      Result status = Unexpected(reply, "data");
      if (broken_) return status;
      if (stop.Ok()) stop = status;
      continue;
    }
    if (reply.type != sftp::kData) return Unexpected(reply, "data");
    SftpPacketReader body = reply.Body();
    uint32_t length = 0;
    std::string_view data;
    // The length is peeked through a copy of the reader, so a reply longer than asked for is
    // reported as such before the string is read.
    if (!SftpPacketReader(body).U32(length) || length > asked.length) {
      return Violation("a read of " + std::to_string(asked.length) + " bytes answered with more");
    }
    if (!body.String(data, asked.length)) return Violation("a malformed data reply");
    // An empty answer would have us ask again for ever.
    if (data.empty()) return Violation("an empty data reply");
    // After a stop, and for data at or past the known end, replies are only consumed.
    if (!stop.Ok() || asked.offset >= end) continue;
    if (asked.probe) {
      stop = {Kind::Refused, 0, "The file holds more than the " + std::to_string(maxBytes) + " bytes expected"};
      continue;
    }
    // Example: a 32768-byte read at 0 answered with 20000 bytes sends a new read of 12768 bytes at
    // 20000; that request can take the window one past kRequestsInFlight.
    if (data.size() < asked.length) {
      // A short read: the rest is asked for again.
      const auto rest = static_cast<uint32_t>(asked.length - data.size());
      if (Result sent = request(asked.offset + data.size(), rest, false); !sent.Ok()) return sent;
    }
    waiting.emplace(asked.offset, data);
    // The sink gets only the piece that starts exactly at delivered, so it sees the file in order;
    // later pieces wait until the gap fills.
    while (stop.Ok() && !waiting.empty() && waiting.begin()->first == delivered) {
      auto first = waiting.begin();
      if (!sink(first->second)) {
        stop = Result::Failure(Kind::LocalFile, "The local file could not take the data");
        break;
      }
      delivered += first->second.size();
      waiting.erase(first);
      if (progress) progress(delivered - offset);
    }
  }
  // Success when nothing stopped the transfer, otherwise the first failure.
  return stop;
}

Result SftpClient::Upload(const std::string& path, uint64_t offset, SftpUploadMode mode, const Source& source,
                          const Progress& progress) {
  if (Result u = Usable(); !u.Ok()) return u;
  const std::string line = "upload " + Shown(path) + FromOffset(offset);
  // Create truncates or creates the file; Resume opens it for writing only, keeping its existing
  // bytes.
  const uint32_t flags = mode == SftpUploadMode::Create ? sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate
                                                        : sftp::kOpenWrite;
  std::string handle;
  if (Result opened = Open(path, flags, handle); !opened.Ok()) return Logged(line, opened);
  uint64_t moved = 0;
  Result written = WriteFile(handle, offset, source, [&](uint64_t bytes) {
    moved = bytes;
    if (progress) progress(bytes);
  });
  if (broken_) return Logged(line, written);
  // The server may write the last bytes only when the file closes.
  Result closed = CloseHandle(handle);
  // A write failure outranks the close result.
  return Logged(line + " (" + std::to_string(moved) + " bytes)", written.Ok() ? closed : written);
}

Result SftpClient::WriteFile(const std::string& handle, uint64_t offset, const Source& source,
                             const Progress& progress) {
  std::map<uint32_t, uint32_t> inFlight;  // request id to its byte count
  uint64_t next = offset;
  uint64_t acknowledged = 0;
  bool sourceEnded = false;
  Result stop;
  for (;;) {
    while (stop.Ok() && !sourceEnded && inFlight.size() < kRequestsInFlight) {
      const uint32_t id = NextId();
      SftpPacketWriter write(sftp::kWrite, id);
      // The data length goes in as 0 first and is patched once the source has said how many bytes
      // it gave.
      write.String(handle).U64(next).U32(0);
      std::string& bytes = write.Bytes();
      const size_t header = bytes.size();
      // The source fills the packet buffer directly after the header, so the data is not copied
      // again.
      bytes.resize(header + writeChunk_);
      const std::ptrdiff_t count = source(bytes.data() + header, writeChunk_);
      // A count larger than the space offered is treated as a read failure, like a negative one.
      if (count < 0 || count > static_cast<std::ptrdiff_t>(writeChunk_)) {
        stop = Result::Failure(Kind::LocalFile, "The local file could not be read");
        break;
      }
      // The end of the source stops new writes; the loop still waits for every write in flight.
      if (count == 0) {
        sourceEnded = true;
        break;
      }
      bytes.resize(header + static_cast<size_t>(count));
      // header - 4 is where the placeholder length was written, just before the data.
      PutU32(bytes, header - 4, static_cast<uint32_t>(count));
      if (Result sent = Send(write.Finish()); !sent.Ok()) return sent;
      inFlight[id] = static_cast<uint32_t>(count);
      next += static_cast<uint64_t>(count);
    }
    if (inFlight.empty()) break;

    ReplyPacket reply;
    uint32_t length = 0;
    // Every WRITE reply must be a status; a failing one stops new writes while the owed replies
    // are still read.
    if (Result got = TakeReply(inFlight, reply, length); !got.Ok()) return got;
    Result status = StatusOf(reply);
    if (broken_) return status;
    if (!status.Ok()) {
      if (stop.Ok()) stop = status;
      continue;
    }
    // Progress counts only bytes the server acknowledged, not bytes sent.
    acknowledged += length;
    if (progress) progress(acknowledged);
  }
  return stop;
}

}  // namespace tarn
