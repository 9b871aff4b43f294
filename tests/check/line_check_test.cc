// The channel check against loopback servers: one probe per kind of answer, the whole check's
// limits and cancel, and the results file.
#include "check/line_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/abortable_transport.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

using test::TLoopbackServer;
using test::TServerScript;

// Short limits, so that the time-outs are quick to reach.
constexpr TProbeLimits kQuick{300, 300};

// For a status with no type, e.g. Http("404 Not Found", "", ""), the Content-Type header is left
// out entirely, giving "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".
// Connection: close ends each answer with its connection, so every request of a probe needs a
// connection of its own in the script.
std::string Http(const std::string& status, const std::string& type, const std::string& body) {
  std::string head = "HTTP/1.1 " + status + "\r\n";
  if (!type.empty()) head += "Content-Type: " + type + "\r\n";
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// Four 188-byte transport stream packets' worth of 0x47, the sync byte, as the body of every
// working stream or segment.
const std::string kTs(188 * 4, '\x47');
// A media playlist with two relative segments; the cases follow it with a single segment answer,
// so a probe asks for one segment after the playlist.
const std::string kMediaPlaylist =
    "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg/0.ts\n#EXTINF:2,\nseg/1.ts\n";

// Each case scripts one connection per answer, in order, so the number of answers is the number of
// requests the probe should make: three for master, variant, segment.
TEST(LineProbeTest, EachKindOfAnswer) {
  // The answers of one probe's requests in order; "<silent>" reads the request and answers
  // nothing, "<close>" closes after the request.
  const struct {
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* name;
    std::vector<std::string> answers;
    const char* reason;  // empty: the line works
    // The tallest picture the master playlist offers.
    int height = 0;
  } cases[] = {
      {"progressive stream", {Http("200 OK", "video/mp2t", kTs)}, ""},
      {"octet-stream without a type", {Http("200 OK", "", kTs)}, ""},
      {"media playlist and segment",
       {Http("200 OK", "application/vnd.apple.mpegurl", kMediaPlaylist),
        Http("200 OK", "video/mp2t", kTs)},
       ""},
      {"master, variant, segment",
       {Http("200 OK", "application/x-mpegURL",
             "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh/index.m3u8\n"),
        Http("200 OK", "application/x-mpegURL", kMediaPlaylist),
        Http("200 OK", "application/octet-stream", kTs)},
       ""},
      {"master naming its pictures' sizes",
       {Http("200 OK", "application/x-mpegURL",
             "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1280x720\nlow/index.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=3,RESOLUTION=1920x1080,CODECS=\"avc1\"\nhi.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=2,VIDEO-RESOLUTION=9x9999,RESOLUTION=640x360\n"
             "mid.m3u8\n"),
        Http("200 OK", "application/x-mpegURL", kMediaPlaylist),
        Http("200 OK", "application/octet-stream", kTs)},
       "",
       1080},
      {"playlist known by its text",
       {Http("200 OK", "text/plain", kMediaPlaylist), Http("200 OK", "video/mp2t", kTs)},
       ""},
      {"not found",
       {Http("404 Not Found", "text/html", "<html>gone</html>")},
       "HTTP 404 Not Found"},
      {"server error",
       {Http("503 Service Unavailable", "text/plain", "")},
       "HTTP 503 Service Unavailable"},
      {"html page", {Http("200 OK", "text/html; charset=utf-8", "<p>hi</p>")}, "HTML page"},
      {"html page sent as a stream",
       {Http("200 OK", "application/octet-stream", "\n<!DOCTYPE html><html></html>")},
       "HTML page"},
      {"other type", {Http("200 OK", "application/json", "{}")}, "not a stream (application/json)"},
      {"type with control characters",
       {Http("200 OK", std::string("text/x\0\x01\x1b[2J\x7f;a", 15), "{}")},
       "not a stream (text/x   [2j )"},
      {"empty stream", {Http("200 OK", "video/mp2t", "")}, "empty answer"},
      {"empty playlist", {Http("200 OK", "application/vnd.apple.mpegurl", "")}, "empty playlist"},
      {"playlist of its header alone",
       {Http("200 OK", "audio/mpegurl", "#EXTM3U\r\n")},
       "empty playlist"},
      {"playlist without segments",
       {Http("200 OK", "audio/mpegurl", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-ENDLIST\n")},
       "playlist without segments"},
      {"segment missing",
       {Http("200 OK", "audio/mpegurl", kMediaPlaylist), Http("404 Not Found", "", "")},
       "segment: HTTP 404 Not Found"},
      {"segment is a page",
       {Http("200 OK", "audio/mpegurl", kMediaPlaylist), Http("200 OK", "text/html", "<html>")},
       "segment: HTML page"},
      {"variant missing",
       {Http("200 OK", "audio/mpegurl", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"),
        Http("403 Forbidden", "", "")},
       "HTTP 403 Forbidden"},
      {"no answer in time", {"<silent>"}, "no answer within 300 ms"},
      {"closed without an answer", {"<close>"}, "closed without an answer"},
  };
  // Each case gets a new server, so no connection scripted for one case can answer another's
  // probe.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    for (const std::string& answer : c.answers) {
      TServerScript script;
      script.ReadRequest();
      if (answer == "<silent>") {
        // The 1000 ms wait is well past the 300 ms in kQuick, so the probe gives up before the
        // connection closes.
        script.Delay(1000).Close();
      } else if (answer == "<close>") {
        // The connection closes after the request with no bytes sent back, which the probe reports
        // differently from a time-out.
        script.Close();
      } else {
        script.Send(answer).Close();
      }
      server.AddConnection(std::move(script));
    }
    // A new transport for each probe, so nothing is carried from one case to the next.
    TAbortableTransport transport;
    // The four request options come back as User-Agent, Referer, Origin and Cookie, in that order,
    // as the header check below shows.
    const TProbeResult result =
        ProbeLine(server.Url("/live/index"), {"Box/1.0", "http://site/", "http://site", "sid=1"},
                  transport, kQuick);
    // The reason shows how a server's type is cleaned: "text/x\0\x01\x1b[2J\x7f;a" becomes "text/x
    // [2j ": each control character turns into a space, letters are lowered, and the parameters
    // after ';' are dropped.
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.ok, std::string(c.reason).empty());
    // Zero except in the case naming sizes: of 720, 1080 and 360 under RESOLUTION it keeps 1080,
    // and the 9999 given under VIDEO-RESOLUTION is not taken for a height.
    EXPECT_EQ(result.height, c.height);
    // Every request of the probe carries the channel's own request options.
    for (const std::string& request : server.Requests()) {
      for (const char* header : {"User-Agent: Box/1.0\r\n", "Referer: http://site/\r\n",
                                 "Origin: http://site\r\n", "Cookie: sid=1\r\n"}) {
        EXPECT_NE(request.find(header), std::string::npos) << request;
      }
    }
  }
}

// The list gave a line's cookie for the line's host: a playlist that leads to another host is
// asked there with the line's Origin but without the cookie.
TEST(LineProbeTest, SendsTheLinesCookieToItsHostAlone) {
  // other_host listens on the IPv6 loopback, so the address it redirects to names a host other
  // than line_host's.
  TLoopbackServer line_host;
  TLoopbackServer other_host(test::TLoopback::kIPv6);
  // The line's host answers only with a redirect, so the playlist and its segment must be fetched
  // from the other host.
  line_host.AddConnection(
      TServerScript()
          .ReadRequest()
          .Send("HTTP/1.1 302 Found\r\nLocation: " + other_host.Url("/cdn/index.m3u8") +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
          .Close());
  // Two connections on the other host: one for the playlist, one for the segment resolved against
  // it.
  other_host.AddConnection(
      TServerScript()
          .ReadRequest()
          .Send(Http("200 OK", "application/vnd.apple.mpegurl", kMediaPlaylist))
          .Close());
  other_host.AddConnection(
      TServerScript().ReadRequest().Send(Http("200 OK", "video/mp2t", kTs)).Close());
  TAbortableTransport transport;
  // Only Origin and Cookie are set, so the test is about those two headers.
  const TProbeResult result = ProbeLine(line_host.Url("/live/index.m3u8"),
                                        {"", "", "http://site", "sid=1"}, transport, kQuick);
  EXPECT_TRUE(result.ok) << result.reason;
  const std::vector<std::string> asked = line_host.Requests();
  // One request alone here: the redirect's target is not asked of this host.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Cookie: sid=1\r\n"), std::string::npos) << asked[0];
  const std::vector<std::string> elsewhere = other_host.Requests();
  ASSERT_EQ(elsewhere.size(), 2u);
  for (const std::string& request : elsewhere) {
    EXPECT_NE(request.find("Origin: http://site\r\n"), std::string::npos) << request;
    // No Cookie header of any kind reaches the other host, though Origin goes with both of its
    // requests.
    EXPECT_EQ(request.find("Cookie"), std::string::npos) << request;
  }
}

TEST(LineProbeTest, ConnectionFailures) {
  // Nothing listens on this port, so the connect is refused at once.
  const uint16_t closed_port = test::ClosedLoopbackPort();
  // Connects to this listener never complete, so the probe reaches the 300 ms connect limit.
  test::TFullBacklogListener full;
  const struct {
    uint16_t port;
    const char* reason;
  } cases[] = {
      {closed_port, "connection refused"},
      {full.Port(), "no connection within 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TAbortableTransport transport;
    const TProbeResult result =
        ProbeLine("http://127.0.0.1:" + std::to_string(c.port) + "/s.ts", {}, transport, kQuick);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, c.reason);
  }
}

// What the probe cannot ask over HTTP fails at once, with its reason.
TEST(LineProbeTest, AddressesItCannotAsk) {
  // Addresses fall into three groups: stream schemes named for an external player, the scheme
  // matched in any case (RTSP upper case gives "RTSP address"); any other scheme, named in the
  // reason; and anything without a usable host, including an empty host, one after user info,
  // empty brackets or text with no scheme.
  const struct {
    const char* url;
    const char* reason;
  } cases[] = {
      {"rtmp://127.0.0.1/live/cctv1", "RTMP address, for an external player"},
      {"RTSP://127.0.0.1:554/ch1", "RTSP address, for an external player"},
      {"udp://@239.3.1.1:8000", "UDP address, for an external player"},
      {"rtp://239.3.1.1:5000", "RTP address, for an external player"},
      {"p2p://abc", "unsupported address (p2p)"},
      {"about:blank", "unsupported address (about)"},
      {"http://", "not an address"},
      {"https://", "not an address"},
      {"http:///live.m3u8", "not an address"},
      {"http://user@:8080/x", "not an address"},
      {"http://[]/x", "not an address"},
      {"http:live.m3u8", "not an address"},
      {"#", "not an address"},
      {"-", "not an address"},
      {"暂无信号", "not an address"},
      {"", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TAbortableTransport transport;
    const TProbeResult result = ProbeLine(c.url, {}, transport, kQuick);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, c.reason);
  }
}

// Verdicts as a check hands them over, kept by index.
struct TCollected {
  // More than one probe can report at once, so each push happens under the lock.
  std::mutex mutex;
  // Matched with verdicts by position: indexes[i] is the line that verdicts[i] belongs to, in the
  // order they arrived, which need not be the lines' order.
  std::vector<size_t> indexes;
  std::vector<TLineVerdict> verdicts;
  // One entry per finished event, holding whether the check was canceled; the tests expect exactly
  // one.
  std::vector<bool> finished;

  // The callbacks keep this pointer, so the collector must outlive the check that calls them.
  TLineCheck::TResultEvent OnResult() {
    return [this](size_t index, const TLineVerdict& verdict) {
      const std::lock_guard lock(mutex);
      indexes.push_back(index);
      verdicts.push_back(verdict);
    };
  }
  TLineCheck::TFinishedEvent OnFinished() {
    return [this](bool canceled) {
      const std::lock_guard lock(mutex);
      finished.push_back(canceled);
    };
  }
};

// Polls `condition` for up to 30 s: the test states an order of events, not a time.
template <typename Condition>
bool Eventually(Condition condition) {
  // At most 3000 rounds of 10 ms, about 30 s, before giving up.
  for (int i = 0; i < 3000 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checked once more, so a condition met during the last sleep still counts.
  return condition();
}

TEST(LineCheckTest, CancelMidCheck) {
  TLoopbackServer server;
  // Two scripted connections, for the two lines that succeed.
  for (int i = 0; i < 2; ++i) {
    server.AddConnection(
        TServerScript().ReadRequest().Send(Http("200 OK", "video/mp2t", kTs)).Close());
  }
  // Connects to it never complete, so the probes after the first two hang until canceled.
  test::TFullBacklogListener hanging;
  std::vector<TLineToCheck> lines = {{server.Url("/a.ts"), {}}, {server.Url("/b.ts"), {}}};
  // Six more lines to one host and port, with different paths; all of them wait on the same
  // listener.
  for (int i = 0; i < 6; ++i) {
    lines.push_back(
        {"http://127.0.0.1:" + std::to_string(hanging.Port()) + "/" + std::to_string(i) + ".ts",
         {}});
  }
  TCollected collected;
  // Ten-minute limits, so no hanging probe ends by its own time-out; the lines stay unfinished
  // until Cancel.
  TLineCheck check(TProbeLimits{600000, 600000});
  check.Start(lines, collected.OnResult(), collected.OnFinished());
  // Total counts every line as soon as Start returns, before any probe ends.
  EXPECT_EQ(check.Total(), 8u);
  ASSERT_TRUE(Eventually([&] { return check.Done() == 2; }));
  // One host: two probes hang in their connect, the rest wait for their turn.
  ASSERT_TRUE(Eventually([&] { return hanging.PendingConnects() >= 1 + TLineCheck::kMaxPerHost; }));
  // The count holds at this value: the host's remaining probes wait for a turn under kMaxPerHost
  // instead of connecting.
  EXPECT_EQ(hanging.PendingConnects(), 1 + TLineCheck::kMaxPerHost);
  check.Cancel();
  check.Wait();
  // Canceled probes are not counted as done.
  EXPECT_EQ(check.Done(), 2u);
  // Canceled lines report no verdict: only the two answered lines are heard from.
  EXPECT_EQ(std::set<size_t>(collected.indexes.begin(), collected.indexes.end()),
            (std::set<size_t>{0, 1}));
  for (const TLineVerdict& verdict : collected.verdicts) EXPECT_TRUE(verdict.ok);
  // Finished is reported once, with canceled true.
  EXPECT_EQ(collected.finished, std::vector<bool>{true});
}

TEST(LineCheckTest, EveryLineOnce) {
  TLoopbackServer server;
  std::vector<TLineToCheck> lines;
  for (int i = 0; i < 5; ++i) {
    server.AddConnection(
        TServerScript().ReadRequest().Send(Http("200 OK", "video/mp2t", kTs)).Close());
    // Each line has its own path on the one server, and each has one scripted connection.
    lines.push_back({server.Url("/" + std::to_string(i) + ".ts"), {}});
  }
  const uint16_t closed_port = test::ClosedLoopbackPort();
  // The sixth line, index 5, is refused at connect.
  lines.push_back({"http://127.0.0.1:" + std::to_string(closed_port) + "/", {}});
  TCollected collected;
  {
    TLineCheck check(kQuick);
    check.Start(lines, collected.OnResult(), collected.OnFinished());
    check.Wait();
  }
  ASSERT_EQ(collected.indexes.size(), lines.size());
  // As many distinct indexes as lines, so no line was reported twice.
  EXPECT_EQ(std::set<size_t>(collected.indexes.begin(), collected.indexes.end()).size(),
            lines.size());
  for (size_t i = 0; i < collected.indexes.size(); ++i) {
    // Only the refused line, index 5, fails.
    EXPECT_EQ(collected.verdicts[i].ok, collected.indexes[i] != 5) << collected.indexes[i];
    EXPECT_GT(collected.verdicts[i].checked_at, 0);
  }
  EXPECT_EQ(collected.finished, std::vector<bool>{false});

  // Nothing to check finishes at once.
  TCollected none;
  // With no lines, finished is already reported when Start returns; no Wait is needed.
  TLineCheck empty;
  empty.Start({}, none.OnResult(), none.OnFinished());
  EXPECT_EQ(none.finished, std::vector<bool>{false});
}

// The host is lowered and stripped of scheme, user info, port, path and query, while an IPv6 host
// keeps its brackets.
TEST(LineCheckTest, HostOf) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://Example.COM:8080/a", "example.com"},
      {"https://user:pw@cdn.tv/x?y", "cdn.tv"},
      {"http://[::1]:80/", "[::1]"},
      {"http://127.0.0.2", "127.0.0.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostOf(c.url), c.host) << c.url;
}

TEST(CheckResultsTest, SurviveARefreshByAddress) {
  test::TTempFolder folder;
  const std::string path = (folder / "qelvu" / "checks.txt").string();
  TCheckResults results;
  results.Put("http://a/1.m3u8", {true, 120, "", 1700000000});
  // The reason holds a tab and a newline, the file's own separators; loaded back, both have become
  // spaces.
  results.Put("http://b/2.ts", {false, 8000, "no answer\twithin\n8000 ms", 1700000100});
  results.Save(path);

  // A later start (or a refresh that brings the same addresses) finds each result by address.
  const TCheckResults loaded = TCheckResults::Load(path);
  ASSERT_EQ(loaded.Size(), 2u);
  ASSERT_NE(loaded.Find("http://a/1.m3u8"), nullptr);
  EXPECT_EQ(*loaded.Find("http://a/1.m3u8"), (TLineVerdict{true, 120, "", 1700000000}));
  EXPECT_EQ(*loaded.Find("http://b/2.ts"),
            (TLineVerdict{false, 8000, "no answer within 8000 ms", 1700000100}));
  EXPECT_EQ(loaded.Find("http://c/3.ts"), nullptr);

  // Damaged lines are skipped, the rest kept; a missing file holds nothing.
  const TCheckResults damaged = TCheckResults::Parse(
      "http://x\tmaybe\t1\t2\t\nhttp://y\tok\tfast\t2\t\nhttp://z\tok\t5\n"
      "http://w\tfail\t7\t9\tHTTP 404 Not Found\r\n");
  EXPECT_EQ(damaged.Size(), 1u);
  ASSERT_NE(damaged.Find("http://w"), nullptr);
  EXPECT_EQ(damaged.Find("http://w")->reason, "HTTP 404 Not Found");
  EXPECT_EQ(TCheckResults::Load((folder / "none.txt").string()).Size(), 0u);
}

// Without a lock it would be overwritten; the results are put from the check's callback.
TEST(CheckResultsTest, AServersControlCharactersCostNoOtherResult) {
  test::TTempFolder folder;
  const std::string path = (folder / "checks.txt").string();
  // A type that would end the file's text early (NUL) or garble a terminal (escapes).
  TLoopbackServer hostile;
  hostile.AddConnection(TServerScript()
                            .ReadRequest()
                            .Send(Http("200 OK", std::string("x/\0\x0b\x1bz\x7f", 7), "{}"))
                            .Close());
  TLoopbackServer good;
  good.AddConnection(TServerScript().ReadRequest().Send(Http("200 OK", "video/mp2t", kTs)).Close());
  TCheckResults results;
  const std::vector<TLineToCheck> lines = {{hostile.Url("/a.ts"), {}}, {good.Url("/b.ts"), {}}};
  // Only the result callback is given; the finished one can be left out.
  TLineCheck check(kQuick);
  std::mutex mutex;
  check.Start(lines, [&](size_t index, const TLineVerdict& verdict) {
    const std::lock_guard lock(mutex);
    // The index is a position in the vector given to Start.
    results.Put(lines[index].url, verdict);
  });
  check.Wait();
  ASSERT_EQ(results.Size(), 2u);
  EXPECT_EQ(results.Find(hostile.Url("/a.ts"))->reason, "not a stream (x/   z )");
  // Results after it in the file, by address.
  results.Put("http://z.test/1.ts", {true, 5, "", 1700000000});
  // Ten bytes, so the NUL and the two control characters after "by hand" are part of the reason;
  // they come back as three spaces.
  results.Put("http://z.test/2.ts", {false, 7, std::string("by hand\0\x1b\x01", 10), 17});
  results.Save(path);

  const TCheckResults loaded = TCheckResults::Load(path);
  // Four results: the reasons with control characters neither end the file early nor swallow the
  // lines after them.
  EXPECT_EQ(loaded.Size(), 4u);
  ASSERT_NE(loaded.Find(hostile.Url("/a.ts")), nullptr);
  EXPECT_EQ(loaded.Find(hostile.Url("/a.ts"))->reason, "not a stream (x/   z )");
  ASSERT_NE(loaded.Find(good.Url("/b.ts")), nullptr);
  EXPECT_TRUE(loaded.Find(good.Url("/b.ts"))->ok);
  EXPECT_NE(loaded.Find("http://z.test/1.ts"), nullptr);
  ASSERT_NE(loaded.Find("http://z.test/2.ts"), nullptr);
  EXPECT_EQ(loaded.Find("http://z.test/2.ts")->reason, "by hand   ");
}

TEST(CheckResultsTest, ABadLineInTheFileCostsOnlyItself) {
  using namespace std::string_literals;
  // The s literal keeps the embedded NULs: a line with no tabs and an address holding a NUL are
  // dropped, and c's reason "HTTP\0 500\x1b" reads as "HTTP  500 " without its CR.
  const TCheckResults results = TCheckResults::Parse(
      "http://a\tok\t1\t2\t\n"
      "\0\0\0\x01garbage\0\n"
      "http://b\0x\tok\t1\t2\t\n"
      "http://c\tfail\t3\t4\tHTTP\0 500\x1b\r\n"
      "http://d\tok\t5\t6\t\n"s);
  // Three of five lines survive: a, c and d.
  EXPECT_EQ(results.Size(), 3u);
  EXPECT_NE(results.Find("http://a"), nullptr);
  ASSERT_NE(results.Find("http://c"), nullptr);
  EXPECT_EQ(results.Find("http://c")->reason, "HTTP  500 ");
  EXPECT_NE(results.Find("http://d"), nullptr);
}

}  // namespace
}  // namespace qelvu
