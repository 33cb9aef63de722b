// A listing context pinned to US English, the year 2024 and a fixed "now".
#pragma once

#include <memory>
#include <string_view>

#include "model/ListingParser.h"

namespace tarn::testing_support {

inline const DateLocale& TestLocale() {
  static const DateLocale locale = DateLocale::UsEnglish();
  return locale;
}

inline OleDate TestNow() { return OleDate::FromParts(2024, 1, 2, 3, 4, 5); }

inline const ListingContext& TestContext() {
  static const ListingContext context(TestLocale(), TestNow(), 2024);
  return context;
}

// Parses with a kind the parser may rewrite.
inline std::unique_ptr<CFTPItem> ParseWith(ServerKind& kind, std::string_view line,
                                           std::string_view folder = "/pub/") {
  return ParseListingLine(kind, folder, line, nullptr, TestContext());
}

inline std::unique_ptr<CFTPItem> Parse(ServerKind kind, std::string_view line,
                                       std::string_view folder = "/pub/") {
  return ParseWith(kind, line, folder);
}

}  // namespace tarn::testing_support
