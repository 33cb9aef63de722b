// One host-name look-up for a connect on the calling thread. An IPv4 or
// IPv6 literal needs no look-up; a name is looked up on a helper thread and the
// result is delivered through this thread's message pump, so the connecting
// thread must pump while it waits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/MessagePump.h"

namespace tarn {

class CHostLookup {
 public:
  CHostLookup() = default;
  ~CHostLookup() { CancelLookup(); }
  CHostLookup(const CHostLookup&) = delete;
  CHostLookup& operator=(const CHostLookup&) = delete;

  // 1 when a result is at hand or a look-up is under way, 0 when none could
  // be started.
  int StartLookup(const std::string& name);
  // 0 while the look-up runs; else 1 with the first address in `result`
  // (empty when the name was not found).
  int IsDone(std::string& result) const;
  // 0 while the look-up runs; else 1 with every address found, in the
  // order to try them (none when the name was not found).
  int IsDone(std::vector<std::string>& results) const;
  void CancelLookup();

 private:
  struct State {
    bool done = false;
    std::vector<std::string> results;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  MessagePump::LookupId request_ = 0;
};

}  // namespace tarn
