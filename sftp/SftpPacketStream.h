// Packets over an SftpChannel: sends whole packets and cuts the incoming
// bytes into packets, refusing a length beyond sftp::kMaxPacketLength before
// anything is allocated for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "sftp/SftpChannel.h"

namespace tarn {

// The failure of a server that broke the protocol.
Result SftpViolation(const std::string& what);

class SftpPacketStream {
 public:
  explicit SftpPacketStream(SftpChannel& channel) : channel_(channel) {}

  // Done when every byte was sent within timeoutMs.
  Result Send(std::string_view packet, int timeoutMs);
  // The next packet's bytes after its length field (type first), awaited
  // for at most timeoutMs in all. Any failure leaves the stream out of step.
  Result Next(std::string& packet, int timeoutMs);

 private:
  Result FromIo(SftpChannel::Io io, bool sending) const;
  // Waits for more bytes, appending them to in_.
  Result Fill(uint64_t startTick, int timeoutMs);

  SftpChannel& channel_;
  std::string in_;
  size_t head_ = 0;
};

}  // namespace tarn
