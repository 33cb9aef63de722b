// Reaching a server and logging on: ConnectToServer, FirewallOpen, Logon
// and QuerySystem.
#include <algorithm>

#include "engine/FTPSocket.h"
#include "engine/HostLookup.h"
#include "engine/LogQueue.h"
#include "model/ServerKind.h"
#include "platform/MessagePump.h"

namespace tarn {

namespace {
constexpr const char* kTimedOut = "Connection attempt timed out\r\n";
}

// Pumps until `done` holds; false on a cancel or stop, or (logged) when the
// connect's time limit, counted from `start`, runs out.
template <typename Done>
bool CFTPSocket::WaitForConnectStep(uint64_t start, Done done) {
  while (!done()) {
    if (CancelRequested()) return false;
    int left = RemainingMs(start, static_cast<int>(replyTimeout) + 1);
    if (left == 0) {
      TheLogQueue().Post(kTimedOut);
      return false;
    }
    MessagePump::Current().PumpOnce(left, {&cancelEvent, stopEvent});
  }
  return true;
}

int CFTPSocket::ConnectToServer(const std::string& host, int port) {
  busy = 1;
  rerun = 0;
  cancelEvent.Reset();
  vmsDevice.clear();
  serverKind = -1;
  uint64_t start = TickCount();
  auto fail = [this] {
    busy = 0;
    return 0;
  };

  CHostLookup lookup;
  std::string address;
  if (!lookup.StartLookup(host)) return fail();
  if (!WaitForConnectStep(start, [&] { return lookup.IsDone(address) != 0; })) {
    lookup.CancelLookup();
    return fail();
  }
  if (address.empty() || port < 0 || port > 65535) return fail();

  if (Connect(address, static_cast<uint16_t>(port))) {
    MessagePump::Current().PumpOnce(0);  // the connect notification comes before the greeting
  } else if (!IsWouldBlock(LastError()) || !WaitForConnectStep(start, [this] { return connected != 0; })) {
    return fail();
  }
  std::string reply = ReadReply(1);
  busy = 0;
  return ReplyIs(reply, "220") ? 1 : 0;
}

int CFTPSocket::FirewallOpen(const std::string& host) {
  busy = 1;
  rerun = 0;
  bool ok = SendLine("OPEN " + host + "\r\n") && ReplyIs(ReadReply(1), "220");
  busy = 0;
  return ok ? 1 : 0;
}

int CFTPSocket::Logon(const std::string& user, const std::string& password) {
  cancelEvent.Reset();
  busy = 1;
  if (!SendLine("USER " + user + "\r\n")) {
    busy = 0;
    return 0;
  }
  std::string reply = ReadReply(1);
  if (ReplyIs(reply, "331")) {
    // The password never reaches the log.
    if (!SendLine("PASS " + password + "\r\n", "PASS\r\n")) {
      busy = 0;
      return 0;
    }
    reply = ReadReply(1);
  }
  if (ReplyIs(reply, "230")) {
    serverKind = QuerySystem();
    busy = 0;
    return 1;
  }
  Note421(reply);
  busy = 0;
  return 0;
}

int CFTPSocket::QuerySystem() {
  cancelEvent.Reset();
  if (serverKind != -1) return serverKind;
  if (!SendLine("SYST\r\n")) return static_cast<int>(ServerKind::Unix);
  std::string reply = ReadReply(1);
  systLine = "SYST=" + reply + "\r\n";
  if (ReplyIs(reply, "215") || ReplyIs(reply, "200"))
    return static_cast<int>(ClassifySystReply(std::string_view(reply).substr(std::min<size_t>(4, reply.size()))));
  return static_cast<int>(ServerKind::Unix);
}

}  // namespace tarn
