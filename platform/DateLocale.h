// The parts of a locale that reading and showing dates need: month names,
// the order of day, month and year in numeric dates, and the display formats.
// Callers pass one explicitly, so tests pin a locale without installing it.
#pragma once

#include <array>
#include <string>

namespace tarn {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

struct DateLocale {
  std::array<std::string, 12> monthNames;        // "January" ...
  std::array<std::string, 12> shortMonthNames;   // "Jan" ...
  DateOrder order = DateOrder::MonthDayYear;
  // strftime-style formats; "%-m" and the like print without padding.
  std::string dateFormat;
  std::string timeFormat;
  std::string amText = "AM";
  std::string pmText = "PM";

  // US English as a Windows desktop shows it: "8/21/1996 10:25:00 AM".
  static DateLocale UsEnglish();
  // The LC_TIME data of the named POSIX locale ("" = the environment's);
  // a locale that is not installed gives the "C" locale's data.
  static DateLocale FromPosixLocale(const char* name);
  // The user's locale, read once from the environment.
  static const DateLocale& User();
};

// The order of day, month and year that a strftime date format implies.
DateOrder DateOrderOfFormat(const std::string& format);

}  // namespace tarn
