#include "tests/support/FakeFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/AsyncSocket.h"

namespace tarn::test {
namespace {

// A listening socket on the loopback address of the family: 127.0.0.1 or ::1.
int ListenLoopback(uint16_t& port, bool v6 = false) {
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage a{};
  socklen_t len;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    len = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&a);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(sockaddr_in);
  }
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("fake server cannot listen");
  port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Removes Telnet commands (IAC and the byte after it) from a received line.
std::string StripTelnet(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) == 0xFF) {
      ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

}  // namespace

struct FakeFtpServer::Session {
  int fd = -1;
  int pasvFd = -1;
  std::string portAddress;
  uint16_t portPort = 0;
  std::string input;  // received, not yet cut into lines
};

FtpAction Reply(std::string text) { return {FtpAction::Kind::Send, std::move(text)}; }
FtpAction Pause(int ms) { return {FtpAction::Kind::Pause, {}, ms}; }
FtpAction CloseControl() { return {FtpAction::Kind::Close, {}}; }
FtpAction DataSend(std::string bytes, size_t chunk, int gapMs) {
  return {FtpAction::Kind::DataSend, std::move(bytes), gapMs, chunk};
}
FtpAction DataReceive() { return {FtpAction::Kind::DataReceive, {}}; }
FtpAction DataClose() { return {FtpAction::Kind::DataClose, {}}; }
FtpAction DropInput() { return {FtpAction::Kind::DropInput, {}}; }
FtpAction DataHold(std::string bytes, int holdMs) { return {FtpAction::Kind::DataHold, std::move(bytes), holdMs}; }
FtpAction DataFlood(std::string bytes, size_t maxBytes) {
  return {FtpAction::Kind::DataFlood, std::move(bytes), 0, maxBytes};
}

FtpAction DataLines(std::function<std::string(size_t)> line, size_t count) {
  FtpAction action{FtpAction::Kind::DataLines, {}, 0, count};
  action.line = std::move(line);
  return action;
}

void FakeFtpServer::SetPasvReplyAddress(std::string commas) {
  std::lock_guard lock(mutex_);
  pasvReplyAddress_ = std::move(commas);
}

void FakeFtpServer::SetDataSourceAddress(std::string address) {
  std::lock_guard lock(mutex_);
  dataSourceAddress_ = std::move(address);
}

FtpScript Pieces(std::vector<std::string> pieces, int gapMs) {
  FtpScript script;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) script.push_back(Pause(gapMs));
    script.push_back(Reply(std::move(pieces[i])));
  }
  return script;
}

FtpScript operator+(FtpScript a, const FtpScript& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

FakeFtpServer::FakeFtpServer(Family family)
    : v6_(family == Family::V6),
      greeting_{Reply("220 Fake FTP server ready\r\n")},
      default_{Reply("502 Command not implemented.\r\n")} {
  listenFd_ = ListenLoopback(port_, v6_);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FakeFtpServer::~FakeFtpServer() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
  acceptThread_.join();
  for (auto& t : sessions_) t.join();
  close(listenFd_);
  close(stopFd_);
}

void FakeFtpServer::SetGreeting(FtpScript script) {
  std::lock_guard lock(mutex_);
  greeting_ = std::move(script);
}

FakeFtpServer& FakeFtpServer::On(const std::string& key, FtpScript script) {
  std::lock_guard lock(mutex_);
  table_[key].push_back(std::move(script));
  return *this;
}

FakeFtpServer& FakeFtpServer::Set(const std::string& key, FtpScript script) {
  std::lock_guard lock(mutex_);
  table_[key] = {std::move(script)};
  used_.erase(key);
  return *this;
}

void FakeFtpServer::SetDefault(FtpScript script) {
  std::lock_guard lock(mutex_);
  default_ = std::move(script);
}

std::vector<std::string> FakeFtpServer::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> FakeFtpServer::Uploads() {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::vector<std::string> FakeFtpServer::LinesOf(int connection) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lineConnections_[i] == connection) lines.push_back(lines_[i]);
  return lines;
}

bool FakeFtpServer::WaitForLines(size_t count, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return lines_.size() >= count; });
}

bool FakeFtpServer::Sleep(int ms) {
  pollfd p{stopFd_, POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

void FakeFtpServer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents) return;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Urgent bytes (the Telnet interrupt before ABOR) stay in the stream.
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    const int connection = ++connections_;
    std::lock_guard lock(mutex_);
    sessions_.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
}

const FtpScript* FakeFtpServer::Lookup(const std::string& line) {
  std::string verb = line.substr(0, line.find(' '));
  for (auto& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const std::string& key : {line, verb}) {
    auto it = table_.find(key);
    if (it == table_.end()) continue;
    size_t& next = used_[key];
    const FtpScript* script = &it->second[std::min(next, it->second.size() - 1)];
    ++next;
    return script;
  }
  return nullptr;
}

void FakeFtpServer::Serve(int fd, int connection) {
  const int openNow = ++openNow_;
  for (int most = mostOpen_.load(); openNow > most && !mostOpen_.compare_exchange_weak(most, openNow);) {
  }
  struct Closing {
    std::atomic<int>& open;
    ~Closing() { --open; }
  } closing{openNow_};
  Session s;
  s.fd = fd;
  FtpScript greeting;
  {
    std::lock_guard lock(mutex_);
    greeting = greeting_;
  }
  std::string& buffer = s.input;
  bool open = Run(s, greeting);
  while (open) {
    size_t eol = buffer.find("\r\n");
    if (eol == std::string::npos) {
      pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd, POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || p[0].revents) break;
      char chunk[4096];
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string line = StripTelnet(buffer.substr(0, eol));
    buffer.erase(0, eol + 2);
    FtpScript script;
    bool builtin = false;
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      lineConnections_.push_back(connection);
      changed_.notify_all();
      const FtpScript* found = Lookup(line);
      builtin = !found && (line.rfind("PASV", 0) == 0 || line.rfind("PORT ", 0) == 0 ||
                           line.rfind("EPSV", 0) == 0 || line.rfind("EPRT ", 0) == 0);
      script = found ? *found : default_;
    }
    if (builtin && line.rfind("EPSV", 0) == 0) {
      if (s.pasvFd >= 0) close(s.pasvFd);
      uint16_t port;
      s.pasvFd = ListenLoopback(port, v6_);
      script = {Reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n")};
    } else if (builtin && line.rfind("EPRT ", 0) == 0) {
      // "EPRT |2|::1|5282|": the delimiter, the family, the address, the port.
      const std::string arguments = line.substr(5);
      const char d = arguments.empty() ? '|' : arguments[0];
      const size_t a = arguments.find(d, 1), b = a == std::string::npos ? a : arguments.find(d, a + 1),
                   c = b == std::string::npos ? b : arguments.find(d, b + 1);
      if (c != std::string::npos) {
        s.portAddress = arguments.substr(a + 1, b - a - 1);
        s.portPort = static_cast<uint16_t>(std::atoi(arguments.substr(b + 1, c - b - 1).c_str()));
        script = {Reply("200 EPRT command successful.\r\n")};
      } else {
        script = {Reply("501 Bad EPRT command.\r\n")};
      }
    } else if (builtin && line.rfind("PASV", 0) == 0) {
      if (s.pasvFd >= 0) close(s.pasvFd);
      uint16_t port;
      s.pasvFd = ListenLoopback(port);
      char text[120];
      std::string named;
      {
        std::lock_guard lock(mutex_);
        named = pasvReplyAddress_;
      }
      snprintf(text, sizeof text, "227 Entering Passive Mode (%s,%u,%u).\r\n", named.c_str(), port >> 8, port & 255);
      script = {Reply(text)};
    } else if (builtin) {
      unsigned h1, h2, h3, h4, p1, p2;
      if (sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) == 6) {
        s.portAddress = std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) + "." +
                        std::to_string(h4);
        s.portPort = static_cast<uint16_t>(p1 * 256 + p2);
        script = {Reply("200 PORT command successful.\r\n")};
      } else {
        script = {Reply("501 Bad PORT command.\r\n")};
      }
    }
    open = Run(s, script);
  }
  if (s.pasvFd >= 0) close(s.pasvFd);
  close(fd);
}

int FakeFtpServer::OpenData(Session& s) {
  if (s.pasvFd >= 0) {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {s.pasvFd, POLLIN, 0}};
    if (poll(p, 2, 10000) <= 0 || p[0].revents) return -1;
    int fd = accept4(s.pasvFd, nullptr, nullptr, SOCK_CLOEXEC);
    close(s.pasvFd);
    s.pasvFd = -1;
    return fd;
  }
  if (s.portPort == 0) return -1;
  sockaddr_storage to{};
  socklen_t length = 0;
  const uint16_t port = std::exchange(s.portPort, 0);
  if (s.portAddress.empty() || !MakeSocketAddress(s.portAddress, port, to, length)) return -1;
  int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string source;
  {
    std::lock_guard lock(mutex_);
    source = dataSourceAddress_;
  }
  sockaddr_storage from{};
  socklen_t fromLength = 0;
  if (!source.empty() && MakeSocketAddress(source, 0, from, fromLength) && from.ss_family == to.ss_family)
    bind(fd, reinterpret_cast<sockaddr*>(&from), fromLength);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool FakeFtpServer::Run(Session& s, const FtpScript& script) {
  for (const FtpAction& a : script) {
    switch (a.kind) {
      case FtpAction::Kind::Send:
        if (!SendAll(s.fd, a.bytes)) return false;
        break;
      case FtpAction::Kind::Pause:
        if (!Sleep(a.pauseMs)) return false;
        break;
      case FtpAction::Kind::Close:
        return false;
      case FtpAction::Kind::DataSend: {
        int data = OpenData(s);
        if (data < 0) break;
        size_t chunk = a.chunk ? a.chunk : a.bytes.size();
        for (size_t at = 0; at < a.bytes.size(); at += chunk) {
          if (at > 0 && a.pauseMs > 0 && !Sleep(a.pauseMs)) break;
          if (!SendAll(data, a.bytes.substr(at, chunk))) break;
        }
        close(data);
        break;
      }
      case FtpAction::Kind::DataReceive: {
        int data = OpenData(s);
        if (data < 0) break;
        std::string got;
        char chunk[65536];
        for (;;) {
          pollfd p[2] = {{stopFd_, POLLIN, 0}, {data, POLLIN, 0}};
          if (poll(p, 2, -1) < 0 || p[0].revents) break;
          ssize_t n = recv(data, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          got.append(chunk, static_cast<size_t>(n));
        }
        close(data);
        std::lock_guard lock(mutex_);
        uploads_.push_back(std::move(got));
        break;
      }
      case FtpAction::Kind::DataClose: {
        int data = OpenData(s);
        if (data >= 0) close(data);
        break;
      }
      case FtpAction::Kind::DataHold: {
        int data = OpenData(s);
        if (data < 0) break;
        SendAll(data, a.bytes);
        Sleep(a.pauseMs);
        close(data);
        break;
      }
      case FtpAction::Kind::DataFlood: {
        int data = OpenData(s);
        if (data < 0) break;
        for (size_t sent = 0; sent < a.chunk && SendAll(data, a.bytes);) sent += a.bytes.size();
        close(data);
        break;
      }
      case FtpAction::Kind::DataLines: {
        int data = OpenData(s);
        if (data < 0) break;
        std::string batch;
        bool open = true;
        for (size_t i = 0; open && i < a.chunk; ++i) {
          batch += a.line(i);
          if (batch.size() >= 64 * 1024 || i + 1 == a.chunk) {
            open = SendAll(data, batch);
            batch.clear();
          }
        }
        close(data);
        break;
      }
      case FtpAction::Kind::DropInput: {
        s.input.clear();
        char chunk[4096];
        while (recv(s.fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace tarn::test
