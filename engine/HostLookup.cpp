/*
 * Runs one host-name look-up. A numeric IPv4 or IPv6 address is rewritten through inet_pton and
 * inet_ntop and finishes at once. A name goes to the message pump, whose callback fills a shared
 * State. IsDone reads that State, and CancelLookup marks it done before cancelling the pump's
 * request.
 */
#include "engine/HostLookup.h"

#include <arpa/inet.h>

namespace tarn {

int CHostLookup::StartLookup(const std::string& name) {
  CancelLookup();
  // A fresh State for each look-up: the callback holds its own shared_ptr, so a late callback from
  // an earlier look-up writes only to that look-up's State.
  state_ = std::make_shared<State>();
  in_addr v4{};
  in6_addr v6{};
  char text[INET6_ADDRSTRLEN] = {};
  if ((inet_pton(AF_INET, name.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, text, sizeof text)) ||
      (inet_pton(AF_INET6, name.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, text, sizeof text))) {
    state_->results = {text};
    state_->done = true;
    return 1;
  }
  std::shared_ptr<State> state = state_;
  request_ = MessagePump::Current().StartLookup(name, [state](const HostLookupResult& found) {
    // A failed look-up leaves results empty, which IsDone reports as an empty answer.
    if (found.error == 0) state->results = found.addresses;
    state->done = true;
  });
  if (request_ == 0) {
    state_->done = true;  // ends at once, without an address
    return 0;
  }
  return 1;
}

int CHostLookup::IsDone(std::string& result) const {
  if (!state_->done) return 0;
  result = state_->results.empty() ? std::string() : state_->results.front();
  return 1;
}

int CHostLookup::IsDone(std::vector<std::string>& results) const {
  if (!state_->done) return 0;
  results = state_->results;
  return 1;
}

void CHostLookup::CancelLookup() {
  if (request_ != 0 && !state_->done) {
    state_->done = true;
    MessagePump::Current().CancelLookup(request_);
  }
  request_ = 0;
}

}  // namespace tarn
