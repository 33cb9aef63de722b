// The line ends of ASCII mode: text travels with CR LF on the wire and is
// kept with LF on disk. Both conversions work on whole buffers the caller
// owns and allocate nothing; applying one after the other gives back the
// bytes they started from.
#pragma once

#include <cstddef>

namespace tarn {

// Received text to local text: every CR LF becomes LF, and every other byte,
// a lone CR included, stays as it is. The text arrives in pieces, so a CR
// that ends one piece is held back until the next piece (or the end of the
// data) shows whether an LF follows it.
class NetworkToLocal {
 public:
  // Converts `length` bytes of `in` into `out`, which has room for
  // length + 1 bytes (a CR held from the last piece may go first), and
  // returns the bytes written. `in` and `out` do not overlap.
  size_t Convert(const char* in, size_t length, char* out);
  // The data has ended: writes a CR still held back into `out` (room for one
  // byte) and returns the bytes written, 0 or 1.
  size_t Finish(char* out);
  bool Holding() const { return heldCr_; }

 private:
  bool heldCr_ = false;
};

// Local text to network text: every LF becomes CR LF; nothing else changes,
// so a local CR LF goes as CR CR LF. `out` has room for 2 * length bytes.
// Returns the bytes written.
size_t LocalToNetwork(const char* in, size_t length, char* out);

// How many local bytes the bytes [from, to) of LocalToNetwork's output
// `wire` (wireLength bytes in all) carry. The CR put before an LF counts for
// nothing and the LF for its local byte, so a local LF counts once both have
// gone: summed over the pieces a send loop moves, the result is the local
// length exactly.
size_t LocalBytesOf(const char* wire, size_t wireLength, size_t from, size_t to);

}  // namespace tarn
