// The text form of one registry root:
//
//   tarnwick-registry 1
//   key "Software"
//   key "Software" "Tarnwick"
//     dword "MaxMRU" 4
//     sz "Email" "me@example.org"
//     binary "Blob" 00ff10
//   end
//
// Each key line names the full path of one key; a key's line follows its
// parent's, and keys and values appear in creation order. Value lines belong
// to the key line above them (to the root before the first key line). Names
// and texts are quoted: "\" and '"' are escaped with "\", control characters
// and bytes that are not UTF-8 are written as \xHH (\n, \r, \t for those
// three). The "end" line closes the file, so a truncated file is detected.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/RegistryTree.h"

namespace tarn {

std::string FormatRegistry(const RegKey& root);

// Null when the text is not a complete registry file or nests keys deeper
// than maxDepth.
std::unique_ptr<RegKey> ParseRegistry(std::string_view text, size_t maxDepth);

}  // namespace tarn
