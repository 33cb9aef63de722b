// The list of background transfers (the program has one, owned by its
// application object): downloads, uploads and
// folder-refresh markers in the order they were queued. It owns its items
// and never removes one while the program runs, so a pointer to an item
// stays valid; workers take Pending items in list order.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Event.h"

namespace tarn {

class RemoteEntry;
class CTransferItem;
class CProfile;

class CTransferList {
 public:
  CTransferList();
  ~CTransferList();
  CTransferList(const CTransferList&) = delete;
  CTransferList& operator=(const CTransferList&) = delete;

  // Each appends a Pending item and wakes the dispatcher; returns 1.
  int Add(std::unique_ptr<CTransferItem> item);
  int AddDownload(const CProfile& profile, const RemoteEntry& item, const std::string& localPath);
  int AddUpload(const CProfile& profile, const std::string& localPath, const std::string& remoteFolderPath,
                const std::string& remoteName = {});
  int AddRefreshMarker(const std::string& remoteFolderPath);

  int CountPending() const;
  int Count() const;
  // The first Pending item, now Active; null when none is pending.
  CTransferItem* TakeNextPending();
  // The Transfer Manager's Cancel: a Pending item becomes Cancelled; an
  // item in any other state is left alone. True when it was cancelled.
  bool CancelPending(CTransferItem& item);
  // Resubmit: a Complete, Error or Cancelled item becomes Pending again.
  // The caller wakes the dispatcher (Wake) after its changes.
  bool Resubmit(CTransferItem& item);
  void Wake() { work_.Set(); }
  // Calls `visit` for every item in list order, under the list's lock: the
  // visitor must not call back into the list.
  void ForEach(const std::function<void(CTransferItem&)>& visit) const;

  // Set after every append and by Wake; auto-reset, for the dispatcher.
  Event& WorkEvent() { return work_; }

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<CTransferItem>> items_;
  Event work_{Event::Mode::AutoReset};
};

}  // namespace tarn
