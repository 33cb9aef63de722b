// The FTP control connection: one TCP connection to a server (or to a
// firewall that relays to one), owned and used by one thread. Every command
// operation sends one line and reads until it has one complete reply, all
// synchronously for the caller; while it waits the thread's pump keeps
// delivering notifications.
//
// Threads: every operation runs on the owning thread. Other threads may
// only call Cancel, IsBusy, IsConnected, Facts and ResolvePath.
//
// A connection is used only while it is in step with the server: every
// command has read the reply it is owed. When a reply does not come (a
// cancel, a time-out, a closed connection, a reply beyond its caps), when a
// data connection is cancelled, times out or cannot be opened, or when the
// answers to an abort do not end, the connection closes itself
// (CloseOutOfStep) and its owner connects anew.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/RemoteConnection.h"
#include "engine/Reply.h"
#include "engine/Result.h"
#include "engine/ServerFeatures.h"
#include "engine/TransferJob.h"
#include "platform/AsyncSocket.h"
#include "platform/Event.h"
#include "platform/LocalFile.h"

namespace tarn {

class CListenSocket;
class ListingStream;
class IProgress;

// What the log-on learned about the server, published once it is known so
// that other threads can read it without touching the connection.
struct ServerFacts {
  int serverKind = -1;
  // The device prefix of a VMS server's last PWD reply ("DKA100:").
  std::string vmsDevice;
};

// How a connection is protected: the profile's "Encryption" value.
enum class Encryption : int {
  None = 0,         // plain FTP, the dialogue of old
  WhenOffered = 1,  // AUTH TLS; plain when the server does not know it
  Require = 2,      // AUTH TLS or no log-on at all
  Implicit = 3,     // TLS from the first byte (port 990)
};

// Decides about a server certificate that did not pass the check (or no
// longer matches the one the user trusted): true to use it. `changed`:
// another certificate had been trusted for this profile.
using CertificateJudge = std::function<bool(const CertificateInfo& certificate, bool changed)>;

struct TlsOptions {
  Encryption encryption = Encryption::None;
  // The name the certificate must show: the host the user asked for.
  std::string host;
  // The fingerprint of a certificate the user trusted before.
  std::string trustedFingerprint;
  // Asked about a certificate that did not pass; empty: never ask, refuse.
  CertificateJudge judge;
};

class CFTPSocket : public AsyncSocket, public RemoteConnection {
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
  // How long a connection closed after a cancel or a time-out waits for the
  // server to take its ABOR and close its side.
  static constexpr unsigned int kCloseLingerMs = 500;
  // An abort reads at most this many replies looking for its end.
  static constexpr int kMaxAbortReplies = 64;
  // How long the keep-alive's NOOP waits for its reply.
  static constexpr unsigned int kNoopReplyWaitMs = 5000;
  static constexpr const char* kAbortOutOfStepLog = "The server's answers to the abort did not end\r\n";
  static constexpr const char* kDataConnectFailed = "The data connection could not be opened";

  // Logged instead of a command line that holds CR, LF or NUL before its
  // end; such a line is never sent.
  static constexpr const char* kUnsafeCommandLog =
      "Command not sent: a name or argument holds a line break or a NUL byte\r\n";

  // True when the line holds no CR, LF or NUL but its closing "\r\n".
  static bool IsSafeCommandLine(std::string_view line);

  // How each command operation uses the flags; see Command. No operation
  // clears the cancel event: it holds for the whole request (BeginRequest).
  enum CommandFlags : unsigned {
    kSetsBusy = 2,
    kChecks421 = 4,
  };

  CFTPSocket(Event* stopEvent, int passive);
  ~CFTPSocket() override = default;

  // Reads until one complete reply is in. With echo 1 every line is posted
  // to the log queue. A close, a receive error, a cancel, silence longer
  // than the reply time-out and a reply beyond the caps each give their own
  // outcome and no lines.
  [[nodiscard]] Reply ReadReply(int echo) { return ReadReply(echo, replyTimeout_); }
  // The same with a wait of its own in place of the reply time-out.
  [[nodiscard]] Reply ReadReply(int echo, unsigned int timeoutMs);

  // The common pattern of a command: set busy as `flags` say, post the line
  // (or `logText` in its place) to the log, send it in one call, read the
  // reply, and compare its code with `success`. A failure is recorded
  // (Failure); a failed reply beginning "421" marks the connection closed
  // and raises the rerun flag when kChecks421 is given. The reply is left
  // in *reply.
  [[nodiscard]] bool Command(const std::string& line, unsigned flags, std::initializer_list<std::string_view> success,
                             Reply* reply = nullptr, const char* logText = nullptr);

  // Reaching the server and logging on.
  [[nodiscard]] Result ConnectToServer(const std::string& host, int port);
  // The part of ConnectToServer after the look-up: connects to each address
  // in turn (IPv6 or IPv4 literals) until one answers, within the connect
  // time-out counted from `start`, and reads the greeting.
  [[nodiscard]] Result ConnectToAddresses(const std::vector<std::string>& addresses, int port, uint64_t start);
  [[nodiscard]] Result FirewallOpen(const std::string& host);
  // Set before ConnectToServer: implicit TLS encrypts from the first byte.
  void SetTlsOptions(TlsOptions options) { tlsOptions_ = std::move(options); }
  // After the greeting (and the firewall's OPEN), before USER: AUTH TLS,
  // the handshake and the certificate check, then PBSZ 0 and PROT P, as the
  // profile's encryption asks. 1 to go on to the log-on (encrypted, or
  // plain where plain is allowed); 0 to end the connection unlogged.
  [[nodiscard]] Result SecureControl();
  // The control connection runs over TLS, and the data connections too.
  bool IsEncrypted() const { return Tls() != nullptr; }
  bool IsDataProtected() const { return dataProtected_; }
  // The certificate the user trusted during this connection ("" when none).
  const std::string& NewlyTrustedFingerprint() const { return newlyTrusted_; }
  [[nodiscard]] Result Logon(const std::string& user, const std::string& password);
  int QuerySystem();
  // After log-on, for a profile that asks for it: FEAT, then OPTS UTF8 ON
  // when the server offers UTF-8. What the server offers is kept for the
  // listings. 1 when the server answered FEAT at all.
  Result NegotiateFeatures();

  // Folder and file commands. Paths are in slash form; the commands convert
  // them for VMS servers.
  [[nodiscard]] Result ChangeFolder(const std::string& path) override;
  // The folder the server names in its PWD reply ("" when it names none).
  [[nodiscard]] std::string CurrentFolder();
  [[nodiscard]] Result CurrentFolder(std::string& path) override;
  [[nodiscard]] Result MakeFolder(const std::string& path) override;
  [[nodiscard]] Result DeleteFile(const std::string& path) override;
  [[nodiscard]] Result DeleteFolder(const std::string& path) override;
  [[nodiscard]] Result Rename(const std::string& oldPath, const std::string& newPath) override;
  [[nodiscard]] Result SetBinary();
  [[nodiscard]] Result SetAscii();
  // Aborts the transfer in progress and reads every answer up to the end of
  // the abort; false, with the connection closed, when the answers did not
  // end (or a cancel came meanwhile).
  Result Abort() override;
  bool CanQuote() const override { return true; }
  void Quote(const std::string& text) override;
  // Sends NOOP without logging it and reads its reply without echo; 1.
  // It is only a probe of an idle connection, so its reply is awaited for
  // kNoopReplyWaitMs at most (the reply time-out when that is shorter); a
  // reply that does not come, or a cancel, closes the connection.
  Result SendNoop();
  Result KeepAlive() override { return SendNoop(); }
  std::string ToVmsPath(const std::string& path) const;
  // A path typed by the user in the form this server expects. Any thread:
  // it reads the published facts.
  std::string ResolvePath(const std::string& typed, const std::string& current) const override;

  // Data connections.
  [[nodiscard]] Result SendPasv(std::string& host, int& port);
  [[nodiscard]] Result SendPort(const std::string& address, int port);
  // The extended forms, used when the control connection runs over IPv6:
  // EPSV names only a port (the address is the server's), EPRT an IPv6
  // address and port.
  [[nodiscard]] Result SendEpsv(int& port);
  [[nodiscard]] Result SendEprt(const std::string& address, int port);
  [[nodiscard]] Result OpenDataConnection(AsyncSocket& data, const std::string& command, std::string_view code1,
                                          std::string_view code2);

  // Transfers over a data connection.
  // A listing larger than maxBytes is stopped and fails. The folder is
  // listed with MLSD when the server offers it (NegotiateFeatures), then
  // with LIST when MLSD is refused; a LIST listing starts with SystLine().
  // A stream, when given, is fed every byte the file gets as it arrives
  // (Begin at each attempt), so the listing is parsed as it comes in.
  [[nodiscard]] Result ListToFile(LocalFile& file, uint64_t maxBytes = kMaxListingBytes,
                                  ListingStream* stream = nullptr);
  Result List(LocalFile& file, uint64_t maxBytes, ListingStream* stream) override {
    return ListToFile(file, maxBytes, stream);
  }
  // The layout of a LIST listing: the server's system (QuerySystem).
  ServerKind ListingKind() override;
  // The last ListToFile wrote MLSD facts, not a LIST text.
  bool LastListingWasMlsd() const { return lastListingMlsd_; }
  // `maxBytes`: a file that grows past it is stopped and counts as failed.
  // In ASCII mode (ascii 1) the file's CR LF line ends are stored as LF.
  [[nodiscard]] Result RetrieveToFile(LocalFile& file, const std::string& remotePath, int ascii,
                                      uint64_t maxBytes = UINT64_MAX) override;
  // A download with automatic resume of an existing local file. The stop
  // and cancel events end the data loops; the progress sink (may be null)
  // sees the byte count and the resumed offset.
  [[nodiscard]] TransferOutcome Retrieve(const TransferJob& job, Event* stopEvent, Event* cancelEvent,
                                         IProgress* progress) override;
  [[nodiscard]] TransferOutcome Store(const TransferJob& job, Event* stopEvent, Event* cancelEvent,
                                      IProgress* progress) override;
  // The kernel moved the last Retrieve's or Store's bytes (splice or
  // sendfile) rather than our buffer.
  bool LastTransferKernelMoved() const { return lastTransferKernelMoved_; }

  // Any thread: makes the operation in progress give up at its next check,
  // and every later one until the next BeginRequest.
  void Cancel() override { cancelEvent_.Set(); }
  // Owning thread, before a request runs on the connection: the cancel
  // event and the recorded failure start clear for it.
  void BeginRequest() override;
  // Why the last failed operation failed (Done when nothing failed since
  // BeginRequest). Once the connection is out of step, the cause that put
  // it so stays.
  const Result& Failure() const override { return failure_; }
  // Records `why`, tells the server to stop (an ABOR whose answers are not
  // read) after a cancel or a time-out, and closes the connection: it is no
  // longer in step with the server and is never used again.
  void CloseOutOfStep(Result why) override;
  bool IsOutOfStep() const override { return outOfStep_; }
  int IsBusy() const override { return busy_; }
  bool IsConnected() const override { return connected_ != 0; }
  bool TakeRerunFlag() override { return rerun_.exchange(0) != 0; }
  // Owning thread. Set when the server did not open an active-mode data
  // connection within the reply time-out (the connection is then closed):
  // the request may run once more on a passive connection.
  bool TakePassiveRetryFlag() override { return std::exchange(passiveRetry_, false); }
  // The request is to run again on a new connection: a reply "421" (until
  // TakeRerunFlag) or a missed active data connection (until
  // TakePassiveRetryFlag). Owning thread.
  bool RerunRequested() const override { return rerun_ != 0 || passiveRetry_; }

  // Owning thread.
  int ServerKindValue() const { return serverKind_; }
  const std::string& VmsDevice() const { return vmsDevice_; }
  const std::string& SystLine() const { return systLine_; }
  const ServerFeatures& Features() const { return features_; }
  const std::string& PendingText() const { return pending_; }
  unsigned int ReplyTimeoutMs() const { return replyTimeout_; }
  // The folder the last CWD or PWD established ("" when unknown).
  const std::string& KnownFolder() const { return currentFolder_; }
  const Event& CancelEvent() const override { return cancelEvent_; }
  bool IsPassive() const override { return passive_ != 0; }
  Event* StopEvent() const { return stopEvent_; }
  // The server's kind as if the log-on had found it (a test speaking as a
  // given server); publishes the facts.
  void SetServerKind(int kind);
  // Replaces the reply time-out read from the settings (a test's short wait).
  void SetReplyTimeout(unsigned int ms) { replyTimeout_ = ms; }

  // Any thread: the facts as published after log-on and after each PWD.
  std::shared_ptr<const ServerFacts> Facts() const;

 protected:
  void OnConnect(int error) override;
  void OnClose(int error) override;

 private:
  friend class BusyScope;

  bool CancelRequested();
  // Done, or why the operation that did not succeed failed: the recorded
  // failure, else the connection itself.
  Result Outcome(bool ok) const;
  // Records a reply that cannot be read as a refusal of our own.
  Result Unreadable(const Reply& reply);
  bool IsVms() const;
  void PublishFacts();
  // Posts the line (or logText) to the log and sends it in one call; false
  // on a short send.
  [[nodiscard]] bool SendLine(const std::string& line, const char* logText = nullptr);
  // Sends the line in one call without logging it; false on a short send.
  [[nodiscard]] bool SendRaw(const std::string& line);
  // Waits until the server has sent something that is not yet read, or
  // timeoutMs passed; false on a cancel or the stop event.
  bool AwaitInput(unsigned int timeoutMs);
  // After a failed reply: records the refusal (or what ended the wait); a
  // "421" reply closes the connection and raises rerun.
  void NoteRefusal(const Reply& reply);
  // Records why an operation failed, unless the connection is already out
  // of step (the cause that put it so stays).
  void NoteFailure(Result why);
  // Telnet interrupt and Synch (outside TLS), then "ABOR", logged; false
  // when the line could not be sent.
  bool SendAbortLine();
  // After the ABOR of a connection being closed: see CloseOutOfStep.
  void LingerAfterAbort();
  // After a file transfer's data connection did not complete: closes the
  // connection out of step after a cancel, a time-out or a data connection
  // that could not be opened; otherwise records the failure and runs the
  // server's own end of the transfer (`abort`: Abort, else one reply).
  void EndBrokenTransfer(int result, bool timedOut, bool connectFailed, bool abort);
  // Receives a listing or a file into `file` over a new data connection
  // opened with `command`; `text` converts the line ends of an ASCII file.
  Result ReceiveIntoFile(LocalFile& file, const std::string& command, uint64_t maxBytes, bool text = false,
                         ListingStream* stream = nullptr);
  // The control connection's peer address: where data connections go to
  // and come from. Empty when it cannot be read.
  std::string ServerAddress() const;
  // After a data connection that moved every byte: reads the final reply
  // and tells the outcome ("226": Complete with the rate line; otherwise
  // Error and "transfer incomplete").
  TransferState AcceptFinalReply(const std::string& name, uint64_t bytes, uint64_t start);
  template <typename Done>
  bool WaitForConnectStep(uint64_t start, Done done);
  // Runs the TLS handshake on `socket` (this control connection or one of
  // its data connections) within the reply time-out; false, logged, when it
  // fails, times out or is cancelled.
  bool Handshake(AsyncSocket& socket, const TlsSession& resume);
  // The control connection's certificate: verified, trusted before, or
  // trusted now by the judge. False, logged, when refused.
  bool AcceptCertificate();
  // After the control connection's handshake: PBSZ 0 and PROT P.
  bool ProtectData();
  // A data connection's handshake, resuming the session of the data
  // connection before it (or the control connection's); its certificate
  // must be the control connection's.
  bool SecureDataConnection(AsyncSocket& data);
  // After a data connection has ended: its session is the one the next
  // data connection offers. A server may take each session ticket once
  // (TLS 1.3 with a session cache), and sends a new one on every data
  // connection.
  void KeepDataSession(const AsyncSocket& data);
  // Sets up the data connection in this connection's mode: the listening
  // socket (active) or the connect to the server's address (passive).
  bool PrepareDataConnection(AsyncSocket& data, CListenSocket& listener);
  // Passive mode: starts connecting `data` to the server's data port.
  bool StartDataConnect(AsyncSocket& data, const std::string& host, int port);
  enum class DataStart { Ready, Failed, Cancelled };
  // Sends the transfer command, checks its preliminary reply and, in active
  // mode, waits for the server's connection.
  DataStart StartDataTransfer(AsyncSocket& data, CListenSocket& listener, const std::string& command,
                              std::string_view code1, std::string_view code2);

  TlsOptions tlsOptions_;
  bool dataProtected_ = false;
  std::string controlFingerprint_;
  TlsSession dataSession_;
  std::string newlyTrusted_;

  std::atomic<int> rerun_{0};
  bool passiveRetry_ = false;
  unsigned int replyTimeout_;
  int passive_;
  std::string systLine_;
  ServerFeatures features_;
  // The server refused MLSD as a command it does not know: LIST from now on.
  bool mlsdRefused_ = false;
  bool lastListingMlsd_ = false;
  bool lastTransferKernelMoved_ = false;
  // The code of the last refused data-transfer command, 0 when none arrived.
  int refusedCode_ = 0;
  Event cancelEvent_{Event::Mode::ManualReset};
  Result failure_;
  bool outOfStep_ = false;
  std::string vmsDevice_;
  int serverKind_ = -1;
  std::string pending_;
  std::string currentFolder_;
  std::atomic<int> busy_{0};
  std::atomic<int> connected_{0};
  int connectError_ = 0;  // of the last connect's end (owning thread)
  Event* stopEvent_;

  mutable std::mutex factsMutex_;
  std::shared_ptr<const ServerFacts> facts_ = std::make_shared<const ServerFacts>();
};

// Marks the connection busy for the lifetime of the scope.
class BusyScope {
 public:
  explicit BusyScope(CFTPSocket& socket) : socket_(socket) { socket_.busy_ = 1; }
  ~BusyScope() { socket_.busy_ = 0; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CFTPSocket& socket_;
};

}  // namespace tarn
