/*
 * ListingOwed's destructor gives a folder still waiting for its listing a Dropped one when nothing
 * was delivered. CRequestQueue guards its deque with one mutex and sets the auto-reset wake event
 * after each append.
 */
#include "session/SessionRequest.h"

#include "folders/FTPDir.h"
#include "folders/FolderListing.h"
#include "folders/FolderMessages.h"
#include "platform/FrameBus.h"
#include "transfer/TransferItem.h"

namespace tarn {

ListingOwed::~ListingOwed() {
  if (delivered_) return;
  std::shared_ptr<CFTPDir> folder = folder_.lock();
  if (!folder) return;
  FolderListing dropped;
  dropped.folder = folder_;
  dropped.outcome = FolderListing::Outcome::Dropped;
  FrameBus* bus = TheFrameBus();
  // With no bus, there is no thread to post to, so the folder takes the listing directly.
  if (!bus) {
    folder->AdoptListing(std::move(dropped));
    return;
  }
  // Posted, never sent: this may run on the user-interface thread itself
  // (a Cancel clearing the queue) or on a session thread that is ending.
  FrameMessage message(WM_DIRLISTED, 0, reinterpret_cast<intptr_t>(folder.get()));
  message.payload = FramePayload::Of(std::make_shared<FolderListing>(std::move(dropped)));
  bus->Post(std::move(message));
}

void CRequestQueue::Append(SessionRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // The event is set after the lock is released, so a woken session thread can take the request at
  // once.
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
  // Declared before the lock, so the requests are destroyed after the mutex is released. Their
  // ListingOwed and TransferDone destructors post messages and run callbacks outside the lock.
  std::deque<SessionRequest> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(requests_);
}

bool CRequestQueue::Empty() {
  std::lock_guard lock(mutex_);
  return requests_.empty();
}

}  // namespace tarn
