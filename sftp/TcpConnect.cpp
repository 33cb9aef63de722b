/*
 * Makes the TCP connection for an SSH session under one deadline, taken at the start and shared by
 * the name look-up and every connect attempt. The look-up runs through CHostLookup, and the
 * numeric addresses it returns are tried in order with nonblocking sockets. Between checks the
 * SshLink pumps messages and watches the socket, and its Stopped check ends the work at once. The
 * first address whose connect completes without error wins; otherwise the last error seen is
 * reported.
 */
#include "sftp/TcpConnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/HostLookup.h"
#include "platform/MessagePump.h"

namespace tarn {

namespace {

// Fills `address` from a numeric IPv4 or IPv6 literal.
bool ToAddress(const std::string& literal, int port, sockaddr_storage& address, socklen_t& length) {
  // Zeroed first so that fields the literal does not fill, such as the IPv6 flow info and scope
  // id, are zero. IPv4 is tried first, so "::1" fails that parse and is then read as IPv6.
  std::memset(&address, 0, sizeof address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  if (inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
    return true;
  }
  return false;
}

// A zero timeout makes poll only look, never block. poll also returns 1 on an error or hang-up, so
// a refused connect ends the wait too, and SO_ERROR later tells which.
bool Writable(int fd) {
  pollfd probe{fd, POLLOUT, 0};
  return poll(&probe, 1, 0) == 1;
}

}  // namespace

Result ConnectTcp(const SshLink& link, const std::string& host, int port, int timeoutMs, int& fd) {
  fd = -1;
  // An out-of-range port fails before any look-up.
  if (port <= 0 || port > 65535) return Result::Failure(Result::Kind::NotConnected, "no such port");
  const uint64_t start = TickCount();
  // Checks Stopped and the time left before each pump. A remaining time of 0 ends the wait as
  // TimedOut; any other value bounds the next Pump.
  auto waitFor = [&](auto done, const std::vector<WaitFd>& fds) {
    while (!done()) {
      if (link.Stopped()) return SshLink::Wait::Cancelled;
      const int left = RemainingMs(start, timeoutMs);
      if (left == 0) return SshLink::Wait::TimedOut;
      link.Pump(left, fds);
    }
    return SshLink::Wait::Moved;
  };

  CHostLookup lookup;
  std::vector<std::string> addresses;
  if (!lookup.StartLookup(host)) return Result::Failure(Result::Kind::NotConnected, "the host name lookup failed");
  // IsDone fills `addresses` once the look-up is done. No sockets are watched during this wait. On
  // a timeout or stop the look-up is cancelled.
  if (const auto how = waitFor([&] { return lookup.IsDone(addresses) != 0; }, {}); how != SshLink::Wait::Moved) {
    lookup.CancelLookup();
    return SshLink::Ended(how, "while its name was looked up");
  }
  if (addresses.empty()) return Result::Failure(Result::Kind::NotConnected, "no such host");

  int lastError = 0;
  for (const std::string& literal : addresses) {
    sockaddr_storage address;
    socklen_t length = 0;
    // Entries that are not numeric literals are skipped.
    if (!ToAddress(literal, port, address, length)) continue;
    const int candidate = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (candidate < 0) {
      lastError = errno;
      continue;
    }
    // A nonblocking connect normally returns EINPROGRESS. Any other error moves on to the next
    // address and keeps errno.
    if (connect(candidate, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
      lastError = errno;
      close(candidate);
      continue;
    }
    const auto how = waitFor([&] { return Writable(candidate); }, {{candidate, POLLOUT}});
    // A timeout or stop ends the whole attempt rather than trying the next address, because the
    // single deadline covers all of them.
    if (how != SshLink::Wait::Moved) {
      close(candidate);
      return SshLink::Ended(how, "while connecting");
    }
    int error = 0;
    socklen_t size = sizeof error;
    // Writable only says the connect has finished; SO_ERROR holds whether it succeeded.
    if (getsockopt(candidate, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) {
      fd = candidate;
      return Result::Success();
    }
    lastError = error;
    close(candidate);
  }
  // lastError comes from the last failing address. It stays 0 when no address was a numeric
  // literal.
  return Result::Failure(Result::Kind::NotConnected, lastError ? std::strerror(lastError) : "no usable address");
}

}  // namespace tarn
