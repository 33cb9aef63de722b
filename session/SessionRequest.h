// The requests a browse session executes on its thread, and the queue the
// user-interface thread appends them to. Each kind of request is a type of
// its own that carries exactly what it needs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/Event.h"
#include "transfer/TransferItem.h"

namespace tarn {

class CFTPDir;
class LocalFile;

// Folder targets are held weakly: a folder the document has discarded
// meanwhile is skipped rather than touched.

// A folder marked refreshing waits for its listing. However the request
// that owes it goes (listed, dropped for want of a connection, cleared by a
// Cancel, given up after its re-runs, freed with its session), the folder
// gets an answer: unless the listing was handed over, the end of the last
// copy posts a Dropped listing, which only clears the refreshing mark.
class ListingOwed {
 public:
  explicit ListingOwed(std::weak_ptr<CFTPDir> folder) : folder_(std::move(folder)) {}
  ~ListingOwed();
  ListingOwed(const ListingOwed&) = delete;
  ListingOwed& operator=(const ListingOwed&) = delete;
  // The listing (or the folder's end) has reached the folder.
  void Delivered() { delivered_ = true; }

 private:
  std::weak_ptr<CFTPDir> folder_;
  bool delivered_ = false;
};

// Connect and log on, then list the site's root folder (when it still exists).
struct ConnectRequest {
  ConnectRequest() = default;
  // The root is marked refreshing by the document when it posts the connect.
  ConnectRequest(std::weak_ptr<CFTPDir> folder) : root(folder), owed(std::make_shared<ListingOwed>(folder)) {}
  std::weak_ptr<CFTPDir> root;
  std::shared_ptr<ListingOwed> owed;
};
// List a folder and hand the listing to the user-interface thread.
struct ListRequest {
  ListRequest(std::weak_ptr<CFTPDir> target) : folder(target), owed(std::make_shared<ListingOwed>(target)) {}
  std::weak_ptr<CFTPDir> folder;
  std::shared_ptr<ListingOwed> owed;
};
// Retrieve a remote file into a local file the caller opened for writing.
struct RetrieveToFileRequest {
  std::string remotePath;
  LocalFile* file = nullptr;  // not owned
};
// Rename an entry of a folder: the new name, or a new path when it holds "/".
struct RenameRequest {
  std::weak_ptr<CFTPDir> folder;
  std::string oldPath;
  std::string newName;
};
// Make a folder, then list the folder it was made in.
struct MakeFolderRequest {
  std::weak_ptr<CFTPDir> folder;
  std::string path;
};
struct DeleteFileRequest {
  std::string path;
};
// A foreground download or upload, made when it was posted.
// Told the item's last state once the request goes, whether it ran or was
// dropped; on whichever thread lets it go. A request that never ran was
// cancelled (the session marks one dropped for want of a connection Error).
struct TransferDone {
  std::function<void(TransferState)> call;
  const CTransferItem* item = nullptr;
  ~TransferDone() {
    if (!call) return;
    const TransferState state = item ? item->State() : TransferState::Error;
    call(state == TransferState::Pending ? TransferState::Cancelled : state);
  }
};
struct TransferRequest {
  std::unique_ptr<CTransferItem> item;
  bool quiet = false;  // no progress window
  // Let go before the item, so the item is still there to be read.
  std::shared_ptr<TransferDone> done;
};
struct AbortRequest {};
struct ChangeFolderRequest {
  std::string path;
};
// Delete a folder with everything in it: its entries in listing order (a
// subfolder with its own contents first), then the folder itself.
struct DeleteTreeRequest {
  struct Entry {
    std::string fullPath;
    bool isFolder = false;  // a folder that is not a link: walked, then removed
  };
  // The folder, in slash form ending in "/".
  std::string path;
  // The entries of folders the document had listed, by path; every other
  // folder is listed on the way.
  std::map<std::string, std::vector<Entry>> known;
};
// Fetch a folder's description file (stopping past maxBytes), parse it and
// hand the descriptions to the UI thread for the entries of `generation`.
struct DescriptionRequest {
  std::weak_ptr<CFTPDir> folder;
  std::string remotePath;
  uint64_t maxBytes = 0;
  uint64_t generation = 0;
};
struct QuoteRequest {
  std::string line;
};

using RequestBody = std::variant<ConnectRequest, ListRequest, RetrieveToFileRequest, RenameRequest, MakeFolderRequest,
                                 DeleteFileRequest, TransferRequest, AbortRequest, ChangeFolderRequest,
                                 DeleteTreeRequest, QuoteRequest, DescriptionRequest>;

struct SessionRequest {
  RequestBody body;
  // Set by the session thread after the request was executed; not owned.
  Event* completion = nullptr;
  // The connection's cancel generation when the request was posted: a
  // Cancel since then cancels it, a later one never does.
  uint64_t generation = 0;
};

class CRequestQueue {
 public:
  void Append(SessionRequest request);
  // The head request, or false when the queue is empty.
  bool TakeNext(SessionRequest& request);
  // Frees every queued request; their completion events are not set.
  void Clear();
  bool Empty();
  Event& WakeEvent() { return wake_; }

 private:
  std::mutex mutex_;
  std::deque<SessionRequest> requests_;
  Event wake_{Event::Mode::AutoReset};
};

}  // namespace tarn
