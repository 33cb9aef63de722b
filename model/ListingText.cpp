/*
 * Column and number helpers for listing lines. Counts and indices are long, so a -1 from Find
 * feeds straight into Left, Mid or Right. Each helper clamps instead of throwing, and case and
 * white space are judged on ASCII bytes only, with no locale.
 */
#include "model/ListingText.h"

#include <algorithm>

#include <limits>

namespace tarn {

long Find(std::string_view w, char c) {
  const size_t i = w.find(c);
  return i == std::string_view::npos ? -1 : static_cast<long>(i);
}

long Find(std::string_view w, std::string_view s) {
  const size_t i = w.find(s);
  return i == std::string_view::npos ? -1 : static_cast<long>(i);
}

std::string_view Left(std::string_view w, long n) {
  // A count past the end gives the whole text, because substr clamps.
  if (n <= 0) return {};
  return w.substr(0, static_cast<size_t>(n));
}

std::string_view Mid(std::string_view w, long n) {
  if (n <= 0) return w;
  if (static_cast<size_t>(n) >= w.size()) return {};
  return w.substr(static_cast<size_t>(n));
}

std::string_view Right(std::string_view w, long n) {
  if (n <= 0) return {};
  if (static_cast<size_t>(n) >= w.size()) return w;
  return w.substr(w.size() - static_cast<size_t>(n));
}

bool IsListingSpace(char c) {
  // These are the six ASCII white-space characters, and the test does not depend on the locale.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimLeft(std::string_view w) {
  size_t i = 0;
  while (i < w.size() && IsListingSpace(w[i])) ++i;
  return w.substr(i);
}

std::string_view TrimRight(std::string_view w) {
  size_t n = w.size();
  while (n > 0 && IsListingSpace(w[n - 1])) --n;
  return w.substr(0, n);
}

std::string_view Trim(std::string_view w) { return TrimRight(TrimLeft(w)); }

bool IsAllDigits(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

uint64_t ParseSize(std::string_view t) {
  t = TrimLeft(t);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Saturates: once another digit would pass the 64-bit maximum, the value stays at the maximum,
    // so a 25-digit size gives 18446744073709551615.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  // A minus sign still consumes its digits but gives 0; digits stop at the first other character,
  // so "12ab" gives 12.
  return negative ? 0 : value;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    // Only ASCII letters are folded; every other byte must match exactly.
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

long CharColumns(std::string_view w, long chars, bool utf8) {
  // Without UTF-8, or for a zero or negative count, the count is already the byte count.
  if (!utf8 || chars <= 0) return chars;
  long bytes = 0;
  const long size = static_cast<long>(w.size());
  // Counts one character per lead byte and skips the continuation bytes (top bits 10) that follow
  // it, so a two-byte character counts once.
  for (long counted = 0; counted < chars && bytes < size; ++counted) {
    ++bytes;
    while (bytes < size && (static_cast<unsigned char>(w[static_cast<size_t>(bytes)]) & 0xC0) == 0x80) ++bytes;
  }
  // When the text ends before `chars` characters, at least `chars` comes back, as for non-UTF-8
  // text: "ab" with 5 gives 5.
  return bytes < size ? bytes : std::max(bytes, chars);
}

}  // namespace tarn
