// How a folder object reaches the objects around it without depending on
// them: the browse session that lists it and the folder tree that shows it.
// The session and the tree implement these; tests fake them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class CFTPDir;
class CFTPItem;
class Event;

// The browse session of the folder's site.
class IFolderSession {
 public:
  virtual ~IFolderSession() = default;
  // Queues a listing of the folder (ReqList) on the session thread; 1 when queued.
  virtual int PostList(CFTPDir* folder) = 0;
  // The session's quit event; a WM_DESCLOADED send gives up once it is set.
  virtual Event* QuitEvent() = 0;
  // Queues the fetch of the folder's description file (at most `maxBytes`)
  // for entries of `generation`; 1 when queued.
  virtual int PostDescriptions(CFTPDir* folder, const std::string& remotePath, uint64_t maxBytes,
                               uint64_t generation) = 0;
};

// The folder tree view, for the two things a refresh does to a folder's node.
class IFolderTree {
 public:
  virtual ~IFolderTree() = default;
  // Shows the folder's node with the "busy" images.
  virtual void ShowBusy(CFTPDir& folder) = 0;
  // Deletes every child node of the folder's node, removing each child's folder from the document.
  virtual void RemoveSubfolders(CFTPDir& folder) = 0;
};

}  // namespace tarn
