/*
 * Tests the guide interface, a JSON endpoint asked per channel and per day through an address
 * template holding {name} and {date}. ReadInterfaceDay turns one answer into programmes with
 * absolute times, counted from midnight of the day in Beijing. The day helpers choose which days
 * to ask and when a day is due again. TInterfaceRequests sends the asks and reports each
 * TInterfaceAnswer through a callback. The tests then hand those answers to KeepInterfaceAnswer,
 * which writes the programmes and the day's fetched or failed times into a TGuideStore. The
 * callbacks may run off the test's thread, so answers are collected under a mutex.
 */
#include "guide/guide_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "support/loopback_server.h"

namespace qelvu {
namespace {

using test::TFullBacklogListener;
using test::TLoopbackServer;
using test::TServerScript;

// 2026-12-13 00:00 in Beijing.
const int64_t kDayStart = UtcSeconds(2026, 12, 12, 16, 0, 0);

// Offsets count from kDayStart, so At(24) is the next midnight, and At(24, 40) is 00:40 on the
// following day.
int64_t At(int hour, int minute = 0) { return kDayStart + hour * 3600 + minute * 60; }

// The date defaults to the day the tests ask for, so only the case that checks the answer's own
// day overrides it.
std::string Json(const std::string& items, const std::string& date = "2026-12-13") {
  return R"({"channel_name":"CCTV1","date":")" + date + R"(","epg_data":[)" + items + "]}";
}

// Start and end go in unchecked, so cases can feed malformed times such as "25:00" or "7:5".
std::string Item(const char* start, const char* end, const char* title) {
  return std::string(R"({"start":")") + start + R"(","end":")" + end + R"(","title":")" + title +
         R"(","desc":""})";
}

std::string Http(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Compares only start, stop and title, so the expectations ignore the other TProgramme fields.
struct TSpan {
  int64_t start;
  int64_t stop;
  std::string title;
  friend bool operator==(const TSpan&, const TSpan&) = default;
};

std::vector<TSpan> Spans(const std::vector<TProgramme>& programmes) {
  std::vector<TSpan> spans;
  for (const TProgramme& p : programmes) spans.push_back({p.start, p.stop, p.title});
  return spans;
}

TEST(GuideInterfaceTest, ReadsADay) {
  const struct {
    const char* what;
    std::string json;
    std::vector<TSpan> expected;
  } cases[] = {
      {"wall clock in Beijing time",
       Json(Item("19:00", "19:30", "新闻联播") + "," + Item("19:30", "19:38", "天气预报")),
       {{At(19), At(19, 30), "新闻联播"}, {At(19, 30), At(19, 38), "天气预报"}}},
      {"24:00 is the next midnight",
       Json(Item("23:30", "24:00", "晚间新闻")),
       {{At(23, 30), At(24), "晚间新闻"}}},
      {"an end before its start is the next day",
       Json(Item("23:30", "00:40", "电影")),
       {{At(23, 30), At(24, 40), "电影"}}},
      {"no end: until the next one starts; the last without one is dropped",
       Json(R"({"start":"08:00","title":"早间"},{"start":"09:00","title":"上午"})"),
       {{At(8), At(9), "早间"}}},
      {"seconds and a date before the time",
       Json(Item("2026-12-13 06:00:00", "2026-12-13 06:30:30", "晨曲")),
       {{At(6), At(6, 30) + 30, "晨曲"}}},
      {"a day of placeholders is no programme",
       Json(Item("00:00", "01:00", "精彩节目") + "," + Item("01:00", "02:00", "精彩节目")),
       {}},
      {"a placeholder among real programmes stays",
       Json(Item("00:00", "01:00", "精彩节目") + "," + Item("01:00", "02:00", "夜话")),
       {{At(0), At(1), "精彩节目"}, {At(1), At(2), "夜话"}}},
      {"unreadable times and empty titles are passed over",
       Json(Item("25:00", "26:00", "错") + "," + Item("7:5", "08:00", "错") + "," +
            Item("10:00", "11:00", "")),
       {}},
      {"no programmes at all", R"({"date":"2026-12-13","epg_data":[]})", {}},
  };
  // Worked example from the overnight case: "23:30" to "00:40" has its end before its start, so
  // the end becomes At(24, 40), which is 70 minutes after At(23, 30).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TInterfaceDay day = ReadInterfaceDay(c.json, "2026-12-13");
    EXPECT_EQ(day.day, "2026-12-13");
    EXPECT_EQ(Spans(day.programmes), c.expected);
  }
  // The answer's own day wins; without one the day asked counts.
  EXPECT_EQ(ReadInterfaceDay(Json("", "2026-12-14"), "2026-12-13").day, "2026-12-14");
  EXPECT_EQ(ReadInterfaceDay(R"({"epg_data":[]})", "2026-12-13").day, "2026-12-13");
  // Rejected inputs are an empty body, HTML, a bare array, and an epg_data that is not an array.
  // Each throws EGuideFailed rather than giving an empty day.
  for (const char* bad : {"", "<html></html>", "[]", R"({"epg_data":"x"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ReadInterfaceDay(bad, "2026-12-13"), EGuideFailed);
  }
}

TEST(GuideInterfaceTest, AddressesAndDays) {
  EXPECT_TRUE(IsGuideInterface("http://h/epg?ch={name}&date={date}"));
  EXPECT_FALSE(IsGuideInterface("http://h/e.xml"));
  // The name is percent-encoded as UTF-8, with '&' as %26, so it cannot split the query. The next
  // check shows '/' becomes %2F too.
  EXPECT_EQ(InterfaceAddress("http://h/epg?ch={name}&date={date}", "CCTV-1 综合&", "2026-12-13"),
            "http://h/epg?ch=CCTV-1%20%E7%BB%BC%E5%90%88%26&date=2026-12-13");
  EXPECT_EQ(InterfaceAddress("http://h/{name}.json", "a/b", "x"), "http://h/a%2Fb.json");

  // Beijing's day, whatever the machine's zone.
  EXPECT_EQ(InterfaceDay(kDayStart - 1), "2026-12-12");
  EXPECT_EQ(InterfaceDay(kDayStart), "2026-12-13");
  EXPECT_EQ(InterfaceDayStart("2026-12-13"), kDayStart);
  // A day that does not exist, month 13, a date without dashes and an empty string all give
  // nullopt.
  for (const char* bad : {"2026-02-31", "2026-13-01", "20261213", ""}) {
    EXPECT_EQ(InterfaceDayStart(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(InterfaceDaysAt(At(12)), std::vector<std::string>{"2026-12-13"});
  // In the day's last hour, tomorrow is asked too; in its first, yesterday.
  EXPECT_EQ(InterfaceDaysAt(At(23, 10)), (std::vector<std::string>{"2026-12-13", "2026-12-14"}));
  EXPECT_EQ(InterfaceDaysAt(At(0, 10)), (std::vector<std::string>{"2026-12-12", "2026-12-13"}));
  // A day shown from midnight to midnight may hold the day before's last programme.
  EXPECT_EQ(InterfaceDaysOver(At(0), At(24)),
            (std::vector<std::string>{"2026-12-12", "2026-12-13"}));
}

// TInterfaceDayState is {fetched, failed}. Being exactly kInterfaceKeep since the fetch, or
// exactly kInterfaceRetry since the failure, already makes a day due. A recent failure holds off a
// retry even when the last fetch is old. A fetch time ahead of now counts as due.
TEST(GuideInterfaceTest, WhenADayIsAskedAgain) {
  const int64_t now = At(12);
  const struct {
    const char* what;
    std::optional<TInterfaceDayState> state;
    bool due;
  } cases[] = {
      {"never asked", std::nullopt, true},
      {"had an hour ago", TInterfaceDayState{now - 3600, 0}, false},
      {"had six hours ago", TInterfaceDayState{now - kInterfaceKeep, 0}, true},
      {"failed ten minutes ago", TInterfaceDayState{0, now - 600}, false},
      {"failed half an hour ago", TInterfaceDayState{0, now - kInterfaceRetry}, true},
      {"had long ago, failed just now", TInterfaceDayState{now - 86400, now - 60}, false},
      {"had 'in the future' (the clock went back)", TInterfaceDayState{now + 3600, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InterfaceDayDue(c.state, now), c.due) << c.what;
  }
}

// Answers come over HTTP into the store; a failure keeps what an earlier answer gave.
TEST(GuideInterfaceTest, AnswersIntoTheStore) {
  TLoopbackServer server;
  // The answer takes its time, so the same question asked again finds the first one running
  // however busy the machine is.
  server.AddConnection(TServerScript().ReadRequest().Delay(500).Send(Http(
      "200 OK", Json(Item("19:00", "19:30", "新闻联播") + "," + Item("23:30", "00:30", "跨夜")))));
  server.AddConnection(TServerScript().ReadRequest().Send(Http("500 Oops", "")));
  const std::string url = server.Url("/epg?ch={name}&date={date}");
  TGuideStore store(":memory:");
  std::mutex mutex;
  std::vector<TInterfaceAnswer> answers;
  {
    // "QelvuTest" becomes the User-Agent, as the check of the first request shows.
    TInterfaceRequests requests(
        [&](const TInterfaceAnswer& answer) {
          const std::lock_guard lock(mutex);
          answers.push_back(answer);
        },
        "QelvuTest");
    requests.Ask({url, "CCTV-1", "2026-12-13"});
    // The same question while it waits or runs is asked once.
    requests.Ask({url, "CCTV-1", "2026-12-13"});
    requests.Wait();
    requests.Ask({url, "CCTV-1", "2026-12-13"});
    requests.Wait();
    // Sent counts requests that reached the server: 2, not the 3 Ask calls.
    EXPECT_EQ(requests.Sent(), 2);
  }
  ASSERT_EQ(answers.size(), 2u);
  const std::vector<std::string> asked = server.Requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find("GET /epg?ch=CCTV-1&date=2026-12-13 "), std::string::npos) << asked[0];
  EXPECT_NE(asked[0].find("User-Agent: QelvuTest"), std::string::npos);

  // Programmes are stored under this id, derived from the template and the name, not under the
  // bare name.
  const std::string channel = InterfaceChannelId(url, "CCTV-1");
  // The overnight item 23:30 to 00:30 is kept as At(23, 30) to At(24, 30). At(12) is recorded as
  // the day's fetched time.
  KeepInterfaceAnswer(store, answers[0], At(12));
  ASSERT_TRUE(answers[0].day.has_value());
  const std::vector<TSpan> kept{{At(19), At(19, 30), "新闻联播"}, {At(23, 30), At(24, 30), "跨夜"}};
  EXPECT_EQ(Spans(store.Programmes(channel, At(0), At(48))), kept);
  EXPECT_EQ(store.NowNext(channel, At(19, 10)).now->title, "新闻联播");
  EXPECT_EQ(store.InterfaceDayState(url, channel, "2026-12-13")->fetched, At(12));

  // The 500 gives no day, only a failure text. Keeping it records failed At(13) but leaves the
  // programmes and fetched At(12). At 13:10 the failure is ten minutes old, so the day is not yet
  // due.
  EXPECT_FALSE(answers[1].day.has_value());
  EXPECT_FALSE(answers[1].failure.empty());
  KeepInterfaceAnswer(store, answers[1], At(13));
  EXPECT_EQ(Spans(store.Programmes(channel, At(0), At(48))), kept);
  const std::optional<TInterfaceDayState> state =
      store.InterfaceDayState(url, channel, "2026-12-13");
  EXPECT_EQ(state->fetched, At(12));
  EXPECT_EQ(state->failed, At(13));
  EXPECT_FALSE(InterfaceDayDue(state, At(13, 10)));

  // A new answer replaces the day; the store forgets an interface taken away.
  TInterfaceAnswer again{{url, "CCTV-1", "2026-12-13"}, TInterfaceDay{"2026-12-13", {}}, ""};
  again.day->programmes.push_back({"", At(20), At(21), "另一个", "", "", {}, ""});
  // A later success replaces the whole day instead of merging, so only the 20:00 programme
  // remains.
  KeepInterfaceAnswer(store, again, At(14));
  EXPECT_EQ(Spans(store.Programmes(channel, At(0), At(48))),
            (std::vector<TSpan>{{At(20), At(21), "另一个"}}));
  // With an empty set kept, both the interface's programmes and its day states go.
  store.KeepOnly({});
  EXPECT_TRUE(store.Programmes(channel, At(0), At(48)).empty());
  EXPECT_EQ(store.InterfaceDayState(url, channel, "2026-12-13"), std::nullopt);
}

// Many channels of one server: two questions at a time go to it, the oldest of those waiting
// beyond the bound are dropped (the newest never), and going away ends them.
TEST(GuideInterfaceTest, AtMostTwoAtOnceToAHost) {
  // The listener never accepts, so every ask hangs in connect, and PendingConnects counts them.
  TFullBacklogListener hanging;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(hanging.Port()) + "/epg?ch={name}&date={date}";
  const auto started = std::chrono::steady_clock::now();
  std::mutex mutex;
  std::vector<std::string> dropped;
  {
    TInterfaceRequests requests(
        [&](const TInterfaceAnswer& answer) {
          const std::lock_guard lock(mutex);
          if (answer.dropped) dropped.push_back(answer.ask.name);
        },
        "", 2);
    for (int i = 0; i < 6; ++i) requests.Ask({url, "CH" + std::to_string(i), "2026-12-13"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop waits up to 10 seconds for 1 + kMaxPerHost pending connects. The extra 200 ms then
    // shows that no further connect follows.
    while (hanging.PendingConnects() < 1 + TInterfaceRequests::kMaxPerHost &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(hanging.PendingConnects(), 1 + TInterfaceRequests::kMaxPerHost);
    // Only kMaxPerHost asks are sent to the one host while the others wait or are dropped.
    EXPECT_EQ(requests.Sent(), TInterfaceRequests::kMaxPerHost);
    const std::lock_guard lock(mutex);
    // Two wait, two run; those the workers had not taken yet when the last came were dropped.
    EXPECT_GE(dropped.size(), 2u);
    EXPECT_LE(dropped.size(), 4u);
    // The newest asks, CH4 and CH5, are never among the dropped ones.
    for (const std::string& name : dropped) EXPECT_TRUE(name != "CH4" && name != "CH5") << name;
  }
  // Leaving the block destroys the requests, which must end the hanging connects well within the
  // 10 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace qelvu
