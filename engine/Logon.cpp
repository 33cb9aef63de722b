// Reaching a server and logging on: ConnectToServer, FirewallOpen, Logon
// QuerySystem and NegotiateFeatures.
#include <algorithm>
#include <cstring>
#include <vector>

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
    int left = RemainingMs(start, static_cast<int>(replyTimeout_) + 1);
    if (left == 0) {
      TheLogQueue().Post(kTimedOut);
      NoteFailure(Result::Failure(Result::Kind::NotConnected, "timed out"));
      return false;
    }
    MessagePump::Current().PumpOnce(left, {&cancelEvent_, stopEvent_});
  }
  return true;
}

Result CFTPSocket::ConnectToServer(const std::string& host, int port) {
  BusyScope busy(*this);
  rerun_ = 0;
  vmsDevice_.clear();
  serverKind_ = -1;
  PublishFacts();
  uint64_t start = TickCount();
  auto fail = [this] { return Outcome(false); };

  CHostLookup lookup;
  std::vector<std::string> addresses;
  if (!lookup.StartLookup(host)) return fail();
  if (!WaitForConnectStep(start, [&] { return lookup.IsDone(addresses) != 0; })) {
    lookup.CancelLookup();
    return fail();
  }
  if (addresses.empty()) {
    NoteFailure(Result::Failure(Result::Kind::NotConnected, "no such host"));
    return fail();
  }
  return ConnectToAddresses(addresses, port, start);
}

Result CFTPSocket::ConnectToAddresses(const std::vector<std::string>& addresses, int port, uint64_t start) {
  auto fail = [this] { return Outcome(false); };
  if (addresses.empty() || port < 0 || port > 65535) return fail();
  // The reason the last address gave, should every one fail.
  int lastError = 0;
  // Each address in turn, all under the one time limit: a refused or
  // unreachable one passes to the next.
  const unsigned notifications = Selected();
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) {
      Close();
      if (!Create(0, notifications)) return fail();
    }
    connected_ = 0;
    connectError_ = 0;
    if (Connect(addresses[i], static_cast<uint16_t>(port))) {
      MessagePump::Current().PumpOnce(0);  // the connect notification comes before the greeting
    } else if (!IsWouldBlock(LastError())) {
      lastError = LastError();
      continue;
    } else if (!WaitForConnectStep(start, [this] { return connected_ != 0; })) {
      return fail();
    }
    if (connectError_ != 0) {
      lastError = connectError_;
      continue;
    }
    // Implicit TLS: the greeting already comes encrypted.
    if (tlsOptions_.encryption == Encryption::Implicit && !Handshake(*this, {})) {
      NoteFailure(Result::Failure(Result::Kind::NotConnected, "the TLS handshake failed"));
      return fail();
    }
    const Reply greeting = ReadReply(1);
    if (greeting.Is("220")) return Result::Success();
    NoteFailure(Result::FromReply(greeting));
    return fail();
  }
  NoteFailure(Result::Failure(Result::Kind::NotConnected, lastError != 0 ? std::strerror(lastError) : "no address"));
  return fail();
}

Result CFTPSocket::FirewallOpen(const std::string& host) {
  BusyScope busy(*this);
  rerun_ = 0;
  if (!SendLine("OPEN " + host + "\r\n")) return Outcome(false);
  const Reply reply = ReadReply(1);
  if (reply.Is("220")) return Result::Success();
  NoteRefusal(reply);
  return Outcome(false);
}

Result CFTPSocket::Logon(const std::string& user, const std::string& password) {
  BusyScope busy(*this);
  if (!SendLine("USER " + user + "\r\n")) return Outcome(false);
  Reply reply = ReadReply(1);
  if (reply.Is("331")) {
    // The password never reaches the log.
    if (!SendLine("PASS " + password + "\r\n", "PASS\r\n")) return Outcome(false);
    reply = ReadReply(1);
  }
  if (reply.Is("230")) {
    serverKind_ = QuerySystem();
    PublishFacts();
    return Result::Success();
  }
  NoteRefusal(reply);
  return Outcome(false);
}

Result CFTPSocket::NegotiateFeatures() {
  Reply reply;
  const bool answered = Command("FEAT\r\n", kSetsBusy | kChecks421, {"211"}, &reply);
  features_ = ParseFeatReply(reply);
  mlsdRefused_ = false;
  if (features_.utf8) {
    // Names are bytes end to end; the switch only makes the server send
    // and take them as UTF-8.
    (void)Command("OPTS UTF8 ON\r\n", kSetsBusy | kChecks421, {"200", "202"});
  }
  if (features_.mlsd && !features_.mlstOptions.empty()) {
    // Facts the server offers but leaves out by default; a refusal leaves
    // the listing to the default facts.
    (void)Command("OPTS MLST " + features_.mlstOptions + "\r\n", kSetsBusy | kChecks421, {"200"});
  }
  return Outcome(answered);
}

ServerKind CFTPSocket::ListingKind() {
  const int kind = QuerySystem();
  return kind >= static_cast<int>(ServerKind::Unix) && kind <= static_cast<int>(ServerKind::Mvs)
             ? static_cast<ServerKind>(kind)
             : ServerKind::Unix;
}

int CFTPSocket::QuerySystem() {
  if (serverKind_ != -1) return serverKind_;
  if (!SendLine("SYST\r\n")) return static_cast<int>(ServerKind::Unix);
  Reply reply = ReadReply(1);
  const std::string& line = reply.Final();
  systLine_ = "SYST=" + line + "\r\n";
  if (reply.Is("215") || reply.Is("200"))
    return static_cast<int>(ClassifySystReply(std::string_view(line).substr(std::min<size_t>(4, line.size()))));
  return static_cast<int>(ServerKind::Unix);
}

}  // namespace tarn
