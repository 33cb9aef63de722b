// The one routine that runs a request on a site's control connection, for
// the browse session and the background workers alike.
//
// It connects when the slot holds no logged-on connection, runs the request,
// and afterwards applies one rule: a connection the request left out of
// step with the server (a cancel, a time-out, a lost connection, an abort
// whose answers did not end) is closed and dropped, so the next request
// connects afresh and never reads a reply owed to another command. A reply
// "421" closes the connection too, and the request then runs again on a new
// one, at most kMaxReruns times. A request whose active data connection
// the server never opened runs once more, on a new passive connection; the
// slot keeps to passive connections from then on.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Result.h"
#include "engine/SessionConnection.h"

namespace tarn {

class RemoteConnection;

// A server that keeps answering 421 gets this many reconnects for one request.
inline constexpr int kMaxReruns = 3;
// Logged when a request runs again in passive mode.
inline constexpr const char* kPassiveRetryLog =
    "The server did not open the active data connection: trying again in passive mode\r\n";

// Fills the slot with a logged-on connection, or leaves it without one.
using Connector = std::function<void(SessionConnection& slot)>;
// The request itself, on a logged-on connection: Done, or why it failed
// (most often the connection's Failure()).
using ConnectionRequest = std::function<Result(RemoteConnection& connection)>;

enum class ConnectionUse {
  Reuse,  // the open connection when there is one
  Fresh,  // a new connection whatever is open (connecting is the request)
};

// Runs `request` on the slot's connection. `generation` is the slot's
// cancel generation when the request was made: a Cancel since then ends the
// request before it starts (Cancelled), and a Cancel while it runs reaches
// it and only it. Returns the request's result; NotConnected when no
// connection could be made (nothing ran).
Result RunOnConnection(SessionConnection& slot, const Connector& connect, uint64_t generation,
                       const ConnectionRequest& request, ConnectionUse use = ConnectionUse::Reuse,
                       int maxReruns = kMaxReruns);

}  // namespace tarn
