// Conversions between the slash form of remote paths and what servers of
// other kinds expect or report.
#pragma once

#include <string>

namespace tarn {

// A slash path in VMS form, with `defaultDevice` where the path names none:
// "/USERS/SMITH/" -> "DKA100:[USERS.SMITH]", "/" -> "DKA100:[000000]".
// A file in the root ("/NAME") goes to "[000000]NAME"; a path without any
// "/" (a bare name, or "DEV:NAME") is returned as it is.
std::string VmsPathOf(const std::string& path, const std::string& defaultDevice);

// The folder named by a "257" reply text (the reply after its code and
// separator), in slash form ending in "/". For VMS servers `device`
// receives the device prefix of the reply.
std::string FolderFromPwdReply(const std::string& text, int serverKind, std::string& device);

// The path to use for a path typed by the user.
std::string ResolveTypedPath(const std::string& typed, const std::string& current, const std::string& device);

}  // namespace tarn
