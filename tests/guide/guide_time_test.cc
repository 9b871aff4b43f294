#include "guide/guide_time.h"

#include <gtest/gtest.h>

namespace qelvu {
namespace {

TEST(GuideTimeTest, GuideTimes) {
  const int64_t noon = UtcSeconds(2026, 8, 17, 12, 0, 0);
  const struct {
    const char* text;
    std::optional<int64_t> time;
  } cases[] = {
      {"20260817120000 +0000", noon},
      {"20260817200000 +0800", noon},
      {"20260817200000+0800", noon},
      {"20260817063000 -0530", noon},
      {"20260817140000 +02", noon},
      {"20260817173000 +05:30", noon},
      {"20260817120000", noon},  // no offset: UTC
      {"20260817120000 Z", noon},
      {"20260817120000 UTC", noon},
      {"20260817120000.250 +0000", noon},
      {"202608171200", noon},
      {"2026081712", noon},
      {"20260817", UtcSeconds(2026, 8, 17, 0, 0, 0)},
      {"202608", UtcSeconds(2026, 8, 1, 0, 0, 0)},
      {"2026", UtcSeconds(2026, 1, 1, 0, 0, 0)},
      {"20240229000000 +0000", UtcSeconds(2024, 2, 29, 0, 0, 0)},
      {"20270101003000 +0800", UtcSeconds(2026, 12, 31, 16, 30, 0)},
      {"", std::nullopt},
      {"2026081712000", std::nullopt},   // odd length
      {"20260230120000", std::nullopt},  // no such day
      {"20260817250000", std::nullopt},
      {"20260817120000 +2500", std::nullopt},
      {"20260817120000 CEST", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseGuideTime(c.text), c.time);
  }
}

TEST(GuideTimeTest, ShiftsAndIsoTimes) {
  const struct {
    const char* hours;
    int64_t seconds;
  } shifts[] = {{"8", 28800}, {"-2", -7200}, {"+0.5", 1800}, {" 5.75 ", 20700}, {"-1.5", -5400},
                {"", 0},      {"abc", 0},    {"8h", 0},      {"25", 0},         {"nan", 0}};
  for (const auto& c : shifts) {
    SCOPED_TRACE(c.hours);
    EXPECT_EQ(ShiftSeconds(c.hours), c.seconds);
  }

  const int64_t noon = UtcSeconds(2026, 8, 17, 12, 0, 0);
  EXPECT_EQ(FormatUtc(noon), "2026-08-17T12:00:00Z");
  EXPECT_EQ(FormatUtc(0), "1970-01-01T00:00:00Z");
  const struct {
    const char* text;
    std::optional<int64_t> time;
  } times[] = {
      {"2026-08-17T12:00:00Z", noon},         {"2026-08-17T20:00:00+08:00", noon},
      {"2026-08-17T20:00+0800", noon},        {"2026-08-17 12:00:00.5Z", noon},
      {"2026-08-17T12:00:00", std::nullopt},  // no offset: which noon?
      {"2026-02-30T12:00:00Z", std::nullopt}, {"now", std::nullopt},
  };
  for (const auto& c : times) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIsoTime(c.text), c.time);
  }
}

}  // namespace
}  // namespace qelvu
