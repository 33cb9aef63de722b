#include "engine/LineEnds.h"

#include <algorithm>
#include <cstring>

namespace tarn {

size_t NetworkToLocal::Convert(const char* in, size_t length, char* out) {
  const char* p = in;
  const char* const end = in + length;
  char* o = out;
  if (p < end && heldCr_) {
    heldCr_ = false;
    // Followed by an LF, the held CR was half of a line end: the LF alone
    // goes on, copied below.
    if (*p != '\n') *o++ = '\r';
  }
  while (p < end) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
    if (!cr) {
      std::memcpy(o, p, static_cast<size_t>(end - p));
      o += end - p;
      break;
    }
    std::memcpy(o, p, static_cast<size_t>(cr - p));
    o += cr - p;
    if (cr + 1 == end) {
      heldCr_ = true;
      break;
    }
    if (cr[1] != '\n') *o++ = '\r';
    p = cr + 1;
  }
  return static_cast<size_t>(o - out);
}

size_t NetworkToLocal::Finish(char* out) {
  if (!heldCr_) return 0;
  heldCr_ = false;
  *out = '\r';
  return 1;
}

size_t LocalToNetwork(const char* in, size_t length, char* out) {
  const char* p = in;
  const char* const end = in + length;
  char* o = out;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    std::memcpy(o, p, static_cast<size_t>(stop - p));
    o += stop - p;
    if (!lf) break;
    *o++ = '\r';
    *o++ = '\n';
    p = lf + 1;
  }
  return static_cast<size_t>(o - out);
}

size_t LocalBytesOf(const char* wire, size_t wireLength, size_t from, size_t to) {
  // The local bytes in the first p wire bytes: p less the CRs put in there,
  // one before every LF in them and one more when the next byte is an LF
  // (its CR went, the LF not yet).
  auto pending = [&](size_t p) -> size_t { return p < wireLength && wire[p] == '\n' ? 1 : 0; };
  const size_t feeds = static_cast<size_t>(std::count(wire + from, wire + to, '\n'));
  return (to - from) + pending(from) - feeds - pending(to);
}

}  // namespace tarn
