/*
 * Builds DateLocale values in three ways: a fixed US English set, one read from a POSIX locale's
 * LC_TIME data through nl_langinfo_l, and the user's own, which is read once and cached.
 * DateOrderOfFormat finds the order of the numeric fields from where the day, month and year
 * conversions first appear in the date format.
 */
#include "platform/DateLocale.h"

#include <langinfo.h>
#include <locale.h>

namespace tarn {

DateLocale DateLocale::UsEnglish() {
  DateLocale l;
  l.monthNames = {"January", "February", "March",     "April",   "May",      "June",
                  "July",    "August",   "September", "October", "November", "December"};
  l.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  l.order = DateOrder::MonthDayYear;
  l.dateFormat = "%-m/%-d/%Y";
  l.timeFormat = "%-I:%M:%S %p";
  return l;
}

// Records the first position of each field. %D and %F decide at once. "%d.%m.%Y" gives day 0 and
// month 3, which is DayMonthYear, and "%Y-%m-%d" puts the year first, which is YearMonthDay. A
// format missing any of these falls back to MonthDayYear.
DateOrder DateOrderOfFormat(const std::string& format) {
  int day = -1, month = -1, year = -1;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    while (j < format.size() && (format[j] == '-' || format[j] == '_' || format[j] == '0' ||
                                 format[j] == 'E' || format[j] == 'O'))
      ++j;
    if (j >= format.size()) break;
    int pos = static_cast<int>(i);
    switch (format[j]) {
      case 'd': case 'e': if (day < 0) day = pos; break;
      case 'm': case 'b': case 'B': case 'h': if (month < 0) month = pos; break;
      case 'y': case 'Y': case 'C': if (year < 0) year = pos; break;
      case 'D': return DateOrder::MonthDayYear;
      case 'F': return DateOrder::YearMonthDay;
      default: break;
    }
    // Skips past the conversion letter, so "%%d" is read as a literal percent sign followed by d,
    // not as a day.
    i = j;
  }
  if (year >= 0 && month >= 0 && day >= 0 && year < month && year < day)
    return DateOrder::YearMonthDay;
  if (day >= 0 && month >= 0 && day < month) return DateOrder::DayMonthYear;
  return DateOrder::MonthDayYear;
}

DateLocale DateLocale::FromPosixLocale(const char* name) {
  locale_t loc = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
  // A locale that cannot be loaded falls back to "C". If that fails as well, the US English set is
  // used.
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  DateLocale l;
  if (loc == static_cast<locale_t>(0)) return UsEnglish();
  for (int i = 0; i < 12; ++i) {
    l.monthNames[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
    l.shortMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc);
  }
  l.dateFormat = nl_langinfo_l(D_FMT, loc);
  l.timeFormat = nl_langinfo_l(T_FMT, loc);
  l.amText = nl_langinfo_l(AM_STR, loc);
  l.pmText = nl_langinfo_l(PM_STR, loc);
  freelocale(loc);
  if (l.dateFormat.empty()) l.dateFormat = "%m/%d/%y";
  if (l.timeFormat.empty()) l.timeFormat = "%H:%M:%S";
  l.order = DateOrderOfFormat(l.dateFormat);
  return l;
}

const DateLocale& DateLocale::User() {
  // Built on the first call (thread-safe in C++11); later changes to the environment are not seen.
  static const DateLocale user = FromPosixLocale("");
  return user;
}

}  // namespace tarn
