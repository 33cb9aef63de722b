// Turns one line of a LIST reply into an entry, by the layout of the
// server's kind.
#pragma once

#include <memory>
#include <string_view>

#include "model/FTPItem.h"
#include "model/ServerKind.h"
#include "model/SharedText.h"
#include "platform/DateParser.h"

namespace tarn {

// What parsing a listing needs besides the lines: the locale's date reading
// and the time the listing is parsed at, which entries whose line gives no
// date keep as their date.
struct ListingContext {
  ListingContext(const DateLocale& locale, OleDate now, int currentYear)
      : dates(locale, currentYear), now(now) {}
  ListingContext(DateLocale&&, OleDate, int) = delete;
  // The user's locale (or the one given, which must outlive the context) and
  // the current local time.
  static ListingContext ForNow(const DateLocale& locale = DateLocale::User());

  DateParser dates;
  OleDate now;
  // The texts the listing's entries repeat (folder path, owners, groups,
  // permissions), kept once for the whole listing.
  mutable TextPool texts;
};

// The entry of one listing line (without its line terminator). folderPath
// ends in "/". kind may be rewritten: WindowsNT to Unix on a line that does
// not start with a date, a UNIX-family kind to NameSizeList on a line with an
// unknown first character. The name stays empty when the line holds no entry.
std::unique_ptr<CFTPItem> ParseListingLine(ServerKind& kind, std::string_view folderPath,
                                           std::string_view line, CFTPDir* parent,
                                           const ListingContext& context);

}  // namespace tarn
