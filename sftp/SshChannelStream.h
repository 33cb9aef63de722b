// An SSH channel running the "sftp" subsystem, as the byte stream the SFTP
// client speaks over. It holds its session, so it stays safe to call (and
// fails) after its transport has closed.
#pragma once

#include <memory>
#include <string>

#include "sftp/SftpChannel.h"
#include "sftp/SshLink.h"

namespace tarn {

class SshChannelStream : public SftpChannel {
 public:
  // Takes an open channel of `link`'s session.
  SshChannelStream(std::shared_ptr<SshLink> link, ssh_channel channel);
  ~SshChannelStream() override;

  Io Send(std::string_view bytes, int timeoutMs) override;
  Io Receive(char* buffer, size_t capacity, size_t& received, int timeoutMs) override;
  void Close() override;
  std::string Why() const override { return why_; }

 private:
  Io Fail(const std::string& why);
  // False (with Why() set) once the channel or its connection is closed.
  bool Usable();
  // Why a wait ended early, or (Moved) Ok.
  static Io Ended(SshLink::Wait how);

  std::shared_ptr<SshLink> link_;
  ssh_channel channel_;
  std::string why_;
};

}  // namespace tarn
