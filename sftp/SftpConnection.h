// A logged-on SFTP connection: an SSH transport, its "sftp" channel and the
// SFTP client over it, behind the same interface as an FTP connection.
//
// Paths: the user's folders are absolute paths on the server. "~", "/~",
// "~/..." and "/~/..." name the account's home folder, which the log-on
// learns. Folders are entered by checking that the path is a folder (a
// link to one counts): SFTP has no current folder of its own.
//
// Listings become the fact lines an FTP server sends for MLSD, so the
// parser, the entry cap and every bound of the FTP side apply unchanged.
// Names that such a line cannot carry (a line break) are left out and
// counted.
//
// Cancel ends the SSH session: the connection is then out of step and the
// next request connects again.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "engine/RemoteConnection.h"
#include "platform/Event.h"
#include "sftp/SftpClient.h"
#include "sftp/SshTransport.h"

namespace tarn {

class SftpConnection final : public RemoteConnection {
 public:
  // `stopEvent` ends every wait and outlives the connection; `prompter`
  // (may be null) answers the log-on's questions.
  SftpConnection(Event* stopEvent, std::unique_ptr<SshPrompter> prompter);
  ~SftpConnection() override;

  // Connects, logs on, opens the SFTP channel and learns the home folder.
  Result Connect(const SshTarget& target);
  // The SFTP session over a channel already open (Connect's last step; a
  // test's pipe to a local sftp-server): the version and the home folder.
  Result Begin(std::unique_ptr<SftpChannel> channel);
  const std::string& HomeFolder() const { return home_; }

  void Cancel() override;
  int IsBusy() const override { return busy_; }
  bool IsConnected() const override { return connected_; }
  std::string ResolvePath(const std::string& typed, const std::string& current) const override;

  void BeginRequest() override;
  const Event& CancelEvent() const override { return cancelEvent_; }
  const Result& Failure() const override { return failure_; }
  void CloseOutOfStep(Result why) override;
  bool IsOutOfStep() const override { return outOfStep_; }
  bool RerunRequested() const override { return false; }
  bool TakeRerunFlag() override { return false; }

  Result ChangeFolder(const std::string& path) override;
  Result CurrentFolder(std::string& path) override;
  Result MakeFolder(const std::string& path) override;
  Result DeleteFile(const std::string& path) override;
  Result DeleteFolder(const std::string& path) override;
  Result Rename(const std::string& oldPath, const std::string& newPath) override;

  ServerKind ListingKind() override { return ServerKind::Mlsd; }
  Result List(LocalFile& file, uint64_t maxBytes, ListingStream* stream) override;
  Result RetrieveToFile(LocalFile& file, const std::string& remotePath, int ascii, uint64_t maxBytes) override;
  TransferOutcome Retrieve(const TransferJob& job, Event* stopEvent, Event* cancelEvent,
                           IProgress* progress) override;
  TransferOutcome Store(const TransferJob& job, Event* stopEvent, Event* cancelEvent, IProgress* progress) override;
  Result Abort() override { return Result::Success(); }
  Result KeepAlive() override;

  // The name an upload is written under until it is complete, beside its
  // destination: ".NAME.tarn-part". A later upload of the same file goes
  // on from the bytes already there.
  static std::string UploadPartName(const std::string& destination);

 private:
  // The server path of a user's path (the home folder's forms resolved).
  std::string OnServer(const std::string& path) const;
  // Records a failed result; one that broke the session closes it.
  Result Judged(Result result);
  // SFTP has no text mode: said once per connection.
  void NoteBinaryOnly(const std::string& name);

  Event cancelEvent_{Event::Mode::ManualReset};
  Event* stopEvent_;
  std::unique_ptr<SshPrompter> prompter_;
  SshTransport transport_;
  std::unique_ptr<SftpChannel> channel_;
  std::unique_ptr<SftpClient> client_;
  unsigned int replyTimeout_;
  std::string home_;     // ends in "/"
  std::string current_;  // ends in "/"
  Result failure_;
  bool outOfStep_ = false;
  bool binaryNoted_ = false;
  std::atomic<int> busy_{0};
  std::atomic<bool> connected_{false};
  // A keep-alive runs: a probe is short, and gives way by itself.
  std::atomic<bool> probing_{false};
};

}  // namespace tarn
