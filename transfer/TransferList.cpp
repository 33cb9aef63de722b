/*
 * Keeps the queue of transfer items under one mutex and owns each item in a deque. The Add calls
 * append an item and then set the work event, which wakes a waiting dispatcher. TakeNextPending,
 * CancelPending and Resubmit each check and change an item's state under that same lock, so a
 * Pending item is handed to only one taker and a cancel cannot overlap a take.
 */
#include "transfer/TransferList.h"

#include "transfer/TransferItem.h"

namespace tarn {

CTransferList::CTransferList() = default;
CTransferList::~CTransferList() = default;

int CTransferList::Add(std::unique_ptr<CTransferItem> item) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  // The event is set after the lock is released, so a dispatcher it wakes can take the lock at
  // once.
  work_.Set();
  return 1;
}

int CTransferList::AddDownload(const CProfile& profile, const RemoteEntry& item, const std::string& localPath) {
  return Add(std::make_unique<CTransferItem>(profile, item, localPath));
}

int CTransferList::AddUpload(const CProfile& profile, const std::string& localPath,
                             const std::string& remoteFolderPath, const std::string& remoteName) {
  return Add(std::make_unique<CTransferItem>(profile, localPath, remoteFolderPath, remoteName));
}

int CTransferList::AddRefreshMarker(const std::string& remoteFolderPath) {
  return Add(std::make_unique<CTransferItem>(remoteFolderPath));
}

int CTransferList::CountPending() const {
  std::lock_guard lock(mutex_);
  int pending = 0;
  for (const auto& item : items_)
    if (item->State() == TransferState::Pending) ++pending;
  return pending;
}

int CTransferList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(items_.size());
}

CTransferItem* CTransferList::TakeNextPending() {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (item->State() != TransferState::Pending) continue;
    // Marking the item Active before the lock drops keeps a second worker from taking the same
    // item.
    item->SetState(TransferState::Active);
    return item.get();
  }
  return nullptr;
}

bool CTransferList::CancelPending(CTransferItem& item) {
  std::lock_guard lock(mutex_);
  // A worker may have just taken the item, and it is now Active, so the cancel leaves it alone.
  if (item.State() != TransferState::Pending) return false;
  item.SetState(TransferState::Cancelled);
  return true;
}

bool CTransferList::Resubmit(CTransferItem& item) {
  std::lock_guard lock(mutex_);
  const TransferState state = item.State();
  if (state != TransferState::Complete && state != TransferState::Error && state != TransferState::Cancelled)
    return false;
  // Clearing the offset makes a resubmitted item start from byte 0 rather than resume.
  item.SetStartOffset(0);
  item.SetFailure({});
  item.SetState(TransferState::Pending);
  return true;
}

void CTransferList::ForEach(const std::function<void(CTransferItem&)>& visit) const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) visit(*item);
}

}  // namespace tarn
