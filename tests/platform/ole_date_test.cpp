/*
 * Tests OleDate, a date held as a double counting days from 1899-12-30 with the time of day as the
 * fraction. It also tests DateParser, which turns listing date texts into an OleDate under a
 * DateLocale and a given current year, and DateLocale's reading of POSIX locales. The cases cover
 * conversion to and from calendar parts, range checks, display formatting, and conversion to a UTC
 * file time under the TZ setting.
 */
#include "platform/OleDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/DateParser.h"

namespace tarn {
namespace {

// A locale with German-style month names and day-first order, built by hand so the tests need no
// installed locale.
DateLocale GermanLike() {
  DateLocale l;
  l.monthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                  "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  l.shortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                       "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  l.order = DateOrder::DayMonthYear;
  l.dateFormat = "%d.%m.%Y";
  l.timeFormat = "%H:%M:%S";
  return l;
}

TEST(OleDateTest, DayCountsFromTheEpoch) {
  EXPECT_EQ(OleDate::FromParts(1899, 12, 30).Value(), 0.0);
  EXPECT_EQ(OleDate::FromParts(1900, 1, 1).Value(), 2.0);
  EXPECT_EQ(OleDate::FromParts(2000, 1, 1).Value(), 36526.0);
  // 10:25 is 36000 + 1500 = 37500 seconds, so the fraction is 37500 / 86400 of a day on top of day
  // 35298.
  EXPECT_DOUBLE_EQ(OleDate::FromParts(1996, 8, 21, 10, 25, 0).Value(), 35298.0 + 37500.0 / 86400);
  // Before the epoch the day counts down while the time still runs forward.
  EXPECT_DOUBLE_EQ(OleDate::FromParts(1899, 12, 29, 6, 0, 0).Value(), -1.25);
}

TEST(OleDateTest, PartsRoundTripAcrossTheEpochAndTheRange) {
  // The cases include a time just before the epoch, a date long before it, the years 100 and 9999,
  // and a leap day.
  const DateTimeParts cases[] = {{1996, 8, 21, 10, 25, 33}, {1899, 12, 29, 6, 0, 0},
                                 {1850, 2, 28, 23, 59, 59}, {100, 1, 1, 0, 0, 0},
                                 {9999, 12, 31, 23, 59, 59}, {2024, 2, 29, 12, 0, 1}};
  for (const DateTimeParts& c : cases) {
    const auto parts = OleDate::FromParts(c).Parts();
    ASSERT_TRUE(parts.has_value()) << c.year;
    EXPECT_EQ(parts->year, c.year);
    EXPECT_EQ(parts->month, c.month);
    EXPECT_EQ(parts->day, c.day);
    EXPECT_EQ(parts->hour, c.hour);
    EXPECT_EQ(parts->minute, c.minute);
    EXPECT_EQ(parts->second, c.second);
  }
}

TEST(OleDateTest, OutOfRangePartsAndValuesAreNotDates) {
  // 1996 is a leap year, so February 29 exists but 30 does not; 1995 has no February 29, year 99
  // is refused, and hour 24 is out of range.
  EXPECT_FALSE(OleDate::FromParts(1996, 2, 30).IsValid());
  EXPECT_FALSE(OleDate::FromParts(1995, 2, 29).IsValid());
  EXPECT_FALSE(OleDate::FromParts(99, 1, 1).IsValid());
  EXPECT_FALSE(OleDate::FromParts(1996, 1, 1, 24, 0, 0).IsValid());
  // Values far outside the range and NaN yield no parts, and such a date formats as a single
  // space.
  EXPECT_FALSE(OleDate(1e300).Parts().has_value());
  EXPECT_FALSE(OleDate(std::nan("")).Parts().has_value());
  EXPECT_EQ(OleDate(1e300).Format(DateLocale::UsEnglish()), " ");
}

struct ParseCase {
  const char* text;
  std::optional<DateTimeParts> expected;  // none: not a date
};

TEST(DateParserTest, ReadsTheListingDateTextsInUsEnglish) {
  const DateLocale us = DateLocale::UsEnglish();
  // 2024 stands in for the current year and is used for texts that give none, as in "Aug 21
  // 10:25".
  const DateParser parser(us, 2024);
  // "12:05AM" gives hour 0 and "12:30PM" hour 12; the two-digit years 96 and 99 land in the 1900s
  // and 03 in the 2000s; "10:2" reads as minute 2.
  const ParseCase cases[] = {
      {"Aug 21 10:25", DateTimeParts{2024, 8, 21, 10, 25, 0}},
      {"Dec 31 23:59", DateTimeParts{2024, 12, 31, 23, 59, 0}},  // no correction for the future
      {"Aug 21  1996", DateTimeParts{1996, 8, 21, 0, 0, 0}},
      {"08-21-96  10:25AM", DateTimeParts{1996, 8, 21, 10, 25, 0}},
      {"08-21-96  12:05AM", DateTimeParts{1996, 8, 21, 0, 5, 0}},
      {"01-02-03  12:30PM", DateTimeParts{2003, 1, 2, 12, 30, 0}},
      {"11-30-99  11:59PM", DateTimeParts{1999, 11, 30, 23, 59, 0}},
      {"21-AUG-1996 10:25:33", DateTimeParts{1996, 8, 21, 10, 25, 33}},
      {"21-AUG-1996", DateTimeParts{1996, 8, 21, 0, 0, 0}},
      {"August 21, 1996", DateTimeParts{1996, 8, 21, 0, 0, 0}},
      {"96/08/21", DateTimeParts{1996, 8, 21, 0, 0, 0}},
      {"Aug 21 10:2", DateTimeParts{2024, 8, 21, 10, 2, 0}},
      {"Feb 29  1996", DateTimeParts{1996, 2, 29, 0, 0, 0}},
      {"1234", std::nullopt},
      {"11", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Aug", std::nullopt},
      {"1234 Aug 21", std::nullopt},
      {"1234 5678", std::nullopt},
      {"Aug 32 10:25", std::nullopt},
      {"Feb 29  1995", std::nullopt},
      {"Xyz 21 10:25", std::nullopt},
      {"Aug 21 24:00", std::nullopt},
      {"Aug 21 10:60", std::nullopt},
      {"13-45-96  10:25AM", std::nullopt},
      {"08-21-96  13:25PM", std::nullopt},
      {"[USER,STAFF]", std::nullopt},
      {"5, 0 Aug 21", std::nullopt},
      {"Aug 21 123456", std::nullopt},
  };
  // An unparsable text must give the Invalid status and a zero value, not merely some other date.
  for (const ParseCase& c : cases) {
    const OleDate date = parser.Parse(c.text);
    if (!c.expected) {
      EXPECT_EQ(date.GetStatus(), OleDate::Status::Invalid) << c.text;
      EXPECT_EQ(date.Value(), 0.0) << c.text;
      continue;
    }
    // Each parsed text is compared with the date built directly from the expected parts.
    EXPECT_EQ(date, OleDate::FromParts(*c.expected)) << c.text;
  }
}

TEST(DateParserTest, FollowsTheLocalesMonthNamesAndOrder) {
  const DateLocale de = GermanLike();
  const DateParser parser(de, 2024);
  EXPECT_EQ(parser.Parse("Mär 05 10:25"), OleDate::FromParts(2024, 3, 5, 10, 25, 0));
  EXPECT_EQ(parser.Parse("21-Okt-1996"), OleDate::FromParts(1996, 10, 21));
  // Servers list in English whatever the desktop's language.
  EXPECT_EQ(parser.Parse("Mar 05 10:25"), OleDate::FromParts(2024, 3, 5, 10, 25, 0));
  // Day before month in numeric dates; the other order only when that fails.
  EXPECT_EQ(parser.Parse("05-08-96  10:25"), OleDate::FromParts(1996, 8, 5, 10, 25, 0));
  // Read day-first, "08-21" would need month 21, so the parser falls back to month-day and gets
  // August 21.
  EXPECT_EQ(parser.Parse("08-21-96  10:25AM"), OleDate::FromParts(1996, 8, 21, 10, 25, 0));

  const DateLocale usLocale = DateLocale::UsEnglish();
  const DateParser us(usLocale, 2024);
  // The US locale reads the same text month-first, giving May 8 instead of August 5.
  EXPECT_EQ(us.Parse("05-08-96  10:25"), OleDate::FromParts(1996, 5, 8, 10, 25, 0));
  // The German month names are unknown to a parser built on the US locale.
  EXPECT_FALSE(us.Parse("Mär 05 10:25").IsValid());
}

TEST(DateLocaleTest, ReadsThePosixLocaleAndItsOrder) {
  const DateLocale c = DateLocale::FromPosixLocale("C");
  EXPECT_EQ(c.shortMonthNames[7], "Aug");
  EXPECT_EQ(c.monthNames[11], "December");
  // The C locale's date format puts the month first.
  EXPECT_EQ(c.order, DateOrder::MonthDayYear);
  const DateLocale missing = DateLocale::FromPosixLocale("xx_NOWHERE.UTF-8");
  // An unknown locale name falls back to the C locale's names and formats.
  EXPECT_EQ(missing.shortMonthNames, c.shortMonthNames);
  EXPECT_EQ(missing.dateFormat, c.dateFormat);

  EXPECT_EQ(DateOrderOfFormat("%d.%m.%Y"), DateOrder::DayMonthYear);
  EXPECT_EQ(DateOrderOfFormat("%Y-%m-%d"), DateOrder::YearMonthDay);
  EXPECT_EQ(DateOrderOfFormat("%m/%d/%y"), DateOrder::MonthDayYear);
  EXPECT_EQ(DateOrderOfFormat("%e %b %Y"), DateOrder::DayMonthYear);
  // %D and %F are the strftime shorthands for %m/%d/%y and %Y-%m-%d, so they yield the orders of
  // those formats.
  EXPECT_EQ(DateOrderOfFormat("%D"), DateOrder::MonthDayYear);
  EXPECT_EQ(DateOrderOfFormat("%F"), DateOrder::YearMonthDay);
}

TEST(OleDateTest, DisplayTextOmitsMidnightAndBlanksInvalidDates) {
  const DateLocale us = DateLocale::UsEnglish();
  const DateLocale de = GermanLike();
  EXPECT_EQ(OleDate::FromParts(1996, 8, 21, 10, 25, 0).Format(us), "8/21/1996 10:25:00 AM");
  EXPECT_EQ(OleDate::FromParts(1996, 8, 21, 22, 5, 9).Format(us), "8/21/1996 10:05:09 PM");
  // One second past midnight is not midnight, so the time is shown, with hour 0 written as 12 AM.
  EXPECT_EQ(OleDate::FromParts(1996, 8, 21, 0, 0, 1).Format(us), "8/21/1996 12:00:01 AM");
  // Exactly midnight drops the time part.
  EXPECT_EQ(OleDate::FromParts(1996, 8, 21).Format(us), "8/21/1996");
  EXPECT_EQ(OleDate::FromParts(1996, 8, 21, 10, 25, 0).Format(de), "21.08.1996 10:25:00");
  EXPECT_EQ(OleDate::Invalid().Format(us), " ");
  // A Null date formats as empty text, while an Invalid one gives a single space.
  EXPECT_EQ(OleDate::Null().Format(us), "");
  // The C locale formats dates with %m/%d/%y, hence the zero padding and the two-digit year.
  EXPECT_EQ(OleDate::FromParts(1996, 8, 21).Format(DateLocale::FromPosixLocale("C")), "08/21/96");
}

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The old value is copied into a string before setenv, which may replace the storage that
    // getenv pointed at.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library's local-time conversions read the new TZ.
    tzset();
  }
  ~ScopedTimeZone() {
    // A TZ that was unset before is restored by unsetting it, not by setting an empty value.
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(OleDateTest, FileTimeTakesTheDateAsLocalTime) {
  const OleDate summer = OleDate::FromParts(1996, 8, 21, 10, 25, 0);
  const OleDate winter = OleDate::FromParts(1996, 1, 21, 10, 25, 0);
  {
    ScopedTimeZone utc("UTC0");
    // Under UTC, local time and UTC coincide, giving the reference count for 10:25 on 1996-08-21.
    EXPECT_EQ(summer.ToUtcFileTime(), 840623100);
  }
  {
    ScopedTimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    // These rules put late August in summer time at UTC+2, so the UTC moment is 7200 seconds
    // earlier. January is standard time at UTC+1, so it is 3600 seconds less than 822219900, the
    // UTC count for 10:25 on 1996-01-21.
    EXPECT_EQ(summer.ToUtcFileTime(), 840623100 - 7200);
    EXPECT_EQ(winter.ToUtcFileTime(), 822219900 - 3600);
  }
  // Invalid and Null dates have no file time.
  EXPECT_FALSE(OleDate::Invalid().ToUtcFileTime().has_value());
  EXPECT_FALSE(OleDate::Null().ToUtcFileTime().has_value());
}

}  // namespace
}  // namespace tarn
