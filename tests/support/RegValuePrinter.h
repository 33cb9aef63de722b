// Lets GoogleTest show registry values readably in failure messages.
#pragma once

#include <iomanip>
#include <ostream>

#include "platform/Registry.h"

namespace tarn {

// GoogleTest finds this overload through argument-dependent lookup, as it shares RegValue's
// namespace; a value that is none of the three kinds prints nothing at all.
inline void PrintTo(const RegValue& value, std::ostream* out) {
  if (const uint32_t* dword = value.AsDword()) {
    *out << "dword " << *dword;
  } else if (const std::string* text = value.AsSz()) {
    *out << "sz " << std::quoted(*text);
  } else if (const std::vector<uint8_t>* bytes = value.AsBinary()) {
    *out << "binary " << bytes->size() << " bytes";
  }
}

// The name is quoted, so an empty name shows as a pair of quotes.
inline void PrintTo(const RegNamedValue& value, std::ostream* out) {
  *out << std::quoted(value.name) << " = ";
  PrintTo(value.value, out);
}

}  // namespace tarn
