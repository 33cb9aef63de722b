// SHA-256 (FIPS 180-4) for tests that compare transferred files with their
// originals: incremental over buffers, or over a whole file or a prefix of
// it. Results are lower-case hex, as sha256sum prints them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::test {

class Sha256 {
 public:
  // Full blocks that arrive while nothing is buffered go straight to Compress without a copy; any
  // other bytes fill block_, which is compressed as soon as it holds 64. For example, with 10
  // bytes buffered, adding 130 takes 54 to finish that block, then sees used_ at 0 with 76 left,
  // compresses 64 directly and buffers the last 12.
  void Add(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    total_ += length;
    while (length > 0) {
      if (used_ == 0 && length >= kBlock) {
        Compress(bytes);
        bytes += kBlock;
        length -= kBlock;
        continue;
      }
      size_t take = std::min(length, kBlock - used_);
      std::memcpy(block_.data() + used_, bytes, take);
      used_ += take;
      bytes += take;
      length -= take;
      if (used_ == kBlock) {
        Compress(block_.data());
        used_ = 0;
      }
    }
  }
  void Add(std::string_view text) { Add(text.data(), text.size()); }

  // The digest of everything added; the object is spent afterwards.
  std::string HexDigest() {
    // The bit length is taken before padding, because the padding added below raises total_ as
    // well.
    uint64_t bits = total_ * 8;
    static const uint8_t kPad[64] = {0x80};
    // Pads with 0x80 and zeros until used_ is 56, which leaves exactly 8 bytes for the length;
    // past 56 the padding spills into a second block. For example, used_ 60 adds 60 bytes: 4
    // finish the block and 56 start the next.
    Add(kPad, used_ < 56 ? 56 - used_ : 120 - used_);
    uint8_t length[8];
    // The length goes in big-endian; adding it completes the last block, so state_ then holds the
    // final digest, and further Adds would hash on from there.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Add(length, sizeof length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each 32-bit word becomes 8 hex digits, most significant nibble first, 64 characters in all.
    for (uint32_t word : state_)
      for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(word >> shift) & 0xF];
    return hex;
  }

 private:
  static constexpr size_t kBlock = 64;

  // Callers pass n only between 2 and 25, so the left shift by 32 - n never reaches 32.
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  // Folds one 64-byte block into state_: it expands the block into a 64-word schedule, runs 64
  // rounds on copies of the state, then adds the results back in.
  void Compress(const uint8_t* p) {
    // One constant per round of the loop below, indexed by the round number.
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    // The first 16 schedule words are the block read as big-endian 32-bit words; each later word
    // is mixed from four earlier ones.
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies so that the previous state is still there to be added back at the
    // end.
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
  }

  std::array<uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // block_ and used_ hold input that does not yet fill a block; total_ counts every byte added,
  // padding included.
  std::array<uint8_t, kBlock> block_{};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

// A one-shot wrapper over a fresh hasher.
inline std::string Sha256Hex(std::string_view text) {
  Sha256 hash;
  hash.Add(text);
  return hash.HexDigest();
}

// The digest of the file's first `limit` bytes (all of it by default); none
// when the file cannot be read or is shorter than the limit.
inline std::optional<std::string> Sha256OfFile(const std::string& path, uint64_t limit = UINT64_MAX) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  Sha256 hash;
  std::vector<char> buffer(1 << 16);
  uint64_t read = 0;
  while (read < limit) {
    // Each read is capped by the bytes still wanted, so a limit stops exactly on it: a limit of
    // 70000 reads 65536 bytes, then 4464.
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit - read));
    size_t n = std::fread(buffer.data(), 1, want, file);
    // A zero read means end of file or an error; the ferror check below tells which.
    if (n == 0) break;
    hash.Add(buffer.data(), n);
    read += n;
  }
  // Without a limit any length is accepted; with one, a shorter file fails, while a longer one
  // yields the digest of its prefix only.
  bool failed = std::ferror(file) != 0 || (limit != UINT64_MAX && read < limit);
  std::fclose(file);
  if (failed) return std::nullopt;
  return hash.HexDigest();
}

}  // namespace tarn::test
