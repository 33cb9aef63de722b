// A scriptable FTP server on a loopback port for exact dialogues in tests.
// Each accepted control connection gets the greeting script, then every
// received line is recorded and answered by the table of command scripts:
// an entry for the whole line wins over one for its verb; the scripts of an
// entry are used in order and the last one stays. PASV and PORT are answered
// by the server itself unless the table has them, so data actions work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test {

struct FtpAction {
  enum class Kind { Send, Pause, Close, DataSend, DataReceive, DataClose, DropInput, DataHold, DataFlood, DataLines };
  Kind kind;
  std::string bytes;
  int pauseMs = 0;
  size_t chunk = 0;  // DataSend: bytes per piece, 0 for one piece
  // DataLines: makes line i (0, 1, ...) of `chunk` lines.
  std::function<std::string(size_t)> line{};
};

using FtpScript = std::vector<FtpAction>;

// Sends the text as it stands (the caller writes the "\r\n").
FtpAction Reply(std::string text);
// Sends each piece on its own, pausing gapMs between them, so the client
// sees separate receives.
FtpScript Pieces(std::vector<std::string> pieces, int gapMs = 30);
FtpAction Pause(int ms);
FtpScript operator+(FtpScript a, const FtpScript& b);
FtpAction CloseControl();
// Opens the data connection (accepts after PASV, connects after PORT),
// sends the bytes in pieces of `chunk` with gapMs between them, and closes it.
FtpAction DataSend(std::string bytes, size_t chunk = 0, int gapMs = 0);
// Opens the data connection, reads to its end and keeps the bytes (Uploads()).
FtpAction DataReceive();
// Opens the data connection and closes it without sending.
FtpAction DataClose();
// Opens the data connection, sends the bytes and then keeps it open, silent,
// for holdMs before closing it: a stalled transfer.
FtpAction DataHold(std::string bytes, int holdMs);
// Opens the data connection and sends copies of the bytes until the client
// closes it (or maxBytes went out): a listing or file that never ends.
FtpAction DataFlood(std::string bytes, size_t maxBytes);
// Opens the data connection and sends `count` lines made on the way by
// `line` (0, 1, ...), then closes it: a listing of millions of entries
// without a fixture of that size. Stops when the client closes.
FtpAction DataLines(std::function<std::string(size_t)> line, size_t count);
// Throws away every byte received on the control connection and not yet
// answered, as a server does that reads its control connection in the
// middle of a transfer and keeps only the command it was looking for.
FtpAction DropInput();

class FakeFtpServer {
 public:
  // Listens on 127.0.0.1 at an ephemeral port. The default greeting is
  // "220 Fake FTP server ready\r\n"; commands without an entry get
  // "502 Command not implemented.\r\n".
  // Where the server listens: 127.0.0.1, or ::1. Besides PASV and PORT it
  // answers EPSV and EPRT itself when they have no entry.
  enum class Family { V4, V6 };
  explicit FakeFtpServer(Family family = Family::V4);
  ~FakeFtpServer();
  FakeFtpServer(const FakeFtpServer&) = delete;
  FakeFtpServer& operator=(const FakeFtpServer&) = delete;

  uint16_t Port() const { return port_; }

  void SetGreeting(FtpScript script);
  // `key` is a verb ("CWD") or a whole line without its "\r\n" ("CWD /pub").
  FakeFtpServer& On(const std::string& key, FtpScript script);
  FakeFtpServer& On(const std::string& key, FtpAction action) { return On(key, FtpScript{action}); }
  // Replaces the entry's scripts by this one.
  FakeFtpServer& Set(const std::string& key, FtpScript script);
  FakeFtpServer& Set(const std::string& key, FtpAction action) { return Set(key, FtpScript{action}); }
  // The answer to a command with no entry; an empty script stays silent.
  void SetDefault(FtpScript script);
  // The address the built-in PASV reply names ("h1,h2,h3,h4"); the data
  // listener stays on 127.0.0.1.
  void SetPasvReplyAddress(std::string commas);
  // The loopback address active-mode data connections come from.
  void SetDataSourceAddress(std::string address);

  // Every line received so far, without its "\r\n" and Telnet commands.
  std::vector<std::string> Lines();
  // The lines received on one control connection, counted from 1 in the
  // order they were accepted.
  std::vector<std::string> LinesOf(int connection);
  // Waits until at least `count` lines were received; false after timeoutMs.
  bool WaitForLines(size_t count, int timeoutMs);
  std::vector<std::string> Uploads();
  int Connections() const { return connections_; }
  // The most control connections that were open at one time.
  int MostOpenAtOnce() const { return mostOpen_; }

 private:
  struct Session;
  bool v6_ = false;
  void AcceptLoop();
  void Serve(int fd, int connection);
  bool Run(Session& s, const FtpScript& script);
  const FtpScript* Lookup(const std::string& line);
  bool Sleep(int ms);
  int OpenData(Session& s);

  int listenFd_ = -1;
  int stopFd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> sessions_;
  std::string pasvReplyAddress_ = "127,0,0,1";
  std::string dataSourceAddress_;
  FtpScript greeting_;
  FtpScript default_;
  std::map<std::string, std::vector<FtpScript>> table_;
  std::map<std::string, size_t> used_;
  std::vector<std::string> lines_;
  std::vector<int> lineConnections_;  // the connection of each line
  std::vector<std::string> uploads_;
  std::atomic<int> connections_{0};
  std::atomic<int> openNow_{0};
  std::atomic<int> mostOpen_{0};
};

}  // namespace tarn::test
