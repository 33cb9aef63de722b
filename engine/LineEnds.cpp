/*
 * Converts ASCII-mode text piece by piece. NetworkToLocal drops the CR of each CR LF and carries a
 * trailing CR to the next piece in heldCr_. LocalToNetwork puts a CR before each LF that has none
 * and carries whether a piece ended in CR in lastCr_. It also records where it put its CRs, so
 * that LocalBytesOf can map output ranges back to local byte counts.
 */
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
    // Only a CR with no LF after it is copied; the LF after a CR is copied by the next memcpy from
    // cr + 1, so "a\r\nb" becomes "a\nb".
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

size_t LocalToNetwork::Convert(const char* in, size_t length, char* out) {
  addedCrs_.clear();
  const char* p = in;
  const char* const end = in + length;
  char* o = out;
  bool crBefore = lastCr_;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    std::memcpy(o, p, static_cast<size_t>(stop - p));
    o += stop - p;
    // An empty stretch, with an LF right after the last stop, keeps the earlier value: that is
    // false after an LF, or lastCr_ at the start of a piece.
    if (stop > p) crBefore = stop[-1] == '\r';
    if (!lf) break;
    if (!crBefore) {
      addedCrs_.push_back(static_cast<size_t>(o - out));
      *o++ = '\r';
    }
    *o++ = '\n';
    crBefore = false;
    p = lf + 1;
  }
  if (length > 0) lastCr_ = in[length - 1] == '\r';
  return static_cast<size_t>(o - out);
}

size_t LocalToNetwork::LocalBytesOf(size_t from, size_t to) const {
  // addedCrs_ is ascending, so the two searches count the inserted CRs in [from, to); for the
  // output "a\r\nb" with addedCrs_ {1}, the range [0,4) carries 3 local bytes.
  const auto first = std::lower_bound(addedCrs_.begin(), addedCrs_.end(), from);
  const auto last = std::lower_bound(first, addedCrs_.end(), to);
  return (to - from) - static_cast<size_t>(last - first);
}

}  // namespace tarn
