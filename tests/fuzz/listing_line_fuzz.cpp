// Feeds arbitrary bytes as a listing to the parser under every server kind.
// The first byte picks the kind and the hide-dots flag.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/Listing.h"

namespace {

const tarn::DateLocale& Locale() {
  static const tarn::DateLocale locale = tarn::DateLocale::UsEnglish();
  return locale;
}

const tarn::ListingContext& Context() {
  static const tarn::ListingContext context(Locale(), tarn::OleDate::FromParts(2024, 1, 2), 2024);
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto kind = static_cast<tarn::ServerKind>(data[0] % 11);  // MLSD facts too
  tarn::ListingOptions options;
  options.hideDots = (data[0] & 0x80) != 0;
  options.descriptionFileNames = {"00INDEX.TXT", "DESCRIPT.ION"};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // One line on its own, then the whole text as a listing.
  tarn::ServerKind lineKind = kind;
  auto item = tarn::ParseListingLine(lineKind, "/f/", text, nullptr, Context());
  if (item->Name().size() > text.size()) __builtin_trap();

  tarn::FolderEntries folder;
  tarn::AddListingText(folder, text, kind, "/f/", nullptr, options, Context());
  for (const auto& entry : folder.entries) {
    if (entry->Name().empty()) __builtin_trap();
    (void)entry->SizeText();
    (void)entry->DateText(Locale());
  }
  if (folder.entries.size() >= 2) (void)folder.entries[0]->Compare(*folder.entries[1], data[0] % 17);
  return 0;
}
