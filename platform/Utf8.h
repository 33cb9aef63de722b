// Well-formed UTF-8: the checks for names and texts that must be UTF-8
// (desktop entries, listing columns, the registry file's quoting).
#pragma once

#include <cstddef>
#include <string_view>

namespace tarn {

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII),
// or 0 when the bytes there are none: a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF or a cut sequence.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// Whether the whole text is well-formed UTF-8 (ASCII included).
bool IsUtf8(std::string_view text);

// Whether every byte is ASCII (below 0x80).
bool IsAscii(std::string_view text);

}  // namespace tarn
