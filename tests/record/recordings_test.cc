#include "record/recordings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "record/media_probe.h"
#include "support/live_server.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

using namespace std::chrono_literals;
using test::FileBytes;
using test::ProbeMedia;
using test::SharedMedia;

// Ticks with `now()` until `done` holds or 20 seconds passed.
bool TickUntil(TRecordings& recordings, const std::function<int64_t()>& now,
               const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    recordings.Tick(now());
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

int64_t WallClock() { return static_cast<int64_t>(std::time(nullptr)); }

int CountIn(const TRecordings& recordings, TRecordingState state) {
  int count = 0;
  for (const TRecording& item : recordings.All()) count += item.state == state;
  return count;
}

TEST(RecordingsFile, KeepsPlansAndWhatItDoesNotUnderstand) {
  const std::vector<TRecordingPlan> plans = {
      {.channel = "CCTV-1 综合",
       .programme = "新闻联播",
       .start = 1797091140,
       .end = 1797093120,
       .url = "http://h/1.m3u8"},
      {.channel = "湖南卫视", .start = 1797091140, .url = "http://h/2.ts"},
      {.channel = "CCTV-5",
       .programme = "足球",
       .start = 1797000000,
       .end = 1797003600,
       .url = "http://h/5.m3u8?playseek=1",
       .archive = true},
  };
  const std::vector<std::string> unknown = {
      "a line from a later version\twith\tmore\tfields\tthan\tknown\there",
      "2026-13-45T99:00:00Z\t-\tX\t\thttp://h/",
      "# a note of the user's",
  };
  const std::string text = ComposeRecordingsFile(plans, unknown);
  EXPECT_NE(text.find("2026-12-12T15:59:00Z\t2026-12-12T16:32:00Z\tCCTV-1 综合\t新闻联播\t"
                      "http://h/1.m3u8\n"),
            std::string::npos)
      << text;
  const TRecordingsFile read = ParseRecordingsFile(text);
  EXPECT_EQ(read.plans, plans);
  EXPECT_EQ(read.unknown, unknown);
  // Read again and written again, nothing changes.
  EXPECT_EQ(ComposeRecordingsFile(read.plans, read.unknown), text);

  test::TTempFolder folder;
  const std::string path = (folder / "data" / "recordings.txt").string();
  EXPECT_TRUE(LoadRecordingsFile(path).plans.empty());
  SaveRecordingsFile(path, plans, unknown);
  EXPECT_EQ(FileBytes(path), text);
}

class RecordingsTest : public ::testing::Test {
 protected:
  RecordingsTest() {
    live_.Serve("/channel.ts", "video/mp2t",
                test::LoopedSource(SharedMedia() / "a" / "clip.mp4", "mpegts"));
  }

  test::TTempFolder folder_;
  test::TLiveServer live_;
};

TEST_F(RecordingsTest, StartsWhenDueAndRunsAtMostFourAtOnce) {
  TRecordings recordings({.folder = (folder_ / "Qelvu").string()}, {});
  const int64_t at = 1797091140;
  std::vector<int> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(recordings.Add(
        {.channel = "频道 " + std::to_string(i), .start = at, .url = live_.Url("/channel.ts")}));
  }
  // Its time passes while the others hold every connection: it is missed, not late.
  const int missed = recordings.Add(
      {.channel = "短", .start = at, .end = at + 5, .url = live_.Url("/channel.ts")});

  EXPECT_FALSE(recordings.Tick(at - 60));
  EXPECT_EQ(CountIn(recordings, TRecordingState::kScheduled), 6);
  EXPECT_EQ(recordings.Busy(at - 60, 30), 0);
  EXPECT_EQ(recordings.Busy(at - 60, 600), 6);
  EXPECT_EQ(recordings.Scheduled().size(), 6u);

  EXPECT_TRUE(recordings.Tick(at));
  EXPECT_EQ(CountIn(recordings, TRecordingState::kRunning), kMaxRunningRecordings);
  EXPECT_EQ(recordings.Find(ids[4])->state, TRecordingState::kScheduled);
  EXPECT_EQ(recordings.Find(missed)->state, TRecordingState::kScheduled);
  recordings.Tick(at + 5);
  EXPECT_EQ(recordings.Find(missed)->state, TRecordingState::kFailed);
  EXPECT_EQ(recordings.Find(missed)->failure, TRecordingFailure::kMissed);
  ASSERT_TRUE(TickUntil(
      recordings, [&] { return at + 5; },
      [&] { return live_.Sending() == kMaxRunningRecordings; }));

  // A stopped one frees its connection for the one waiting.
  ASSERT_TRUE(TickUntil(
      recordings, [&] { return at + 5; },
      [&] { return recordings.Find(ids[0])->progress.bytes > 0; }));
  recordings.Stop(ids[0]);
  ASSERT_TRUE(TickUntil(
      recordings, [&] { return at + 6; },
      [&] {
        return recordings.Find(ids[0])->state == TRecordingState::kDone &&
               recordings.Find(ids[4])->state == TRecordingState::kRunning;
      }));
  EXPECT_EQ(recordings.Find(ids[0])->state, TRecordingState::kDone);
  EXPECT_EQ(CountIn(recordings, TRecordingState::kRunning), kMaxRunningRecordings);
  EXPECT_EQ(recordings.Scheduled().size(), 0u);

  const TRecording& done = *recordings.Find(ids[0]);
  EXPECT_EQ(std::filesystem::path(done.file).parent_path(), folder_ / "Qelvu");
  EXPECT_TRUE(std::filesystem::path(done.file).filename().string().starts_with("频道 0 - "))
      << done.file;
  EXPECT_EQ(ProbeMedia(done.file).streams, (std::vector<std::string>{"video", "audio"}));

  // Deleting a done recording removes its file; a running one stays.
  const std::string file = done.file;
  recordings.Remove(ids[0], true);
  EXPECT_FALSE(std::filesystem::exists(file));
  recordings.Remove(ids[1], true);
  EXPECT_NE(recordings.Find(ids[1]), nullptr);
}

TEST_F(RecordingsTest, GoesOnWithTheChannelsNextLineWhenOneFails) {
  ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -i '" +
                         (SharedMedia() / "a" / "clip.mp4").string() +
                         "' -t 2 -c copy -f mpegts '" + (folder_ / "start.ts").string() + "'")
                            .c_str()),
            0);
  const std::string start = FileBytes(folder_ / "start.ts");
  const struct {
    const char* name;
    // The lines after the first, which breaks off after some of the stream.
    std::vector<std::string> then;
    TRecordingState state;
    TRecordingFailure failure;
    int gaps;
  } cases[] = {
      {"next line", {"dead", "live"}, TRecordingState::kDone, TRecordingFailure::kNone, 1},
      {"no line left", {"dead"}, TRecordingState::kFailed, TRecordingFailure::kStreamFailed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TLoopbackServer broken;
    broken.AddConnection(test::TServerScript()
                             .ReadRequest()
                             .Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n" + start)
                             .Delay(300)
                             .Reset());
    test::TLoopbackServer dead;  // answers nothing but 404s
    for (int i = 0; i < 10; ++i) {
      dead.AddConnection(
          test::TServerScript().ReadRequest().Send("HTTP/1.1 404 Not Found\r\n\r\n").Close());
    }
    std::vector<TRecordingLine> lines = {{broken.Url("/first.ts")}};
    for (const std::string& line : c.then)
      lines.push_back({line == "dead" ? dead.Url("/gone.ts") : live_.Url("/channel.ts")});
    TRecordings recordings({.folder = (folder_ / c.name).string(), .extension = ".mkv"},
                           [&](const TRecordingPlan& plan) {
                             EXPECT_EQ(plan.channel, "频道");
                             return lines;
                           });
    const int64_t begin = WallClock();
    const int id =
        recordings.Add({.channel = "频道", .start = begin, .end = begin + 6, .url = lines[0].url});
    ASSERT_TRUE(TickUntil(recordings, WallClock, [&] {
      const auto state = recordings.Find(id)->state;
      return state == TRecordingState::kDone || state == TRecordingState::kFailed;
    }));
    const TRecording& item = *recordings.Find(id);
    EXPECT_EQ(item.state, c.state) << item.reason;
    EXPECT_EQ(item.failure, c.failure);
    EXPECT_EQ(item.gaps, c.gaps);
    if (c.failure != TRecordingFailure::kNone) {
      EXPECT_NE(item.reason, "");
    }
    // One file, of what every line gave, in the container chosen, the parts gone.
    EXPECT_EQ(std::filesystem::path(item.file).extension(), ".mkv");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / c.name),
                            std::filesystem::directory_iterator()),
              1);
    const test::TProbedMedia media = ProbeMedia(item.file);
    EXPECT_EQ(media.streams, (std::vector<std::string>{"video", "audio"}));
    EXPECT_GT(media.duration, c.gaps > 0 ? 3.0 : 1.5);
  }
}

}  // namespace
}  // namespace qelvu
