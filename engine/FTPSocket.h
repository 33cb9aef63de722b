// The FTP control connection: one TCP connection to a server (or to a
// firewall that relays to one), owned and used by one thread. Every command
// operation sends one line and reads until it has one complete reply, all
// synchronously for the caller; while it waits the thread's pump keeps
// delivering notifications.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/AsyncSocket.h"
#include "platform/Event.h"
#include "platform/LocalFile.h"

namespace tarn {

class CListenSocket;
class CTransferItem;
class IProgress;

class CFTPSocket : public AsyncSocket {
 public:
  // Text received but not yet cut into lines is capped here: a server that
  // sends an endless line cannot make the reader grow without bound.
  static constexpr size_t kMaxReplyLine = 1 << 20;
  // All lines of one reply together are capped here, against a flood of
  // continuation lines.
  static constexpr size_t kMaxReplyText = 16 << 20;
  static constexpr size_t kReceiveChunk = 16384;
  // How long an abort waits for the server's first answer before it sends
  // the NOOP that marks the end of the answers.
  static constexpr unsigned int kAbortAnswerWaitMs = 2000;

  // How each command operation uses the flags; see Command.
  enum CommandFlags : unsigned {
    kClearsCancel = 1,
    kSetsBusy = 2,
    kChecks421 = 4,
  };

  CFTPSocket(Event* stopEvent, int passive);
  ~CFTPSocket() override = default;

  // Reads until one complete reply is in and returns its final line with
  // its "\r\n", or the empty string on a close, an error, a cancel, silence
  // longer than replyTimeout, or a reply beyond the caps. With echo 1 every
  // line is posted to the log queue.
  std::string ReadReply(int echo);

  // The common pattern of a command: clear the cancel event and set busy as
  // `flags` say, post the line (or `logText` in its place) to the log, send
  // it in one call, read the reply, and compare its code with `success`.
  // A failed reply beginning "421" marks the connection closed and raises
  // the rerun flag when kChecks421 is given. The reply is left in *reply.
  bool Command(const std::string& line, unsigned flags, std::initializer_list<std::string_view> success,
               std::string* reply = nullptr, const char* logText = nullptr);
  // Posts the line (or logText) to the log and sends it in one call; false
  // on a short send.
  bool SendLine(const std::string& line, const char* logText = nullptr);
  // Sends the line in one call without logging it; false on a short send.
  bool SendRaw(const std::string& line);
  // Waits until the server has sent something that is not yet read, or
  // timeoutMs passed; false on a cancel or the stop event.
  bool AwaitInput(unsigned int timeoutMs);
  // After a failed reply: a "421" reply closes the connection and raises rerun.
  void Note421(const std::string& reply);
  // Compares the reply's first three characters with a three-digit code.
  static bool ReplyIs(std::string_view reply, std::string_view code);

  // Reaching the server and logging on.
  int ConnectToServer(const std::string& host, int port);
  int FirewallOpen(const std::string& host);
  int Logon(const std::string& user, const std::string& password);
  int QuerySystem();

  // Folder and file commands. Paths are in slash form; the commands convert
  // them for VMS servers.
  int ChangeFolder(const std::string& path);
  std::string CurrentFolder();
  int MakeFolder(const std::string& path);
  int DeleteFile(const std::string& path);
  int DeleteFolder(const std::string& path);
  int Rename(const std::string& oldPath, const std::string& newPath);
  int SetBinary();
  int SetAscii();
  int Abort();
  void Quote(const std::string& text);
  int SendNoop();
  std::string ToVmsPath(const std::string& path) const;
  std::string ResolvePath(const std::string& typed, const std::string& current) const;

  // Data connections.
  int SendPasv(std::string& host, int& port);
  int SendPort(const std::string& address, int port);
  int OpenDataConnection(AsyncSocket& data, const std::string& command, std::string_view code1,
                         std::string_view code2);

  // Transfers over a data connection.
  int ListToFile(LocalFile& file);
  int RetrieveToFile(LocalFile& file, const std::string& remotePath, int ascii);
  int Retrieve(CTransferItem& item, Event* stopEvent, Event* cancelEvent, IProgress* progress);
  int Store(CTransferItem& item, Event* stopEvent, Event* cancelEvent, IProgress* progress);

  void Cancel() { cancelEvent.Set(); }
  int IsBusy() const { return busy; }
  int TakeRerunFlag() { return rerun.exchange(0); }

  std::atomic<int> rerun{0};
  unsigned int replyTimeout;
  int passive;
  std::string systLine;
  Event cancelEvent{Event::Mode::ManualReset};
  std::string vmsDevice;
  int serverKind = -1;
  std::string pending;
  std::string currentFolder;
  std::atomic<int> busy{0};
  std::atomic<int> connected{0};
  Event* stopEvent;

 protected:
  void OnConnect(int error) override;
  void OnClose(int error) override;

 private:
  bool CancelRequested();
  bool IsVms() const;
  // Receives a listing or a file into `file` over a new data connection
  // opened with `command`; clears busy.
  int ReceiveIntoFile(LocalFile& file, const std::string& command);
  // After a data connection that moved every byte: reads the final reply
  // and records the outcome ("226": Complete with the rate line; otherwise
  // Error and "transfer incomplete"). Clears busy.
  bool AcceptFinalReply(CTransferItem& item, const std::string& name, uint64_t bytes, uint64_t start);
  template <typename Done>
  bool WaitForConnectStep(uint64_t start, Done done);
  // Sets up the data connection in this connection's mode: the listening
  // socket (active) or the connect to the server's address (passive).
  bool PrepareDataConnection(AsyncSocket& data, CListenSocket& listener);
  enum class DataStart { Ready, Failed, Cancelled };
  // Sends the transfer command, checks its preliminary reply and, in active
  // mode, waits for the server's connection.
  DataStart StartDataTransfer(CListenSocket& listener, const std::string& command, std::string_view code1,
                              std::string_view code2);
};

}  // namespace tarn
