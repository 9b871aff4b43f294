/*
 * Tests drive TGuideFetcher::Fetch against a scripted loopback server and against local files.
 * Each test queues one script per connection, in the order Fetch will open them, then checks the
 * returned TResult (changed flag, file read, state with its checked time and validators), the
 * requests the server saw, and what lies at the download path. The fixture gives each test a fresh
 * temp folder, download path, fetcher and server, so no state carries over between tests. The
 * failure tests also check that no ".part" sibling of the download path is left behind.
 */
#include "guide/guide_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "channels/channel_list.h"
#include "channels/playlist.h"
#include "guide_test_util.h"
#include "http/net_exceptions.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;
using test::TServerScript;

// The head must not end in CRLF, since this appends the Connection header and the blank line. The
// script then closes, so each Answer serves exactly one request.
TServerScript Answer(const std::string& head, const std::string& body) {
  return TServerScript().ReadRequest().Send(head + "\r\nConnection: close\r\n\r\n" + body).Close();
}

class GuideFetchTest : public ::testing::Test {
 protected:
  test::TTempFolder folder_;
  // Fetch is given this path, and the failure tests check it still holds the previous bytes.
  std::string file_ = (folder_ / "guide.download").string();
  TGuideFetcher fetcher_;
  test::TLoopbackServer server_;
};

TEST_F(GuideFetchTest, DownloadsFollowRedirectsAndAskOnlyForWhatChanged) {
  const std::string body = test::Gzip("<tv></tv>");
  // The redirect goes first: connections are served in the order added, so the request that
  // follows the relative Location lands on the 200 script.
  server_.AddConnection(
      Answer("HTTP/1.1 302 Found\r\nLocation: /epg/e.xml.gz\r\nContent-Length: 0", ""));
  server_.AddConnection(
      Answer("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nLast-Modified: Mon, 17 Aug "
             "2026 12:00:00 GMT\r\nContent-Length: " +
                 std::to_string(body.size()),
             body));
  const std::string url = server_.Url("/e.xml");
  // The 100 passed here comes back as state.checked. The state keeps the address asked, not the
  // redirect's target. The file equals the gzip bytes as sent, so nothing is unpacked on download.
  const TGuideFetcher::TResult first = fetcher_.Fetch(url, {}, file_, 100);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(first.file, file_);
  EXPECT_EQ(ReadFileBytes(file_), body);
  EXPECT_EQ(first.state, (TGuideState{url, 100, "\"v1\"", "Mon, 17 Aug 2026 12:00:00 GMT"}));

  server_.AddConnection(Answer("HTTP/1.1 304 Not Modified\r\nContent-Length: 0", ""));
  // Passing first.state makes Fetch send both validators. The 304 reply gives changed false and
  // moves checked to 200, while the etag and the file stay as they were.
  const TGuideFetcher::TResult second = fetcher_.Fetch(url, first.state, file_, 200);
  EXPECT_FALSE(second.changed);
  EXPECT_EQ(second.state.checked, 200);
  EXPECT_EQ(second.state.etag, "\"v1\"");
  const std::string asked = server_.Requests().back();
  EXPECT_NE(asked.find("If-None-Match: \"v1\"\r\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("If-Modified-Since: Mon, 17 Aug 2026 12:00:00 GMT\r\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(file_), body);
}

TEST_F(GuideFetchTest, AFailedDownloadKeepsThePreviousCopy) {
  std::ofstream(file_) << "previous";
  const struct {
    const char* name;
    TServerScript script;
  } cases[] = {
      {"cut short", Answer("HTTP/1.1 200 OK\r\nContent-Length: 1000", "<tv>")},
      {"not found", Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0", "")},
      {"refused", TServerScript().Reset()},
  };
  // The three cases cover a body shorter than its Content-Length, a 404 and a reset connection.
  // Each must throw and leave "previous" in place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.AddConnection(c.script);
    EXPECT_ANY_THROW(fetcher_.Fetch(server_.Url("/e.xml"), {}, file_, 1));
    EXPECT_EQ(ReadFileBytes(file_), "previous");
    EXPECT_FALSE(fs::exists(file_ + ".part"));
  }
}

TEST_F(GuideFetchTest, ALocalGuideChangesWithItsFile) {
  const fs::path guide = folder_ / "tv guide.xml";
  std::ofstream(guide) << "<tv/>";
  // The same file is named both as a plain path and as a file: URL. A local guide is read where it
  // lies, so first.file is the guide itself. Change is judged by modification time: an unchanged
  // time gives false, and moving it 5 seconds gives true.
  for (const std::string& url : {guide.string(), FileUrl(guide.string())}) {
    SCOPED_TRACE(url);
    const TGuideFetcher::TResult first = fetcher_.Fetch(url, {}, file_, 1);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.file, guide.string());
    EXPECT_FALSE(fetcher_.Fetch(url, first.state, file_, 2).changed);
    fs::last_write_time(guide, fs::last_write_time(guide) + std::chrono::seconds(5));
    EXPECT_TRUE(fetcher_.Fetch(url, first.state, file_, 3).changed);
  }
  EXPECT_ANY_THROW(fetcher_.Fetch((folder_ / "missing.xml").string(), {}, file_, 1));
  EXPECT_FALSE(fs::exists(file_));
}

// What a playlist read over http or https names is downloaded or nothing: no local path or
// file: URL is looked at, whatever is there.
TEST_F(GuideFetchTest, AWebPlaylistsGuideIsNeverAFile) {
  const fs::path guide = folder_ / "tv.xml";
  std::ofstream(guide) << "<tv/>";
  // This list includes an upper-case scheme and a device path. With the Web origin, each is
  // refused with the same message before anything is read. The Local origin then reads the same
  // file.
  for (const std::string& url : {guide.string(), FileUrl(guide.string()),
                                 "FILE://" + guide.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(url);
    try {
      fetcher_.Fetch(url, {}, file_, 1, TGuideOrigin::Web);
      ADD_FAILURE() << "read";
    } catch (const EGuideFailed& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "Refused: a playlist from the web may name only http and https guides");
    }
  }
  EXPECT_TRUE(fetcher_.Fetch(guide.string(), {}, file_, 1, TGuideOrigin::Local).changed);
}

// No cookie one server set and no credentials the address held reach another server, a
// redirect's target or the next guide on the same host alike.
TEST_F(GuideFetchTest, NoCookieOrCredentialsGoToAnotherServer) {
  test::TLoopbackServer other;
  server_.AddConnection(
      Answer("HTTP/1.1 302 Found\r\nSet-Cookie: session=secret; Path=/\r\n"
             "Location: " +
                 other.Url("/g.xml") + "\r\nContent-Length: 0",
             ""));
  other.AddConnection(
      Answer("HTTP/1.1 200 OK\r\nSet-Cookie: other=secret; Path=/\r\nContent-Length: 5", "<tv/>"));
  server_.AddConnection(Answer("HTTP/1.1 200 OK\r\nContent-Length: 5", "<tv/>"));
  std::string url = server_.Url("/g.xml");
  url.insert(std::string_view("http://").size(), "user:password@");
  EXPECT_TRUE(fetcher_.Fetch(url, {}, file_, 1).changed);
  EXPECT_TRUE(fetcher_.Fetch(server_.Url("/h.xml"), {}, file_, 2).changed);

  std::vector<std::string> requests = server_.Requests();
  const std::vector<std::string> others = other.Requests();
  requests.insert(requests.end(), others.begin(), others.end());
  // There are three requests: the redirect, the other server's answer, and /h.xml on the first
  // server after it set a cookie.
  ASSERT_EQ(requests.size(), 3u);
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(request.find("Cookie:"), std::string::npos);
    EXPECT_EQ(request.find("Authorization:"), std::string::npos);
  }
}

// Abort, as quitting calls it, ends a download that a server trickles out at once, not when
// the read limit runs out.
TEST_F(GuideFetchTest, AbortEndsATrickledDownloadAtOnce) {
  // The head promises 100000 bytes, but 300 pieces of 8 bytes follow 100 ms apart. That lasts
  // about 30 seconds and never completes the body.
  TServerScript trickle =
      TServerScript().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<tv>");
  for (int i = 0; i < 300; ++i) trickle.Send("<!-- -->").Delay(100);
  server_.AddConnection(trickle);
  std::chrono::steady_clock::time_point aborted;
  // The thread waits until the server has the request, plus 300 ms so the body is under way, then
  // calls Abort from outside the fetching thread.
  std::thread quit([&] {
    while (server_.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    aborted = std::chrono::steady_clock::now();
    fetcher_.Abort();
  });
  EXPECT_THROW(fetcher_.Fetch(server_.Url("/e.xml"), {}, file_, 1), ENetException);
  const auto ended = std::chrono::steady_clock::now();
  quit.join();
  // The time is measured from the Abort call, so this checks that the download ends promptly, not
  // that the server stops.
  EXPECT_LT(ended - aborted, std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(file_ + ".part"));
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace qelvu
