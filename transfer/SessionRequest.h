// The requests a browse session executes on its thread, and the queue the
// user-interface thread appends them to.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Event.h"

namespace tarn {

class CFTPDir;
class CTransferItem;
class LocalFile;

enum RequestKind : int {
  ReqConnect = 1,
  ReqList = 2,
  ReqRetrieveToFile = 3,
  ReqRename = 4,
  ReqMakeFolder = 5,
  ReqDeleteFile = 6,
  ReqDownload = 7,
  ReqUpload = 8,
  ReqAbort = 9,
  ReqChangeFolder = 10,
  ReqDeleteFolder = 11,
  ReqQuote = 12,
};

struct SessionRequest {
  RequestKind kind = ReqConnect;
  // A folder target is held weakly: a folder the document has discarded
  // meanwhile is skipped rather than touched.
  std::weak_ptr<CFTPDir> folder;
  // The transfer of a ReqDownload or ReqUpload, made when it was posted.
  std::unique_ptr<CTransferItem> transfer;
  LocalFile* file = nullptr;  // ReqRetrieveToFile: open for writing, not owned
  std::string text;           // a path, a name or a command line
  std::string newName;        // ReqRename
  Event* completion = nullptr;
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
