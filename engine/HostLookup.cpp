#include "engine/HostLookup.h"

#include <arpa/inet.h>

namespace tarn {

int CHostLookup::StartLookup(const std::string& name) {
  CancelLookup();
  state_ = std::make_shared<State>();
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) == 1) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    state_->result = text;
    state_->done = true;
    return 1;
  }
  std::shared_ptr<State> state = state_;
  request_ = MessagePump::Current().StartLookup(name, [state](const HostLookupResult& found) {
    if (found.error == 0) state->result = found.address;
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
  result = state_->result;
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
