#include "engine/RunOnConnection.h"

#include "engine/RemoteConnection.h"
#include "engine/LogQueue.h"

namespace tarn {
namespace {

// Ends the request's claim on the slot on every way out.
class RequestScope {
 public:
  explicit RequestScope(SessionConnection& slot) : slot_(slot) {}
  ~RequestScope() { slot_.EndRequest(); }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  SessionConnection& slot_;
};

}  // namespace

Result RunOnConnection(SessionConnection& slot, const Connector& connect, uint64_t generation,
                       const ConnectionRequest& request, ConnectionUse use, int maxReruns) {
  RequestScope scope(slot);
  Result result;
  for (int run = 0;; ++run) {
    if (!slot.BeginRequest(generation)) return Result::Failure(Result::Kind::Cancelled);
    RemoteConnection* socket = slot.Get();
    if ((use == ConnectionUse::Fresh && run == 0) || !socket || !socket->IsConnected()) {
      slot.Reset();
      if (connect) connect(slot);
      socket = slot.Get();
      if (!socket || !socket->IsConnected()) {
        const bool cancelled = !slot.BeginRequest(generation) || (socket && socket->CancelEvent().IsSet());
        slot.Reset();
        if (cancelled) return Result::Failure(Result::Kind::Cancelled);
        const Result& why = slot.ConnectFailure();
        return why.NeverConnected() ? why : Result::Failure(Result::Kind::NotConnected);
      }
      // The new connection's cancel event belongs to this request.
      if (!slot.BeginRequest(generation)) return Result::Failure(Result::Kind::Cancelled);
    }
    result = request(*socket);
    socket = slot.Get();
    if (!socket) return result;
    // A request that says it is done may still have left the connection
    // out of step (a command whose reply never came): that is its result.
    if (result.Ok() && socket->IsOutOfStep()) result = socket->Failure();
    const bool rerun = socket->TakeRerunFlag();
    // The server never opened an active data connection (most often it
    // cannot reach us through NAT): once more on a passive connection.
    const bool passiveRetry = socket->TakePassiveRetryFlag() && !socket->IsPassive() && !slot.FallsBackToPassive();
    if (result.BreaksConnection() && !socket->IsOutOfStep()) socket->CloseOutOfStep(result);
    if (!socket->IsConnected() || socket->IsOutOfStep()) slot.Reset();
    if ((!rerun && !passiveRetry) || run >= maxReruns) return result;
    if (passiveRetry) {
      TheLogQueue().Post(kPassiveRetryLog);
      slot.FallBackToPassive();
      slot.Reset();
    }
  }
}

}  // namespace tarn
