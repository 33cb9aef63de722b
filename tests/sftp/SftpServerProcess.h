// An SftpChannel over pipes to a local OpenSSH sftp-server, started as a
// child process that serves a folder: what the SSH channel carries, without
// SSH. Each wait polls the pipe and the cancel event with its time-out.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/Event.h"
#include "sftp/SftpChannel.h"

namespace tarn::test {

inline constexpr const char* kSftpServerPath = "/usr/lib/openssh/sftp-server";

class SftpServerProcess : public SftpChannel {
 public:
  // Starts the server with `folder` as its starting folder.
  explicit SftpServerProcess(const std::string& folder);
  ~SftpServerProcess() override;

  bool Started() const { return pid_ > 0; }
  Event& CancelEvent() { return cancel_; }

  Io Send(std::string_view bytes, int timeoutMs) override;
  Io Receive(char* buffer, size_t capacity, size_t& received, int timeoutMs) override;
  void Close() override;
  std::string Why() const override { return why_; }

 private:
  // Waits until `fd` is ready for `events` or the cancel event is set.
  Io Await(int fd, short events, int timeoutMs);

  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  Event cancel_;
  std::string why_;
};

}  // namespace tarn::test
