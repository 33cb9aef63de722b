// The one routine that runs a download or upload item on a logged-on
// connection, for the browse session's foreground transfers and the
// background workers alike.
#pragma once

#include <string>

#include "engine/Result.h"

namespace tarn {

class RemoteConnection;
class CTransferItem;
class Event;
class IProgress;

// Marks the item Active, runs Retrieve or Store with the stop and cancel
// events and the progress sink (may be null), and records the outcome and a
// resumed download's start offset in the item. A local file that cannot be
// opened is told to the user ("Unable to open output file: %s" or "Unable
// to open input file: %s"). Returns Done when the item ended Complete,
// else why not.
Result RunTransfer(RemoteConnection& connection, CTransferItem& item, Event* stopEvent, Event* cancelEvent,
                   IProgress* progress);

// Makes the folders of `folder` ("/a/b/") that are missing, so an upload
// into a folder that another connection is still making does not fail.
// At most 64 components are tried.
void MakeMissingFolders(RemoteConnection& connection, const std::string& folder);

}  // namespace tarn
