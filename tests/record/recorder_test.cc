#include "record/recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "record/hls_playlist.h"
#include "record/media_probe.h"
#include "record/record_names.h"
#include "support/live_server.h"
#include "support/loopback_server.h"
#include "support/media_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

using namespace std::chrono_literals;
using test::FileBytes;
using test::ProbeMedia;
using test::SharedMedia;

const std::vector<std::string> kPictureAndSound = {"video", "audio"};

TEST(RecordingFileName, NamesAFileEveryDiskTakes) {
  std::tm start{};
  start.tm_year = 126;
  start.tm_mon = 11;
  start.tm_mday = 3;
  start.tm_hour = 20;
  start.tm_min = 5;
  const std::string long_title(40, 'x');
  const struct {
    std::string channel;
    std::string programme;
    std::string name;
  } cases[] = {
      {"CCTV-1 综合", "新闻联播", "CCTV-1 综合 - 新闻联播 - 2026-12-03 20.05.ts"},
      {"  频道 ", "", "频道 - 2026-12-03 20.05.ts"},
      {"A/B\\C", "What? <Now>: \"1|2*\"\t", "A_B_C - What_ _Now__ _1_2__ - 2026-12-03 20.05.ts"},
      {"..", ".hidden", "_. - _hidden - 2026-12-03 20.05.ts"},
      {"", "节目", "_ - 节目 - 2026-12-03 20.05.ts"},
      // Cut at 100 bytes, never within a character (each of these is three bytes).
      {std::string(98, 'a') + "节目", "", std::string(98, 'a') + " - 2026-12-03 20.05.ts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordingFileName(c.channel, c.programme, start, ".ts"), c.name) << c.channel;
  }
}

TEST(HlsPlaylist, ReadsWhatARecordingNeeds) {
  const auto media = ParseHlsPlaylist(
      "\xEF\xBB\xBF#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:41\n"
      "#EXTINF:4.0,\nseg41.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:3.5,title\n/x/seg42.ts?t=1\n"
      "#EXT-X-ENDLIST\n",
      "http://h/live/index.m3u8");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->target_duration, 4);
  EXPECT_TRUE(media->ended);
  ASSERT_EQ(media->segments.size(), 2u);
  EXPECT_EQ(media->segments[0].url, "http://h/live/seg41.ts");
  EXPECT_EQ(media->segments[0].sequence, 41);
  EXPECT_FALSE(media->segments[0].discontinuity);
  EXPECT_EQ(media->segments[1].url, "http://h/x/seg42.ts?t=1");
  EXPECT_EQ(media->segments[1].sequence, 42);
  EXPECT_EQ(media->segments[1].duration, 3.5);
  EXPECT_TRUE(media->segments[1].discontinuity);

  // A list of channels is no stream; encrypted segments are told.
  EXPECT_FALSE(ParseHlsPlaylist("#EXTM3U\n#EXTINF:-1,CCTV-1\nhttp://h/1.m3u8\n", "http://h/"));
  EXPECT_EQ(ParseHlsPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,"
                             "URI=\"k\"\n#EXTINF:2,\na.ts\n",
                             "http://h/")
                ->unsupported,
            "encrypted segments");
}

TEST(HlsPlaylist, PicksTheVariantThePlayerSettlesOn) {
  const struct {
    const char* text;
    const char* chosen;
  } cases[] = {
      {"#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow.m3u8\n"
       "#EXT-X-STREAM-INF:CODECS=\"avc1.64001f,mp4a.40.2\",BANDWIDTH=2500000\nhigh.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1200000\nmid.m3u8\n",
       "http://h/high.m3u8"},
      // The player decodes no HEVC, however high its bandwidth.
      {"#EXT-X-STREAM-INF:BANDWIDTH=9000000,CODECS=\"hvc1.1.6.L120.90,mp4a.40.2\"\nhevc.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1200000,CODECS=\"avc1.4d401f,mp4a.40.2\"\navc.m3u8\n",
       "http://h/avc.m3u8"},
      {"#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"hev1.1.6.L93.B0\"\na.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"hev1.1.6.L93.B0\"\nb.m3u8\n",
       "http://h/b.m3u8"},
  };
  for (const auto& c : cases) {
    const auto master = ParseHlsPlaylist(std::string("#EXTM3U\n") + c.text, "http://h/m.m3u8");
    ASSERT_TRUE(master) << c.text;
    ASSERT_NE(PickVariant(master->variants), nullptr) << c.text;
    EXPECT_EQ(PickVariant(master->variants)->url, c.chosen) << c.text;
  }
}

// A live playlist that slides over `segments` one per second, five at a time, and ends. It
// starts with its first five.
class TLivePlaylist {
 public:
  struct TSegment {
    std::string path;
    bool discontinuity = false;
  };

  TLivePlaylist(std::filesystem::path file, std::vector<TSegment> segments)
      : file_(std::move(file)), segments_(std::move(segments)) {
    Publish(kWindow - 1);
    thread_ = std::thread([this] {
      for (size_t last = kWindow; last < segments_.size() && !stop_; ++last) {
        std::this_thread::sleep_for(1s);
        Publish(last);
      }
    });
  }
  ~TLivePlaylist() {
    stop_ = true;
    thread_.join();
  }

 private:
  static constexpr size_t kWindow = 5;

  void Publish(size_t last) {
    const size_t first = last + 1 - kWindow;
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
        std::to_string(first) + "\n";
    for (size_t i = first; i <= last; ++i) {
      if (segments_[i].discontinuity) text += "#EXT-X-DISCONTINUITY\n";
      text += "#EXTINF:1.000000,\n" + segments_[i].path + "\n";
    }
    if (last + 1 == segments_.size()) text += "#EXT-X-ENDLIST\n";
    // Whole or not at all, as the server reads it.
    const std::filesystem::path part = file_.string() + ".part";
    std::ofstream(part, std::ios::binary) << text;
    std::filesystem::rename(part, file_);
  }

  std::filesystem::path file_;
  std::vector<TSegment> segments_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Recorder, RecordsALiveHlsPlaylistFromWhereThePlayerStartsAcrossADiscontinuity) {
  test::TTempFolder folder;
  const std::filesystem::path root = SharedMedia();
  std::vector<TLivePlaylist::TSegment> segments;
  for (int i = 0; i < 4; ++i) segments.push_back({"a/hls/seg00" + std::to_string(i) + ".ts"});
  for (int i = 0; i < 3; ++i)
    segments.push_back({"b/hls/seg00" + std::to_string(i) + ".ts", i == 0});
  // The player starts three segments before the live edge.
  const size_t start = 2;
  std::string expected;
  std::vector<std::string> published;
  for (size_t i = start; i < segments.size(); ++i) {
    expected += FileBytes(root / segments[i].path);
    published.push_back("/" + segments[i].path);
  }

  test::TMediaServer server(root);
  const std::filesystem::path playlist = root / "live.m3u8";
  TLivePlaylist live(playlist, segments);
  TRecorder recorder({.url = server.Url("/live.m3u8"), .path = (folder / "live.ts").string()});
  const TRecordOutcome outcome = recorder.Wait();
  std::filesystem::remove(playlist);

  EXPECT_EQ(outcome.end, TRecordEnd::kStreamEnded) << outcome.reason;
  EXPECT_EQ(outcome.missed_segments, 0);
  EXPECT_EQ(outcome.file, (folder / "live.ts").string());
  EXPECT_EQ(outcome.progress.seconds, 5);
  // Each segment once, in order, the discontinuity's included, as the server sent them.
  std::vector<std::string> fetched;
  for (const auto& request : server.Requests()) {
    if (request.path.ends_with(".ts")) fetched.push_back(request.path);
  }
  EXPECT_EQ(fetched, published);
  EXPECT_TRUE(FileBytes(folder / "live.ts") == expected);
  EXPECT_EQ(ProbeMedia(folder / "live.ts").streams, kPictureAndSound);
  // Its timestamps start again after the discontinuity; a remux plays both parts in turn.
  EXPECT_EQ(Remux((folder / "live.ts").string(), (folder / "live.mkv").string()), "");
  const test::TProbedMedia media = ProbeMedia(folder / "live.mkv");
  EXPECT_EQ(media.streams, kPictureAndSound);
  EXPECT_NEAR(media.duration, 5, 0.5);
}

TEST(Recorder, RecordsTheChosenVariantWithTheChannelsUserAgentAndRemuxes) {
  test::TTempFolder folder;
  std::filesystem::create_directories(folder / "site");
  std::filesystem::create_directory_symlink(SharedMedia() / "a" / "hls", folder / "site" / "hd");
  std::ofstream(folder / "site" / "master.m3u8")
      << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"hvc1.1.6.L120.90,mp4a.40.2\"\n"
         "hevc/index.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=300000\nsd/index.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=600000,CODECS=\"avc1.42c01e,mp4a.40.2\"\nhd/index.m3u8\n";
  test::TMediaServer server(folder / "site");
  // An earlier recording where the stream would be written before its remux.
  std::ofstream(folder / "channel.ts") << "earlier";
  server.RequireUserAgent("QelvuTest/1.0");
  server.RequireReferer("http://portal.example/");
  // A segment whose first request is dropped unanswered is asked again.
  server.Stall("/hd/seg002.ts", 1, 200);

  const struct {
    const char* user_agent;
    TRecordEnd end;
    const char* reason;
  } cases[] = {
      {"QelvuTest/1.0", TRecordEnd::kStreamEnded, ""},
      {"", TRecordEnd::kStreamFailed, "HTTP 403 Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_agent);
    const std::string path = (folder / "channel.mkv").string();
    TRecorder recorder(
        {.url = server.Url("/master.m3u8"),
         .options = {.user_agent = c.user_agent, .referer = "http://portal.example/"},
         .path = path});
    const TRecordOutcome outcome = recorder.Wait();
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(FileBytes(folder / "channel.ts"), "earlier");
    // The stream's own file went once the remux had made the one asked for, or with nothing in
    // it.
    EXPECT_FALSE(std::filesystem::exists(folder / "channel (2).ts"));
    if (c.end != TRecordEnd::kStreamEnded) {
      EXPECT_EQ(outcome.file, "");
      continue;
    }
    EXPECT_EQ(outcome.remux_failure, "");
    EXPECT_EQ(outcome.file, path);
    const test::TProbedMedia media = ProbeMedia(path);
    EXPECT_EQ(media.streams, kPictureAndSound);
    EXPECT_NEAR(media.duration, 4, 0.5);
  }
  for (const auto& request : server.Requests()) {
    EXPECT_FALSE(request.path.starts_with("/hevc/")) << request.path;
    EXPECT_FALSE(request.path.starts_with("/sd/")) << request.path;
  }
}

TEST(Recorder, RecordsAnEndlessStreamUntilItsTimeOrAStop) {
  test::TTempFolder folder;
  test::TLiveServer live;
  live.Serve("/channel.ts", "video/mp2t",
             test::LoopedSource(SharedMedia() / "a" / "clip.mp4", "mpegts"));
  live.Serve("/channel.flv", "video/x-flv",
             test::LoopedSource(SharedMedia() / "a" / "clip.mp4", "flv"));
  const struct {
    const char* path;
    const char* file;
    double seconds;
    TRecordEnd end;
  } cases[] = {
      {"/channel.ts", "ts.ts", 3, TRecordEnd::kTimeUp},
      // FLV is written as FLV and remuxed into the container asked for.
      {"/channel.flv", "flv.mp4", 0, TRecordEnd::kStopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TRecorder recorder(
        {.url = live.Url(c.path), .path = (folder / c.file).string(), .seconds = c.seconds});
    if (c.seconds == 0) {
      while (recorder.Progress().seconds < 3 && !recorder.Finished()) {
        std::this_thread::sleep_for(50ms);
      }
      recorder.Stop();
    }
    const TRecordOutcome outcome = recorder.Wait();
    EXPECT_EQ(outcome.end, c.end) << outcome.reason;
    EXPECT_EQ(outcome.file, (folder / c.file).string());
    EXPECT_EQ(outcome.remux_failure, "");
    // The time counts from the start, the stream's first byte coming later.
    EXPECT_GT(outcome.progress.seconds, 1);
    EXPECT_LT(outcome.progress.seconds, 4);
    const test::TProbedMedia media = ProbeMedia(folder / c.file);
    EXPECT_EQ(media.streams, kPictureAndSound);
    EXPECT_NEAR(media.duration, outcome.progress.seconds, 1.5);
  }
  // Each recording's connection was closed at its end.
  for (int i = 0; i < 100 && live.Sending() > 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(live.Sending(), 0);
}

TEST(Recorder, GoesThroughTheProxyItIsGiven) {
  test::TTempFolder folder;
  const std::string stream = FileBytes(SharedMedia() / "a" / "hls" / "seg000.ts");
  test::TLoopbackServer proxy;
  proxy.AddConnection(test::TServerScript()
                          .ReadRequest()
                          .Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n" + stream)
                          .Close());
  // A host no resolver knows: only the proxy reaches it.
  TRecorder recorder({.url = "http://stream.example/live.ts",
                      .proxy = "http://user:secret@127.0.0.1:" + std::to_string(proxy.Port()),
                      .path = (folder / "live.ts").string()});
  const TRecordOutcome outcome = recorder.Wait();
  EXPECT_EQ(outcome.end, TRecordEnd::kStreamEnded) << outcome.reason;
  EXPECT_TRUE(FileBytes(folder / "live.ts") == stream);
  const std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET http://stream.example:80/live.ts HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_NE(requests[0].find("Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos)
      << requests[0];
}

TEST(Recorder, AStreamThatBreaksOffLeavesAPlayableFileOfWhatArrived) {
  test::TTempFolder folder;
  ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -i '" +
                         (SharedMedia() / "a" / "clip.mp4").string() + "' -c copy -f mpegts '" +
                         (folder / "whole.ts").string() + "'")
                            .c_str()),
            0);
  const std::string whole = FileBytes(folder / "whole.ts");
  // Cut within a packet, as a connection breaks.
  const std::string sent = whole.substr(0, whole.size() * 6 / 10 + 77);
  test::TLoopbackServer server;
  server.AddConnection(test::TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n" + sent)
                           .Delay(200)
                           .Reset());
  TRecorder recorder({.url = server.Url("/live"), .path = (folder / "cut.ts").string()});
  const TRecordOutcome outcome = recorder.Wait();
  EXPECT_EQ(outcome.end, TRecordEnd::kStreamFailed);
  EXPECT_NE(outcome.reason, "");
  EXPECT_EQ(outcome.file, (folder / "cut.ts").string());
  EXPECT_TRUE(FileBytes(folder / "cut.ts") == sent);
  const test::TProbedMedia media = ProbeMedia(folder / "cut.ts");
  EXPECT_EQ(media.streams, kPictureAndSound);
  EXPECT_GT(media.duration, 1.5);
}

}  // namespace
}  // namespace qelvu
