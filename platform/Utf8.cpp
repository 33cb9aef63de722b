/*
 * Checks that text is well-formed UTF-8: IsUtf8 walks it one sequence at a time through
 * Utf8SequenceLength, which picks a length from the lead byte, narrows the range of the second
 * byte for a few lead bytes, and needs every later byte to be a continuation byte; IsAscii needs
 * no decoding at all.
 */
#include "platform/Utf8.h"

namespace tarn {

size_t Utf8SequenceLength(std::string_view text, size_t i) {
  // Bytes past the end read as 0, which no second-byte range and no continuation test accepts, so
  // a cut sequence yields 0.
  auto at = [&](size_t k) -> unsigned char {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char lead = at(0);
  // Without the bound check an index at or past the end would read as 0 and count as one ASCII
  // byte; it falls through to the final branch and yields 0 instead.
  if (i < text.size() && lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((at(k) & 0xC0) != 0x80) return 0;
  return length;
}

bool IsAscii(std::string_view text) {
  // One test at the end instead of one per byte: the loop vectorises.
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace tarn
