// The civil date of a count of days since 1970-01-01, in the proleptic Gregorian calendar, for
// any day a 64-bit count holds: where a date is wanted in a zone of the program's own choosing
// (Beijing for guide interfaces, UTC for a provider's expiry), not the machine's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qelvu {

struct TCivilDate {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
};

inline TCivilDate CivilFromDays(int64_t days) {
  // Days are counted in eras of 400 years from 0000-03-01, so that a leap day ends its year.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t march_month = (5 * day_of_year + 2) / 153;
  TCivilDate date;
  date.day = static_cast<int>(day_of_year - (153 * march_month + 2) / 5 + 1);
  date.month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
  date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

// "2026-12-13".
inline std::string FormatCivilDate(const TCivilDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.year),
                date.month, date.day);
  return text;
}

}  // namespace qelvu
