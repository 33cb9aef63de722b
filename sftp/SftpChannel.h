// The byte stream an SFTP client speaks over: the "sftp" subsystem of an
// SSH channel (SshTransport), or in tests a pipe to a local sftp-server.
// Owned and used by one thread; every wait is bounded and ends early when
// the stop or cancel event given to the channel is set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

class SftpChannel {
 public:
  enum class Io {
    Ok,
    TimedOut,   // nothing moved within the wait
    Cancelled,  // the cancel or stop event was set
    Closed,     // the server closed the stream
    Failed,     // the stream broke: Why() says how
  };

  virtual ~SftpChannel() = default;

  // Sends every byte of `bytes`, waiting up to timeoutMs for the stream to
  // take them. Ok only when all were sent.
  virtual Io Send(std::string_view bytes, int timeoutMs) = 0;
  // Receives what the server sent, at least one byte and at most
  // `capacity`, into `buffer`; waits up to timeoutMs (0: only what is
  // already there) for the first byte. `received` is the count on Ok.
  virtual Io Receive(char* buffer, size_t capacity, size_t& received, int timeoutMs) = 0;
  // Ends the stream (and the channel under it); later calls fail.
  virtual void Close() = 0;
  // What went wrong on the last Failed call, for the log.
  virtual std::string Why() const = 0;
};

}  // namespace tarn
