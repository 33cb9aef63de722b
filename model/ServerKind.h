// The listing layout of a server, chosen once per connection from its SYST
// reply. A listing run works on its own copy, which the parser may change
// for the rest of that listing.
#pragma once

#include <string_view>

namespace tarn {

enum class ServerKind : int {
  Unix = 0,
  WindowsNT = 1,
  VmsMultiNet = 2,
  UnixAfs = 3,
  UnixSvr4 = 4,
  UnknownL8 = 5,
  VaxVms = 6,
  MacOs = 7,
  NameSizeList = 8,
  Mvs = 9,
  // Not a SYST answer: a listing the server gave as MLSD facts.
  Mlsd = 10,
};

// The kind for a SYST reply text: the reply line after its code and the
// separator (its first four characters).
ServerKind ClassifySystReply(std::string_view text);

}  // namespace tarn
