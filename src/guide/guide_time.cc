/*
 * Turns the guide's time texts into Unix seconds and back: compact digit stamps with an optional
 * fraction and offset (ParseGuideTime), ISO-style stamps (ParseIsoTime), an hours shift given as
 * text (ShiftSeconds), and UTC formatting (FormatUtc). Each parser checks its fields against the
 * calendar with ValidDate, turns the date into seconds through DaysFromCivil, then subtracts the
 * offset ParseOffset reads from the text that follows.
 */
#include "guide/guide_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qelvu {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of the `count` digits at `at`, or -1.
int Digits(std::string_view text, size_t at, size_t count) {
  // Gives -1 when the digits would run past the end; Digits("2024", 2, 2) gives 24.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days since 1970-01-01 in the Gregorian calendar, counting years from March so a leap day falls
// at a year's end; for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
// 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Howard Hinnant's days_from_civil.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool ValidDate(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A second of 60 passes, for a leap second.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return false;
  const int days = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  return day <= days;
}

// An offset from UTC in seconds at the whole of `text`: "+0800", "-05", "+05:30", "Z", "UTC".
std::optional<int64_t> ParseOffset(std::string_view text) {
  // An empty text counts as UTC, so a stamp without an offset is read as UTC.
  if (text.empty() || text == "Z" || text == "UTC" || text == "GMT") return 0;
  if (text[0] != '+' && text[0] != '-') return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  int hours = -1;
  int minutes = 0;
  // The form is chosen by length after the sign: 2 is hh, 4 is hhmm, 5 is hh:mm; any other length
  // leaves hours at -1 and fails. "+05:30" gives 19800.
  if (text.size() == 2) {
    hours = Digits(text, 0, 2);
  } else if (text.size() == 4) {
    hours = Digits(text, 0, 2);
    minutes = Digits(text, 2, 2);
  } else if (text.size() == 5 && text[2] == ':') {
    hours = Digits(text, 0, 2);
    minutes = Digits(text, 3, 2);
  }
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}

}  // namespace

int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

std::optional<int64_t> ParseGuideTime(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  // YYYY, YYYYMM, YYYYMMDD, YYYYMMDDhh, YYYYMMDDhhmm, YYYYMMDDhhmmss.
  if (digits < 4 || digits > 14 || digits % 2 != 0) return std::nullopt;
  // Fields past the digits default to month 1, day 1, midnight, so "202403" is 2024-03-01 00:00;
  // an odd count was refused above, so each field is whole.
  const auto part = [&](size_t at, int absent) {
    return at + 2 <= digits ? Digits(text, at, 2) : absent;
  };
  const int year = Digits(text, 0, 4);
  const int month = part(4, 1);
  const int day = part(6, 1);
  const int hour = part(8, 0);
  const int minute = part(10, 0);
  const int second = part(12, 0);
  if (!ValidDate(year, month, day, hour, minute, second)) return std::nullopt;
  std::string_view rest = text.substr(digits);
  // Fraction digits are skipped, not rounded.
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    while (!rest.empty() && IsDigit(rest[0])) rest.remove_prefix(1);
  }
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // The offset must be the whole rest, so any other trailing text fails; "20240301120000 +0800"
  // gives 12:00 less 8 hours, 04:00 UTC.
  const std::optional<int64_t> offset = ParseOffset(rest);
  if (!offset) return std::nullopt;
  return UtcSeconds(year, month, day, hour, minute, second) - *offset;
}

int64_t ShiftSeconds(std::string_view hours) {
  while (!hours.empty() && hours.front() == ' ') hours.remove_prefix(1);
  while (!hours.empty() && hours.back() == ' ') hours.remove_suffix(1);
  // Empty, over 16 characters, not wholly a number, or outside ±24 (NaN too, through the negated
  // test): no shift.
  if (hours.empty() || hours.size() > 16) return 0;
  const std::string text(hours);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value >= -24 && value <= 24)) return 0;
  // Rounds half away from zero to whole seconds: "-5.5" gives -19800.
  return static_cast<int64_t>(value * 3600 + (value < 0 ? -0.5 : 0.5));
}

std::string FormatUtc(int64_t time) {
  // Howard Hinnant's civil_from_days.
  int64_t days = time / 86400;
  // % truncates toward zero, so a negative time moves to the day before with seconds in [0,
  // 86400): -1 becomes day -1, 86399 seconds, 1969-12-31T23:59:59Z.
  int64_t seconds = time % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Counts days from 0000-03-01, where the era arithmetic starts.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<long long>(year), month, day, static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buffer;
}

std::optional<int64_t> ParseIsoTime(std::string_view text) {
  // YYYY-MM-DDThh:mm[:ss[.fff]] and the offset.
  if (text.size() < 16 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':') {
    return std::nullopt;
  }
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  int second = 0;
  std::string_view rest = text.substr(16);
  if (!rest.empty() && rest[0] == ':') {
    second = Digits(rest, 1, 2);
    // A colon without two digits leaves second at -1, which the check below refuses.
    rest.remove_prefix(std::min<size_t>(3, rest.size()));
    if (!rest.empty() && rest[0] == '.') {
      rest.remove_prefix(1);
      while (!rest.empty() && IsDigit(rest[0])) rest.remove_prefix(1);
    }
  }
  // Unlike ParseGuideTime, an offset must follow: an empty rest fails instead of meaning UTC.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
      !ValidDate(year, month, day, hour, minute, second) || rest.empty()) {
    return std::nullopt;
  }
  const std::optional<int64_t> offset = ParseOffset(rest);
  if (!offset) return std::nullopt;
  return UtcSeconds(year, month, day, hour, minute, second) - *offset;
}

}  // namespace qelvu
