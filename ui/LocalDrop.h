// Local files and folders dragged onto the program from a file manager, as
// the panes that take them (the contents list, the folder tree) see them.
#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace tarn {

// The drag offers addresses and is not a drag of our own remote entries.
// Only the offered formats are looked at: the addresses themselves are
// fetched from the source, so they are read at the drop only.
bool OffersLocalFiles(const QMimeData& data);
// The local ("file:") addresses of a drop as paths in the file system's
// encoding, in the order they came; other addresses are left out.
std::vector<std::string> DroppedLocalPaths(const QMimeData& data);

}  // namespace tarn
