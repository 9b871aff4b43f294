/*
 * Turns a count of seconds since the epoch into the machine's local time, as a clock, a translated
 * date or the start of an earlier or later day. Each function first breaks the time into a std::tm
 * through Local, which uses localtime_r.
 */
#include "app/local_time.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>

#include "app/ui_text.h"

namespace qelvu {
namespace {

std::tm Local(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

std::string LocalClock(int64_t time) {
  const std::tm local = Local(time);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

std::string LocalDate(int64_t time) {
  // The programme list named them first: its translations serve every place that shows a date.
  static const char* const kWeekdays[] = {QT_TRANSLATE_NOOP("TGuideController", "星期日"),
                                          QT_TRANSLATE_NOOP("TGuideController", "星期一"),
                                          QT_TRANSLATE_NOOP("TGuideController", "星期二"),
                                          QT_TRANSLATE_NOOP("TGuideController", "星期三"),
                                          QT_TRANSLATE_NOOP("TGuideController", "星期四"),
                                          QT_TRANSLATE_NOOP("TGuideController", "星期五"),
                                          QT_TRANSLATE_NOOP("TGuideController", "星期六")};
  const std::tm local = Local(time);
  // The month and the day as numbers, then the weekday's name.
  return Utf8(QCoreApplication::translate("TGuideController", "%1月%2日 %3")
                  .arg(local.tm_mon + 1)
                  .arg(local.tm_mday)
                  .arg(QCoreApplication::translate("TGuideController", kWeekdays[local.tm_wday])));
}

int64_t LocalMidnight(int64_t time, int days) {
  std::tm local = Local(time);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // mktime normalizes an out-of-range tm_mday, so days may be negative or run past the month's
  // end: January 30 with days 3 gives February 2.
  local.tm_mday += days;
  // -1 lets mktime work out whether daylight saving applies on the target day, so the midnight is
  // right across a change.
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

}  // namespace qelvu
