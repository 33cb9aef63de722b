// How a folder object reaches the objects around it without depending on
// them: the browse session that lists it, the document that holds every
// folder of the site, and the folder tree that shows it. The session, the
// document and the tree implement these; tests fake them.
#pragma once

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
  // The session's quit event; a WM_DIRLISTED/WM_DESCLOADED send gives up once it is set.
  virtual Event* QuitEvent() = 0;
};

// The document: the site's folder registry, item deletion and the UI thread's pump.
class IFolderOwner {
 public:
  virtual ~IFolderOwner() = default;
  // The held folder with this path ("/" appended when missing; exact, case-sensitive), or null.
  virtual CFTPDir* FindFolder(const std::string& path) = 0;
  // Takes the folder into the registry and tells the views (hint 0).
  virtual void AddFolder(std::unique_ptr<CFTPDir> folder) = 0;
  // Removes the folder from the registry and destroys it; nothing when not held.
  virtual void RemoveFolder(CFTPDir* folder) = 0;
  // Deletes one entry of a folder on the server: files and links as files, folders recursively.
  virtual int DeleteItem(CFTPItem* item) = 0;
  // Handles the UI thread's waiting messages, waiting at most timeoutMs for one; false when a
  // wait for a listing must give up (the session or the program is ending).
  virtual bool PumpMessages(int timeoutMs) = 0;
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
