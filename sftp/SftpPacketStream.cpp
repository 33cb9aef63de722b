/*
 * Frames SFTP packets over an SftpChannel. Incoming bytes collect in in_, and head_ marks where
 * the unconsumed part starts. Next reads the 4-byte big-endian length and rejects a zero or
 * over-limit length. It then calls Fill until the whole packet is buffered, copies it out and
 * advances head_. Fill compacts the buffer and receives one chunk within what is left of Next's
 * deadline. FromIo maps each channel outcome to a Result.
 */
#include "sftp/SftpPacketStream.h"

#include <algorithm>

#include "platform/Event.h"
#include "sftp/SftpPacket.h"

namespace tarn {
namespace {

constexpr size_t kReceiveChunk = 64 * 1024;

uint32_t BigEndian32(const char* p) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(p[i]);
  return value;
}

}  // namespace

Result SftpViolation(const std::string& what) {
  return Result::Failure(Result::Kind::ConnectionLost, "The server broke the SFTP protocol: " + what);
}

Result SftpPacketStream::FromIo(SftpChannel::Io io, bool sending) const {
  using Kind = Result::Kind;
  switch (io) {
    case SftpChannel::Io::Ok: return Result::Success();
    case SftpChannel::Io::TimedOut:
      return Result::Failure(Kind::TimedOut, sending ? "The server took no data in time" : "The server did not answer in time");
    case SftpChannel::Io::Cancelled: return Result::Failure(Kind::Cancelled);
    case SftpChannel::Io::Closed: return Result::Failure(Kind::ConnectionLost, "The server closed the connection");
    case SftpChannel::Io::Failed: {
      std::string why = channel_.Why();
      std::string text = sending ? "Sending to the server failed" : "Receiving from the server failed";
      return Result::Failure(Kind::ConnectionLost, why.empty() ? text : text + ": " + why);
    }
  }
  // Reached only for a value outside the enum's named cases.
  return Result::Failure(Kind::ConnectionLost);
}

Result SftpPacketStream::Send(std::string_view packet, int timeoutMs) {
  return FromIo(channel_.Send(packet, timeoutMs), true);
}

Result SftpPacketStream::Fill(uint64_t startTick, int timeoutMs) {
  const int left = RemainingMs(startTick, timeoutMs);
  // The deadline counts from Next's start, so all Fills of one call share a single timeoutMs.
  if (left == 0) return FromIo(SftpChannel::Io::TimedOut, false);
  // Compacts only when the consumed prefix is at least half the buffer: head_ 600 in 1000 bytes
  // moves 400 bytes, while head_ 100 moves nothing.
  if (head_ > 0 && head_ * 2 >= in_.size()) {
    in_.erase(0, head_);
    head_ = 0;
  }
  const size_t used = in_.size();
  in_.resize(used + kReceiveChunk);
  size_t received = 0;
  const SftpChannel::Io io = channel_.Receive(in_.data() + used, kReceiveChunk, received, left);
  // On any outcome but Ok the buffer shrinks back to the bytes held before. min keeps the size
  // within the chunk even if the channel reports more.
  in_.resize(used + (io == SftpChannel::Io::Ok ? std::min(received, kReceiveChunk) : 0));
  return FromIo(io, false);
}

Result SftpPacketStream::Next(std::string& packet, int timeoutMs) {
  const uint64_t start = TickCount();
  while (in_.size() - head_ < 4) {
    if (Result got = Fill(start, timeoutMs); !got.Ok()) return got;
  }
  const uint32_t length = BigEndian32(in_.data() + head_);
  // Zero cannot even hold the type byte; the upper bound is checked before Fill grows the buffer
  // toward the claimed size.
  if (length == 0 || length > sftp::kMaxPacketLength) {
    return SftpViolation("a packet of " + std::to_string(length) + " bytes");
  }
  while (in_.size() - head_ < 4 + static_cast<size_t>(length)) {
    if (Result got = Fill(start, timeoutMs); !got.Ok()) return got;
  }
  packet.assign(in_, head_ + 4, length);
  // Bytes of following packets stay buffered for the next call.
  head_ += 4 + length;
  return Result::Success();
}

}  // namespace tarn
