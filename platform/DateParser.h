// Reads the date and time texts that FTP listings carry: "Aug 21 10:25",
// "Aug 21  1996", "08-21-96  10:25AM", "21-AUG-1996 10:25:33", "21-AUG-1996",
// and numeric dates such as "96/08/21". Month names come from the locale
// (English names are accepted as well, since servers list in English);
// numeric dates are read in the locale's order of day and month, falling back
// to the other orders when that gives no valid date. A bare number is not a
// date. Parsing allocates nothing.
#pragma once

#include <string_view>

#include "platform/DateLocale.h"
#include "platform/OleDate.h"

namespace tarn {

class DateParser {
 public:
  // currentYear completes dates that give no year ("Aug 21 10:25").
  // The locale is kept by reference and must outlive the parser.
  DateParser(const DateLocale& locale, int currentYear);
  DateParser(DateLocale&&, int) = delete;

  // The date, or an invalid date (value 0) when the text is not one.
  OleDate Parse(std::string_view text) const;

  // 1-12 for a month name of the locale or of English, else 0.
  int MonthOfName(std::string_view word) const;

 private:
  const DateLocale& locale_;
  int currentYear_;
};

// The current local year.
int CurrentLocalYear();

// Parse with the user's locale and the current year.
OleDate ParseDateText(std::string_view text);

}  // namespace tarn
