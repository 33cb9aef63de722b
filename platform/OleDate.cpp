/*
 * Converts between calendar date-times and automation dates, and formats them as text. FromParts
 * checks each part, counts the days from the 1899-12-30 epoch through DaysFromCivil, and then adds
 * or subtracts the time-of-day fraction. Parts reverses this through CivilFromDays and rounds to
 * the second. Format and ToUtcFileTime both start from Parts, so a value that Parts rejects gives
 * a single blank (a null date gives "") or no file time. FormatDateTime expands the strftime-like
 * conversions itself and recurses for composite ones such as %F.
 */
#include "platform/OleDate.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tarn {
namespace {

constexpr int kSecondsPerDay = 86400;
constexpr double kMinValue = -657434.0;   // 100-01-01
constexpr double kMaxValue = 2958466.0;   // the day after 9999-12-31

// Howard Hinnant's days_from_civil / civil_from_days, relative to 1970-01-01.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so each year starts on 1 March and
  // the leap day falls last; the doy formula counts months from March.
  y -= m <= 2;
  // Subtracting 399 before dividing makes the division round down for negative years: y = -1 gives
  // era -1, not 0, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Subtracting 146096 gives the same round-down for negative day counts, keeping doe
  // non-negative.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March-based year start: January and February belong to the following civil year.
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// This is the day count from 1970-01-01 back to the automation epoch, a negative number.
// DaysSinceOleEpoch subtracts it, and Parts adds it back before calling CivilFromDays.
const int64_t kEpochFromUnix = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Width applies only when pad is set. With value 5 and width 2, padChar '0' gives "05" and a space
// gives " 5"; unpadded output is "5".
void AppendNumber(std::string& out, int value, int width, bool pad, char padChar = '0') {
  char buf[16];
  if (pad)
    std::snprintf(buf, sizeof buf, padChar == '0' ? "%0*d" : "%*d", width, value);
  else
    std::snprintf(buf, sizeof buf, "%d", value);
  out += buf;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 gives 0 instead of indexing past kDays.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// For example, 1900-01-01 gives 2 and 1899-12-29 gives -1.
int64_t DaysSinceOleEpoch(int year, int month, int day) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
         kEpochFromUnix;
}

OleDate OleDate::FromParts(const DateTimeParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59)
    return Invalid();
  const double day = static_cast<double>(DaysSinceOleEpoch(p.year, p.month, p.day));
  const double fraction =
      static_cast<double>(p.hour * 3600 + p.minute * 60 + p.second) / kSecondsPerDay;
  // Before the epoch the fraction is subtracted because the day counts downwards while the time
  // runs forwards. 1899-12-29 06:00 has day -1 and fraction 0.25, so the value is -1.25. Day 0
  // takes the positive branch.
  return OleDate(day >= 0 ? day + fraction : day - fraction);
}

OleDate OleDate::FromParts(int year, int month, int day, int hour, int minute, int second) {
  return FromParts(DateTimeParts{year, month, day, hour, minute, second});
}

OleDate OleDate::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return Invalid();
  // localtime_r can report a leap second as 60, which FromParts would reject, so it is clamped to
  // 59.
  return FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

std::optional<DateTimeParts> OleDate::Parts() const {
  if (status_ != Status::Valid || !std::isfinite(value_) || value_ < kMinValue ||
      value_ >= kMaxValue)
    return std::nullopt;
  int64_t day = static_cast<int64_t>(std::trunc(value_));
  // The fraction is taken as an absolute value because negative values store the time forwards. A
  // fraction that rounds up to a whole day carries: 1.9999999 gives day 1 and 86400 seconds, which
  // becomes day 2 at 00:00:00. For -1.9999999, day -1 becomes 0.
  int64_t seconds = std::llround(std::fabs(value_ - static_cast<double>(day)) * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++day;
  }
  DateTimeParts p;
  CivilFromDays(day + kEpochFromUnix, p.year, p.month, p.day);
  // The carry can move a value just below kMaxValue into year 10000.
  if (p.year > 9999) return std::nullopt;
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

// Folds the forward-running fraction into a monotonic line. -1.25 (29 Dec 06:00) maps to -0.75,
// which sorts after -1 (29 Dec 00:00) and before 0.
double OleDate::TimeLine() const {
  const double day = std::trunc(value_);
  return day + std::fabs(value_ - day);
}

std::string FormatDateTime(const DateTimeParts& p, const std::string& format,
                           const DateLocale& locale) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the end of the format is copied literally.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    bool pad = true;
    char padChar = '0';
    size_t j = i + 1;
    // The flags '0', 'E' and 'O' are accepted and ignored. '-' turns padding off and '_' pads with
    // spaces; the last '_' or '-' seen wins for its own setting.
    for (; j < format.size() && (format[j] == '-' || format[j] == '_' || format[j] == '0' ||
                                 format[j] == 'E' || format[j] == 'O');
         ++j) {
      if (format[j] == '-') pad = false;
      if (format[j] == '_') padChar = ' ';
    }
    // When the format ends inside the flags, the '%' and its flags produce nothing and formatting
    // stops.
    if (j >= format.size()) break;
    // Hour 0 maps to 12 and hour 13 to 1.
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    switch (format[j]) {
      case 'd': AppendNumber(out, p.day, 2, pad, padChar); break;
      case 'e': AppendNumber(out, p.day, 2, pad, ' '); break;
      case 'm': AppendNumber(out, p.month, 2, pad, padChar); break;
      case 'y': AppendNumber(out, p.year % 100, 2, pad, padChar); break;
      // The full year is never padded and ignores every flag.
      case 'Y': AppendNumber(out, p.year, 1, false); break;
      case 'C': AppendNumber(out, p.year / 100, 2, pad, padChar); break;
      case 'H': AppendNumber(out, p.hour, 2, pad, padChar); break;
      case 'k': AppendNumber(out, p.hour, 2, pad, ' '); break;
      case 'I': AppendNumber(out, hour12, 2, pad, padChar); break;
      case 'l': AppendNumber(out, hour12, 2, pad, ' '); break;
      case 'M': AppendNumber(out, p.minute, 2, pad, padChar); break;
      case 'S': AppendNumber(out, p.second, 2, pad, padChar); break;
      case 'b': case 'h': out += locale.shortMonthNames[p.month - 1]; break;
      case 'B': out += locale.monthNames[p.month - 1]; break;
      case 'p': out += p.hour < 12 ? locale.amText : locale.pmText; break;
      // The composite conversions expand through a recursive call, so they use the default padding
      // and the same locale.
      case 'D': out += FormatDateTime(p, "%m/%d/%y", locale); break;
      case 'F': out += FormatDateTime(p, "%Y-%m-%d", locale); break;
      case 'T': out += FormatDateTime(p, "%H:%M:%S", locale); break;
      case 'R': out += FormatDateTime(p, "%H:%M", locale); break;
      case 'r': out += FormatDateTime(p, "%I:%M:%S %p", locale); break;
      case 'x': out += FormatDateTime(p, "%m/%d/%y", locale); break;
      case 'X': out += FormatDateTime(p, "%H:%M:%S", locale); break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '%': out += '%'; break;
      default: break;  // weekdays, time zones and the like are not shown
    }
    i = j;
  }
  return out;
}

std::string OleDate::Format(const DateLocale& locale) const {
  if (status_ == Status::Null) return "";
  const auto parts = Parts();
  // A date whose status is Valid but whose value lies outside the supported range also formats as
  // a single blank.
  if (!parts) return " ";
  std::string text = FormatDateTime(*parts, locale.dateFormat, locale);
  if (parts->hour != 0 || parts->minute != 0 || parts->second != 0)
    text += " " + FormatDateTime(*parts, locale.timeFormat, locale);
  return text;
}

std::optional<int64_t> OleDate::ToUtcFileTime() const {
  const auto p = Parts();
  if (!p) return std::nullopt;
  std::tm local{};
  local.tm_year = p->year - 1900;
  local.tm_mon = p->month - 1;
  local.tm_mday = p->day;
  local.tm_hour = p->hour;
  local.tm_min = p->minute;
  local.tm_sec = p->second;
  // A negative tm_isdst lets mktime decide whether daylight saving applies to this local time.
  local.tm_isdst = -1;
  errno = 0;
  const std::time_t t = std::mktime(&local);
  // -1 is also a real result, one second before 1970, so failure is assumed only when errno was
  // set.
  if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<int64_t>(t);
}

}  // namespace tarn
