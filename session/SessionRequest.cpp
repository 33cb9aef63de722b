#include "session/SessionRequest.h"

#include "transfer/TransferItem.h"

namespace tarn {

void CRequestQueue::Append(SessionRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  wake_.Set();
}

bool CRequestQueue::TakeNext(SessionRequest& request) {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return false;
  request = std::move(requests_.front());
  requests_.pop_front();
  return true;
}

void CRequestQueue::Clear() {
  std::deque<SessionRequest> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(requests_);
}

bool CRequestQueue::Empty() {
  std::lock_guard lock(mutex_);
  return requests_.empty();
}

}  // namespace tarn
