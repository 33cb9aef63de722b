/*
 * Maps a SYST reply to a listing layout, first by fixed prefixes and then by its first word.
 */
#include "model/ServerKind.h"

#include "model/ListingText.h"

namespace tarn {

ServerKind ClassifySystReply(std::string_view text) {
  text = TrimRight(text);
  struct Prefix {
    std::string_view text;
    ServerKind kind;
  };
  static constexpr Prefix kPrefixes[] = {
      {"MACOS", ServerKind::MacOs},
      {"VMS MultiNet", ServerKind::VmsMultiNet},
      {"VMS VAX/VMS", ServerKind::VaxVms},
      {"UNIX Type: L8 (afs-@sys: sun4m_54)", ServerKind::UnixAfs},
      {"UNIX Type: L8 Version: SVR4", ServerKind::UnixSvr4},
      {"UNKNOWN Type: L8", ServerKind::UnknownL8},
      {"OS/MVS", ServerKind::Mvs},
  };
  // Prefixes match case-sensitively after trailing white space is trimmed, and the first match
  // wins.
  for (const Prefix& p : kPrefixes)
    if (text.starts_with(p.text)) return p.kind;
  const long blank = Find(text, ' ');
  // Only the first word counts, so "Windows_NT version 5.0" matches; any other reply falls back to
  // Unix.
  if (blank > 0) text = Left(text, blank);
  return text == "Windows_NT" ? ServerKind::WindowsNT : ServerKind::Unix;
}

}  // namespace tarn
