/*
 * Checks CatchupUrl, which turns a playlist channel's catch-up attributes into the address of one
 * past programme. Each case builds a one-channel M3U text from a header line and a channel line,
 * parses it with ParsePlaylist, and passes the entry's URL and tags, with the programme's start,
 * stop and catch-up id and the current time, to CatchupUrl. Each case runs under its own TZ, so
 * placeholders written in local time can be checked in both UTC and Beijing time. An expected
 * empty string stands for no address: an unknown mode, a missing source, or a time outside the
 * window.
 */
#include "guide/catchup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "guide/guide_time.h"

namespace qelvu {
namespace {

// Sets TZ for a scope, putting the previous one back.
class TTimeZone {
 public:
  // Keeps the old TZ if one is set, then sets the new one. tzset makes the C library's local-time
  // conversions use it from this call on.
  explicit TTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts back the earlier TZ, or removes TZ if none was set, so no case's zone carries into the
  // next case or into other tests.
  ~TTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was unset before, so the destructor can unset it rather than set it to some
  // value.
  std::optional<std::string> old_;
};

// 2024-07-03 12:00 to 12:45 UTC (20:00 to 20:45 in Beijing), asked at 14:00 UTC.
const int64_t kStart = UtcSeconds(2024, 7, 3, 12, 0, 0);
// The programme lasts 2700 seconds (45 minutes), which gives the expected {duration}=2700,
// {duration:60}=45 and Flussonic's -2700. Now is 7200 seconds after a start of 1720008000, which
// gives {lutc}=1720015200 and {offset:60}=120.
const int64_t kStop = kStart + 45 * 60;
const int64_t kNow = kStart + 2 * 3600;
// A POSIX TZ string with the sign reversed: UTC+8. So 12:00 UTC appears as 20:00 in local-time
// placeholders.
constexpr const char* kBeijing = "CST-8";
// A header-level append source whose ${(b)...} and ${(e)...} format the start and stop in local
// time. The expected results show it joined with ? or & depending on whether the URL already has a
// query.
constexpr const char* kPlayseek =
    R"(catchup="append" catchup-source="?playseek=${(b)yyyyMMddHHmmss}-${(e)yyyyMMddHHmmss}")";

TEST(CatchupTest, AddressOfEveryModeAndPlaceholder) {
  // Most cases give only the first four fields and use these defaults. Window cases change now:
  // kStart-1 is before the start and kStart+86401 is past the one default catch-up day, so both
  // expect no address. The timeshift="3" case moves the programme back 2 days, so its utc becomes
  // 1720008000-172800=1719835200.
  const struct {
    const char* header;   // the #EXTM3U line's attributes
    const char* channel;  // the #EXTINF line's
    const char* url;
    const char* expected;  // "" when the programme cannot be caught up
    const char* zone = "UTC";
    int64_t start = kStart;
    int64_t stop = kStop;
    int64_t now = kNow;
    const char* catchup_id = "";
  } cases[] = {
      // append, the header's form published lists use most, in local time.
      {kPlayseek, "", "http://127.0.0.1/live/cctv1.m3u8",
       "http://127.0.0.1/live/cctv1.m3u8?playseek=20240703200000-20240703204500", kBeijing},
      {kPlayseek, "", "http://127.0.0.1/live/cctv1.m3u8",
       "http://127.0.0.1/live/cctv1.m3u8?playseek=20240703120000-20240703124500"},
      {kPlayseek, "", "http://127.0.0.1/live/cctv1.m3u8?token=a",
       "http://127.0.0.1/live/cctv1.m3u8?token=a&playseek=20240703200000-20240703204500", kBeijing},
      {"",
       R"(catchup="append" catchup-source="&b=${(b)yyyy-MM-dd HH:mm:ss:utc}&e=${(e)timestamp}")",
       "http://h/a.m3u8", "http://h/a.m3u8?b=2024-07-03 12:00:00&e=1720010700", kBeijing},
      {"", R"(catchup="append" catchup-source="/seek/${(b)timestamp}.m3u8")", "http://h/a",
       "http://h/a/seek/1720008000.m3u8"},
      // The channel's attributes win over the header's; `catchup-type` is `catchup`.
      {kPlayseek, R"(catchup-type="default" catchup-source="http://h/arc/{utc}-{utcend}")",
       "http://h/live", "http://h/arc/1720008000-1720010700"},
      {kPlayseek, R"(catchup-source="?seek={utc}")", "http://h/live?x=1",
       "http://h/live?x=1&seek=1720008000"},
      // default: every placeholder.
      {"",
       R"(catchup="default" catchup-source="http://h/?s={utc}&e={utcend}&l={lutc}&d={duration}&m={duration:60}&o={offset:60}&id={catchup-id}")",
       "http://h/live", "http://h/?s=1720008000&e=1720010700&l=1720015200&d=2700&m=45&o=120&id=p7",
       "UTC", kStart, kStop, kNow, "p7"},
      {"", R"(catchup="default" catchup-source="http://h/${start}/${end}/${now}/${timestamp}")",
       "http://h/live", "http://h/1720008000/1720010700/1720015200/1720015200"},
      {"",
       R"(catchup="default" catchup-source="http://h/{Y}{m}{d}{H}{M}{S}/{utc:YmdHMS}/{utcend:Y-m-d H:M:S}/{start:HM}/{end:HMS}")",
       "http://h/live", "http://h/20240703120000/20240703120000/2024-07-03 12:45:00/1200/124500",
       kBeijing},
      {"",
       R"(catchup="default" catchup-source="http://h/{foo}/${bar}/{duration:x}/{utc:}/{{utc}}/{utc")",
       "http://h/live", "http://h/{foo}/${bar}/{duration:x}/{utc:}/{1720008000}/{utc"},
      // shift: the query joined with `?` or `&`; the legacy `timeshift` and `tvg-rec` mean shift.
      {"", R"(catchup="shift")", "http://h/ch.m3u8",
       "http://h/ch.m3u8?utc=1720008000&lutc=1720015200"},
      {"", R"(catchup="shift")", "http://h/ch.m3u8?k=v",
       "http://h/ch.m3u8?k=v&utc=1720008000&lutc=1720015200"},
      {R"(timeshift="3")", "", "http://h/ch", "http://h/ch?utc=1719835200&lutc=1720015200", "UTC",
       kStart - 2 * 86400, kStop - 2 * 86400, kNow, ""},
      {"", R"(tvg-rec="2")", "http://h/ch", "http://h/ch?utc=1720008000&lutc=1720015200"},
      // Flussonic's archive beside its stream, the token kept.
      {"", R"(catchup="flussonic")", "http://h/ch1/index.m3u8?token=t",
       "http://h/ch1/index-1720008000-2700.m3u8?token=t"},
      {"", R"(catchup="fs")", "http://h/ch1/video.m3u8", "http://h/ch1/video-1720008000-2700.m3u8"},
      {"", R"(catchup="flussonic")", "http://h/ch1/mpegts?token=t",
       "http://h/ch1/timeshift_abs-1720008000.ts?token=t"},
      {"", R"(catchup="flussonic")", "http://h/ch1", ""},
      {"", R"(catchup="flussonic-hls")", "http://h/ch1/mpegts",
       "http://h/ch1/index-1720008000-2700.m3u8"},
      {"", R"(catchup="flussonic-hls")", "http://h/ch1", "http://h/ch1/index-1720008000-2700.m3u8"},
      {"", R"(catchup="flussonic-ts")", "http://h/ch1/index.m3u8",
       "http://h/ch1/timeshift_abs-1720008000.ts"},
      // Xtream Codes.
      {"", R"(catchup="xc")", "http://h:8080/user/pass/123",
       "http://h:8080/timeshift/user/pass/45/2024-07-03:12-00/123.ts", kBeijing},
      {"", R"(catchup="xc")", "http://h/live/user/pass/123.m3u8?x=1",
       "http://h/timeshift/user/pass/45/2024-07-03:12-00/123.m3u8"},
      {"", R"(catchup="xc")", "http://h/123.ts", ""},
      // A provider account's channel: the start in its panel's time zone (UTC+5:30 here).
      {"", R"(catchup="xc" catchup-correction="5.5")", "http://h/live/user/pass/123.ts",
       "http://h/timeshift/user/pass/45/2024-07-03:17-30/123.ts"},
      // vod: the guide's id names the recording.
      {"", R"(catchup="vod" catchup-source="http://h/vod/{catchup-id}.m3u8")", "http://h/live",
       "http://h/vod/ev-42.m3u8", "UTC", kStart, kStop, kNow, "ev-42"},
      {"", R"(catchup="vod" catchup-source="http://h/vod/{catchup-id}.m3u8")", "http://h/live", ""},
      // catchup-correction (hours) moves the programme's times, not now; the header's too.
      {"", R"(catchup="shift" catchup-correction="-1.5")", "http://h/ch",
       "http://h/ch?utc=1720002600&lutc=1720015200"},
      {R"(catchup-correction="8")", R"(catchup="default" catchup-source="http://h/{H}/${(b)HH}")",
       "http://h/ch", "http://h/20/04", kBeijing},
      // The window: started, and within catchup-days (1 unless said).
      {kPlayseek, "", "http://h/a", "http://h/a?playseek=20240703120000-20240703124500", "UTC",
       kStart, kStop, kStart},
      {kPlayseek, "", "http://h/a", "http://h/a?playseek=20240703120000-20240703124500", "UTC",
       kStart, kStop, kStart + 600},
      {kPlayseek, "", "http://h/a", "", "UTC", kStart, kStop, kStart - 1},
      {kPlayseek, "", "http://h/a", "", "UTC", kStart, kStop, kStart + 86401},
      {kPlayseek, R"(catchup-days="7")", "http://h/a",
       "http://h/a?playseek=20240703120000-20240703124500", "UTC", kStart, kStop,
       kStart + 6 * 86400},
      // No catch-up: none said, a mode unknown, or a source missing.
      {"", "", "http://h/a", ""},
      {"", R"(catchup="rewind" catchup-source="?s={utc}")", "http://h/a", ""},
      {"", R"(catchup="default")", "http://h/a", ""},
      {"", R"(catchup="append")", "http://h/a", ""},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the trace labels a failure with its inputs.
    SCOPED_TRACE(std::string(c.header) + " | " + c.channel + " | " + c.url + " | " + c.zone);
    // Built inside the loop body, so each iteration restores TZ before the next case sets its own.
    const TTimeZone zone(c.zone);
    // An #EXTINF duration of -1 and the name "Channel" are fixed. Only the attributes and the URL
    // differ between cases.
    const std::string text = std::string("#EXTM3U ") + c.header + "\n#EXTINF:-1 " + c.channel +
                             ",Channel\n" + c.url + "\n";
    const std::vector<TPlaylistCategory> list = ParsePlaylist(text, "http://h/list.m3u");
    // An assert here ends the whole test at the first case that does not parse to exactly one
    // category.
    ASSERT_EQ(list.size(), 1u);
    const TPlaylistEntry& entry = list[0].channels.at(0);
    // A nullopt result becomes "" so it can match the cases that expect no catch-up address.
    const std::optional<std::string> address =
        CatchupUrl(entry.url, entry.tags, {c.start, c.stop, c.catchup_id}, c.now);
    EXPECT_EQ(address.value_or(""), c.expected);
  }
}

}  // namespace
}  // namespace qelvu
