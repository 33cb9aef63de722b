// A folder's listing as the browse session thread builds it. The session
// thread lists the folder into a listing of its own and hands it over in
// WM_DIRLISTED; the user-interface thread swaps it into the folder
// (CFTPDir::AdoptListing), so a folder's entries are only ever touched by
// the user-interface thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/Result.h"
#include "model/Listing.h"

namespace tarn {

class CFTPDir;
class RemoteConnection;
class Event;
class FrameBus;

struct FolderListing {
  enum class Outcome {
    Listed,   // the folder's entries as the server listed them (maybe none)
    Failed,   // the listing failed: the folder keeps no entries
    Gone,     // the server refused to enter the folder (5xx): its path is cleared
    Rerun,    // a "421", or a missed active data connection: the session runs the listing again
    Dropped,  // no connection could be made: only the refreshing mark goes
  };

  std::weak_ptr<CFTPDir> folder;
  Outcome outcome = Outcome::Failed;
  // Why the listing did not come (Done when it did).
  Result failure;
  // Set once the listing file was read back: 0 fresh, 1 when reading it failed.
  std::optional<int32_t> stale;
  // The root's final path, when the log-on found it.
  std::optional<std::string> path;
  bool hideDots = false;
  EntryList entries;
  CFTPItem* descFileItem = nullptr;
};

// Lists the folder over the connection (session thread): changes to its
// path (or to `newPath`, the root's path from the server, which the listing
// then carries), writes the listing into the temporary folder's listing file,
// reads it back and builds the entries. The folder itself is not touched but
// for reading its path.
FolderListing ListFolder(RemoteConnection& connection, const std::shared_ptr<CFTPDir>& folder,
                         std::optional<std::string> newPath = {});

// Lists the folder and hands the listing over, unless the session must run
// it again after a "421" (then false, and the folder stays refreshing).
bool ListAndHandOver(RemoteConnection& connection, const std::shared_ptr<CFTPDir>& folder, Event* quitEvent,
                     std::optional<std::string> newPath = {});

// Hands the listing to the user-interface thread in WM_DIRLISTED and waits
// until it was handled, or until `quitEvent` is set (the listing is then
// dropped). Without a bus the listing is adopted on this thread.
void HandOverListing(FrameBus* bus, FolderListing listing, Event* quitEvent);

}  // namespace tarn
