// Column operations on the remaining text of a listing line. Their edge
// behaviour is part of the layout rules: Left of a negative count is empty,
// Mid of a negative index is the whole text, and both clamp at the end.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarn {

// Index of the first occurrence, or -1.
long Find(std::string_view w, char c);
long Find(std::string_view w, std::string_view s);
std::string_view Left(std::string_view w, long n);
std::string_view Mid(std::string_view w, long n);
std::string_view Right(std::string_view w, long n);
bool IsListingSpace(char c);
std::string_view TrimLeft(std::string_view w);
std::string_view TrimRight(std::string_view w);
std::string_view Trim(std::string_view w);
// The two texts are equal, ASCII letters compared without their case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
// The bytes of the first `chars` characters: in UTF-8 text a character may
// take several bytes; in any other text each byte is one.
long CharColumns(std::string_view w, long chars, bool utf8);
// Not empty, and every character a decimal digit.
bool IsAllDigits(std::string_view t);
// The leading optional sign and digits after leading white space, as a byte
// count: 0 when there are none or the number is negative; saturates instead
// of overflowing.
uint64_t ParseSize(std::string_view t);

}  // namespace tarn
