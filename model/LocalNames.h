// Remote names on their way to local paths. A name from a server or a cache
// file is untrusted: it may be empty, "." or "..", or hold a "/" or a NUL.
// Whatever makes a local path from a remote name goes through here, so a
// download never lands outside the folder the user chose.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// True when the name can stand as one component of a local path: not empty,
// not "." or "..", and free of "/" and NUL.
bool IsSafeLocalName(std::string_view name);

// The local path of a remote name inside a local folder ("/" added between
// them when the folder lacks it), or nothing when the name is unsafe or the
// folder is empty.
std::optional<std::string> LocalPathFor(std::string_view localFolder, std::string_view remoteName);

// The local path under a local folder of a remote path relative to a remote
// folder (a folder download: "/pub/a/" and "/pub/a/b/c.txt" give "<local>/b/c.txt").
// Nothing when the remote path is not inside the remote folder or any of its
// components is unsafe.
std::optional<std::string> LocalPathUnder(std::string_view localFolder, std::string_view remoteFolder,
                                          std::string_view remotePath);

}  // namespace tarn
