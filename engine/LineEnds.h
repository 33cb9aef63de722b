// The line ends of ASCII mode: text travels with CR LF on the wire and is
// kept with LF on disk. Both conversions work on buffers the caller owns.
// A local file with LF line ends, sent and received again, comes back as it
// was; one with CR LF line ends comes back with LF.
#pragma once

#include <cstddef>
#include <vector>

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

// Local text to network text, in pieces: an LF becomes CR LF unless a CR
// comes just before it (the file's line ends were CR LF already); every
// other byte, a lone CR included, stays as it is. So a local file in either
// convention goes on the wire as CR LF text.
class LocalToNetwork {
 public:
  // Converts `length` bytes of `in` into `out`, which has room for
  // 2 * length bytes, and returns the bytes written. A CR that ended the
  // last piece counts for an LF that starts this one.
  size_t Convert(const char* in, size_t length, char* out);
  // How many local bytes the bytes [from, to) of the last Convert's output
  // carry. A CR put before an LF counts for nothing and every other byte for
  // its local byte: summed over the pieces a send loop moves, the result is
  // the local length exactly.
  size_t LocalBytesOf(size_t from, size_t to) const;

 private:
  bool lastCr_ = false;
  // Where in its output the last Convert put CRs of its own, ascending.
  std::vector<size_t> addedCrs_;
};

}  // namespace tarn
