#include "sftp/SshChannelStream.h"

#include <algorithm>
#include <cstdint>

namespace tarn {

namespace {
// One libssh write call takes at most this much; the rest follows in the loop.
constexpr size_t kMaxWrite = 1 << 20;
}  // namespace

SshChannelStream::SshChannelStream(std::shared_ptr<SshLink> link, ssh_channel channel)
    : link_(std::move(link)), channel_(channel) {}

SshChannelStream::~SshChannelStream() { Close(); }

void SshChannelStream::Close() {
  if (!channel_) return;
  // Sends the channel's close when the session is still up; never waits.
  // After a disconnect libssh has freed the channel itself.
  if (!link_->Disconnected()) ssh_channel_free(channel_);
  channel_ = nullptr;
}

bool SshChannelStream::Usable() {
  if (channel_ && link_->Disconnected()) channel_ = nullptr;
  if (!channel_) why_ = "the channel is closed";
  return channel_ != nullptr;
}

SftpChannel::Io SshChannelStream::Fail(const std::string& why) {
  why_ = why;
  return Io::Failed;
}

SftpChannel::Io SshChannelStream::Ended(SshLink::Wait how) {
  switch (how) {
    case SshLink::Wait::Moved: return Io::Ok;
    case SshLink::Wait::TimedOut: return Io::TimedOut;
    case SshLink::Wait::Cancelled: return Io::Cancelled;
  }
  return Io::Failed;
}

SftpChannel::Io SshChannelStream::Send(std::string_view bytes, int timeoutMs) {
  if (!Usable()) return Io::Failed;
  ssh_session session = link_->Session();
  const uint64_t start = TickCount();
  size_t sent = 0;
  for (;;) {
    if (link_->Stopped()) return Io::Cancelled;
    if (sent < bytes.size()) {
      // Takes what the channel's window allows, without waiting.
      const size_t chunk = std::min(bytes.size() - sent, kMaxWrite);
      const int written = ssh_channel_write(channel_, bytes.data() + sent, static_cast<uint32_t>(chunk));
      if (written < 0) return Fail(link_->Error("sending failed"));
      sent += static_cast<size_t>(written);
    }
    if (sent == bytes.size()) {
      // libssh keeps what the socket did not take at once in its own
      // buffer, and writes it out only while it runs its poll loop: the
      // request must leave before its answer is awaited.
      const int flushed = ssh_blocking_flush(session, 0);
      if (flushed == SSH_OK) return Io::Ok;
      if (flushed == SSH_ERROR) return Fail(link_->Error("sending failed"));
    }
    if (const SshLink::Wait how = link_->Await(start, timeoutMs); how != SshLink::Wait::Moved) return Ended(how);
    // Lets libssh take in window adjustments and write out what it holds.
    if (ssh_channel_poll(channel_, 0) == SSH_ERROR) return Fail(link_->Error("sending failed"));
  }
}

SftpChannel::Io SshChannelStream::Receive(char* buffer, size_t capacity, size_t& received, int timeoutMs) {
  received = 0;
  if (!Usable()) return Io::Failed;
  const uint32_t most = static_cast<uint32_t>(std::min<size_t>(capacity, UINT32_MAX));
  const uint64_t start = TickCount();
  for (;;) {
    if (link_->Stopped()) return Io::Cancelled;
    const int got = ssh_channel_read_nonblocking(channel_, buffer, most, 0);
    if (got > 0) {
      received = static_cast<size_t>(got);
      return Io::Ok;
    }
    if (got == SSH_EOF || ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) return Io::Closed;
    if (got < 0) return Fail(link_->Error("receiving failed"));
    if (timeoutMs == 0) return Io::TimedOut;
    if (const SshLink::Wait how = link_->Await(start, timeoutMs); how != SshLink::Wait::Moved) return Ended(how);
  }
}

}  // namespace tarn
