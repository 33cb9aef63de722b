// The one routine that runs a download or upload item on a logged-on
// connection, for the browse session's foreground transfers and the
// background workers alike.
#pragma once

namespace tarn {

class CFTPSocket;
class CTransferItem;
class Event;
class IProgress;

// Marks the item Active, runs Retrieve or Store with the stop and cancel
// events and the progress sink (may be null), and records the outcome and a
// resumed download's start offset in the item. A local file that cannot be
// opened is told to the user ("Unable to open output file: %s" or "Unable
// to open input file: %s"). Returns 1 when the item ended Complete.
int RunTransfer(CFTPSocket& connection, CTransferItem& item, Event* stopEvent, Event* cancelEvent,
                IProgress* progress);

}  // namespace tarn
