/*
 * Parses a date text in stages. Tokenize splits it into numbers and words and records the
 * punctuation before each token. Parse finds where the time of day starts, reads the time to the
 * end of the text, then reads the tokens before it either as a date with a month name or as a
 * numeric date tried in several orders. Fixed arrays and string_views keep the parse free of
 * allocation, and each result is built through OleDate::FromParts.
 */
#include "platform/DateParser.h"

#include <ctime>

namespace tarn {
namespace {

// The size of Parse's token array; a text with more tokens is rejected.
constexpr int kMaxTokens = 12;
constexpr int kMaxDigits = 4;

struct Token {
  bool isNumber = false;
  int value = 0;            // numbers only
  int digits = 0;           // numbers only
  std::string_view word;    // words only
  char separator = 0;       // the punctuation before the token, 0 for none
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) {
  // Bytes of 0x80 and above count as letters, so a UTF-8 month name such as "März" stays one word.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A locale's abbreviations may end in "." ("janv."); the tokens never do.
bool MatchesName(std::string_view word, std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return !name.empty() && EqualNoCase(word, name);
}

// Splits text into numbers and words; false on any other character, on a
// number of more than four digits, or on more than kMaxTokens tokens.
bool Tokenize(std::string_view text, Token* tokens, int& count) {
  // pending is the punctuation waiting for the next token. Spaces do not clear it, so in "21 - 08"
  // the second number gets '-'. Two marks in a row ("21--08") are rejected, a trailing '.' is
  // allowed, and any other trailing mark is rejected.
  count = 0;
  char pending = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '/' || c == '-' || c == '.' || c == ':' || c == ',') {
      if (pending != 0) return false;
      pending = c;
      ++i;
    } else if (IsDigit(c) || IsLetter(c)) {
      if (count == kMaxTokens) return false;
      Token& t = tokens[count++];
      t = Token{};
      t.separator = pending;
      pending = 0;
      const size_t start = i;
      if (IsDigit(c)) {
        t.isNumber = true;
        while (i < text.size() && IsDigit(text[i])) {
          // Four digits at most keeps the value at 9999 or less, so it cannot overflow.
          if (++t.digits > kMaxDigits) return false;
          t.value = t.value * 10 + (text[i] - '0');
          ++i;
        }
      } else {
        while (i < text.size() && IsLetter(text[i])) ++i;
        t.word = text.substr(start, i - start);
      }
    } else {
      return false;
    }
  }
  return pending == 0 || pending == '.';
}

// Two-digit years: 00-29 are 2000-2029, 30-99 are 1930-1999.
int FullYear(const Token& t) {
  // "96" gives 1996, "05" gives 2005, and a single digit "5" also gives 2005. Three or four digits
  // stay as written, so "096" becomes 96, which IsValidDate rejects.
  if (t.digits <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
  return t.value;
}

bool IsValidDate(int y, int m, int d) {
  return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

bool IsDateSeparator(char c) { return c == '/' || c == '-' || c == '.'; }

// With two tokens the current year is used, except in YearMonthDay order, which needs all three.
// For "08-21-96" under DayMonthYear, month 21 fails; the MonthDayYear attempt then gives 21 August
// 1996.
bool NumericDate(const Token* t, int n, DateOrder order, int currentYear, DateTimeParts& out) {
  int y = currentYear, m = 0, d = 0;
  switch (order) {
    case DateOrder::MonthDayYear:
      m = t[0].value, d = t[1].value;
      if (n == 3) y = FullYear(t[2]);
      break;
    case DateOrder::DayMonthYear:
      d = t[0].value, m = t[1].value;
      if (n == 3) y = FullYear(t[2]);
      break;
    case DateOrder::YearMonthDay:
      if (n != 3) return false;
      y = FullYear(t[0]), m = t[1].value, d = t[2].value;
      break;
  }
  if (!IsValidDate(y, m, d)) return false;
  out.year = y, out.month = m, out.day = d;
  return true;
}

}  // namespace

DateParser::DateParser(const DateLocale& locale, int currentYear)
    : locale_(locale), currentYear_(currentYear) {}

// The locale's names come first, then the English ones; the first month that matches wins.
int DateParser::MonthOfName(std::string_view word) const {
  for (int i = 0; i < 12; ++i)
    if (MatchesName(word, locale_.shortMonthNames[i]) || MatchesName(word, locale_.monthNames[i]))
      return i + 1;
  static const DateLocale english = DateLocale::UsEnglish();
  for (int i = 0; i < 12; ++i)
    if (EqualNoCase(word, english.shortMonthNames[i]) || EqualNoCase(word, english.monthNames[i]))
      return i + 1;
  return 0;
}

OleDate DateParser::Parse(std::string_view text) const {
  Token tokens[kMaxTokens];
  int count = 0;
  // The text must not begin with punctuation.
  if (!Tokenize(text, tokens, count) || count == 0 || tokens[0].separator != 0)
    return OleDate::Invalid();

  // The time of day: hour ':' minute [':' second] [am/pm], at the end.
  int timeAt = count;
  // The time starts at the first two adjacent numbers joined by ':'. In "Aug 21 10:25" that is
  // token 2, and the date is the two tokens before it.
  for (int i = 0; i + 1 < count; ++i) {
    if (tokens[i].isNumber && tokens[i + 1].isNumber && tokens[i + 1].separator == ':') {
      timeAt = i;
      break;
    }
  }
  DateTimeParts parts;
  bool hasTime = false;
  if (timeAt < count) {
    const Token* t = tokens + timeAt;
    int left = count - timeAt;
    // Hour and minute allow at most two digits, and the hour must follow a space, so "21-10:25" is
    // rejected.
    if (t[0].separator != 0 || t[0].digits > 2 || t[1].digits > 2) return OleDate::Invalid();
    parts.hour = t[0].value;
    parts.minute = t[1].value;
    int used = 2;
    if (used < left && t[used].isNumber && t[used].separator == ':') {
      if (t[used].digits > 2) return OleDate::Invalid();
      parts.second = t[used].value;
      ++used;
    }
    // Tokenize stops a number at a letter, so "10:25AM" gives AM as its own token with no
    // separator. "12:05 AM" becomes 0:05, "12:05 PM" stays 12:05, "1:00 PM" becomes 13:00, and an
    // hour above 12 with a marker is rejected.
    if (used < left && !t[used].isNumber && t[used].separator == 0) {
      const bool am = EqualNoCase(t[used].word, "AM") || MatchesName(t[used].word, locale_.amText);
      const bool pm = EqualNoCase(t[used].word, "PM") || MatchesName(t[used].word, locale_.pmText);
      if ((!am && !pm) || parts.hour > 12) return OleDate::Invalid();
      if (parts.hour == 12) parts.hour = 0;
      if (pm) parts.hour += 12;
      ++used;
    }
    // Every token after the time must have been used, so the time can only end the text.
    if (used != left || parts.hour > 23 || parts.minute > 59 || parts.second > 59)
      return OleDate::Invalid();
    hasTime = true;
  }

  // The date, before the time.
  const Token* d = tokens;
  const int n = timeAt;
  if (n == 0) {
    if (!hasTime) return OleDate::Invalid();
    return OleDate::FromParts(parts);  // a time alone falls on 30 December 1899
  }
  // The date must be two or three tokens, so a bare number is rejected.
  if (n < 2 || n > 3) return OleDate::Invalid();
  for (int i = 1; i < n; ++i)
    if (d[i].separator != 0 && d[i].separator != ',' && !IsDateSeparator(d[i].separator))
      return OleDate::Invalid();

  int year = currentYear_, month = 0, day = 0;
  if (!d[0].isNumber && d[1].isNumber && (n == 2 || d[2].isNumber)) {
    month = MonthOfName(d[0].word);  // "Aug 21", "Aug 21 1996", "August 21, 1996"
    // A day with more than two digits becomes 0, which IsValidDate rejects.
    day = d[1].digits <= 2 ? d[1].value : 0;
    if (n == 3) year = FullYear(d[2]);
  } else if (d[0].isNumber && !d[1].isNumber && (n == 2 || d[2].isNumber)) {
    day = d[0].digits <= 2 ? d[0].value : 0;  // "21-AUG-1996", "21 Aug"
    month = MonthOfName(d[1].word);
    if (n == 3) year = FullYear(d[2]);
  } else if (d[0].isNumber && d[1].isNumber && (n == 2 || d[2].isNumber)) {
    // A numeric date needs '/', '-' or '.' between its numbers, so "08 21 96" is rejected.
    // "96/08/21" fails every order until YearMonthDay gives 21 August 1996; the locale's own
    // order, tried first, may be tried again without harm.
    for (int i = 1; i < n; ++i)
      if (!IsDateSeparator(d[i].separator)) return OleDate::Invalid();
    const DateOrder orders[] = {locale_.order, DateOrder::MonthDayYear, DateOrder::DayMonthYear,
                                DateOrder::YearMonthDay};
    bool found = false;
    for (DateOrder order : orders)
      if ((found = NumericDate(d, n, order, currentYear_, parts))) break;
    if (!found) return OleDate::Invalid();
    return OleDate::FromParts(parts);
  } else {
    return OleDate::Invalid();
  }
  if (!IsValidDate(year, month, day)) return OleDate::Invalid();
  parts.year = year, parts.month = month, parts.day = day;
  return OleDate::FromParts(parts);
}

int CurrentLocalYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // 1970 when the local time cannot be found.
  if (localtime_r(&now, &local) == nullptr) return 1970;
  return local.tm_year + 1900;
}

OleDate ParseDateText(std::string_view text) {
  // A new parser for each call. The user's locale is static, so the reference held by the parser
  // outlives it.
  return DateParser(DateLocale::User(), CurrentLocalYear()).Parse(text);
}

}  // namespace tarn
