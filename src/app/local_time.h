// The window's words for times in the machine's time zone: the programme list's, the grid's and
// the reminders'. Window thread only (the translations).
#pragma once

#include <cstdint>
#include <string>

namespace qelvu {

// "20:05".
std::string LocalClock(int64_t time);
// "12月13日 星期日" (in the window's language).
std::string LocalDate(int64_t time);
// Local midnight of the day `days` after the one of `time`.
int64_t LocalMidnight(int64_t time, int days);

}  // namespace qelvu
