// An automation date: days since 30 December 1899 as a double, the fraction
// being the time of day, in local time; plus a status. Days before the epoch
// count downwards while their fraction still runs forwards, so -1.25 is
// 29 December 1899, 06:00.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DateLocale.h"

namespace tarn {

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

class OleDate {
 public:
  enum class Status : int32_t { Valid = 0, Invalid = 1, Null = 2 };

  constexpr OleDate() = default;
  constexpr explicit OleDate(double value, Status status = Status::Valid)
      : value_(value), status_(status) {}

  // Invalid (value 0) when a part is out of range; years 100 to 9999.
  static OleDate FromParts(const DateTimeParts& parts);
  static OleDate FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                           int second = 0);
  static OleDate Invalid() { return OleDate(0.0, Status::Invalid); }
  static OleDate Null() { return OleDate(0.0, Status::Null); }
  // The current local date and time.
  static OleDate Now();

  double Value() const { return value_; }
  Status GetStatus() const { return status_; }
  bool IsValid() const { return status_ == Status::Valid; }

  // The calendar parts of a valid date, rounded to the second; none when the
  // date is not valid or its value is outside years 100 to 9999.
  std::optional<DateTimeParts> Parts() const;
  // The value on a straight time line (days and fraction added), for ordering.
  double TimeLine() const;

  // The display text: the date, then the time of day unless it is exactly
  // midnight. An invalid date gives a single blank, a null date "".
  std::string Format(const DateLocale& locale = DateLocale::User()) const;

  // The date taken as local time, as UTC seconds since 1970-01-01 (the form
  // file times take on this platform); none for an invalid or null date.
  std::optional<int64_t> ToUtcFileTime() const;

  bool operator==(const OleDate&) const = default;

 private:
  double value_ = 0.0;
  Status status_ = Status::Valid;
};

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
int64_t DaysSinceOleEpoch(int year, int month, int day);
int DaysInMonth(int year, int month);

// Text of a date-time formatted with a strftime-style format; %b, %B and %p
// come from the locale, "%-X" prints a number without padding.
std::string FormatDateTime(const DateTimeParts& parts, const std::string& format,
                           const DateLocale& locale);

}  // namespace tarn
