// Reads arbitrary bytes as a cache archive: a count of object records, each
// an entry record, then texts. Whatever the bytes, reading ends cleanly.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model/Archive.h"
#include "model/FTPItem.h"

static const tarn::DateLocale& Locale() {
  static const tarn::DateLocale locale = tarn::DateLocale::UsEnglish();
  return locale;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::ArchiveReader in(std::span<const uint8_t>(data, size));
  uint32_t count = 0;
  if (!in.ReadCount(count, 2)) return 0;
  for (uint32_t i = 0; i < count && in.Ok(); ++i) {
    tarn::ObjectTag tag;
    if (!in.ReadObjectTag(tag)) break;
    if (tag.kind != tarn::ObjectTag::Kind::New) continue;
    tarn::CFTPItem item;
    if (!item.Serialize(in)) break;
    (void)item.Date().Format(Locale());
    (void)item.Date().ToUtcFileTime();
    (void)item.SizeText();
  }
  std::string text;
  while (in.Ok() && !in.AtEnd()) {
    double d;
    in.ReadText(text);
    in.ReadF64(d);
  }
  return 0;
}
