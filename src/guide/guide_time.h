// The times of programme guides: XMLTV's time stamps, a channel's `tvg-shift`, and the ISO 8601
// form the command line reads and prints. Every time is Unix seconds in UTC.
//
// Pure, keeps no state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelvu {

// An XMLTV time: `YYYYMMDDhhmmss` or any shorter prefix down to `YYYY` (missing parts are the
// first of their range), then optionally an offset: `+hhmm`, `-hhmm`, `+hh`, `+hh:mm`, with or
// without a blank before it, or `Z`, `UTC`, `GMT`. No offset means UTC. Fractional seconds
// (`.sss`) are passed over. nullopt for anything else, and for a date that does not exist.
std::optional<int64_t> ParseGuideTime(std::string_view text);

// A `tvg-shift` in seconds: hours, maybe signed and fractional ("8", "-2", "+0.5", "5.75");
// 0 for an empty or unreadable value and for more than a day either way.
int64_t ShiftSeconds(std::string_view hours);

// "2026-08-17T12:00:00Z".
std::string FormatUtc(int64_t time);

// ISO 8601 with its offset: "2026-08-17T20:00:00+08:00", "...Z", "...+0800", seconds optional,
// a blank in place of the 'T' allowed. nullopt without an offset (a time that means different
// moments on different machines) or when unreadable.
std::optional<int64_t> ParseIsoTime(std::string_view text);

// The Unix time of a UTC civil date and time (no range checks).
int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace qelvu
