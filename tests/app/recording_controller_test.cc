// Recording in the window's logic, against the real recordings file, a real guide store and live
// streams on loopback: the channel playing recorded until the programme on now ends, a programme
// to come scheduled, kept across a restart and recorded at its time, the question on quit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/guide_test_data.h"
#include "app/main_controller.h"
#include "app/test_files.h"
#include "app/window_logic_test.h"
#include "channels/gbk.h"
#include "channels/playlist.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "record/media_probe.h"
#include "support/live_server.h"

namespace qelvu {
namespace {

using namespace std::chrono_literals;

class RecordingView : public test::FakeMainView {
 public:
  void StartRecordingTimer(int milliseconds) override { timer = milliseconds; }
  void RecordingsChanged() override { ++changed; }
  void OpenPath(const std::string& path) override { opened.push_back(path); }

  int timer = -1;
  int changed = 0;
  std::vector<std::string> opened;
};

using test::Stamp;

class RecordingWindowTest : public ::testing::Test {
 protected:
  RecordingWindowTest() {
    ::setenv("XDG_VIDEOS_DIR", (home_ / "videos").c_str(), 1);
    live_.Serve("/1.ts", "video/mp2t",
                test::LoopedSource(test::SharedMedia() / "a" / "clip.mp4", "mpegts"));
  }
  ~RecordingWindowTest() override { ::unsetenv("XDG_VIDEOS_DIR"); }

  // The store holds these programmes of CCTV1 as the guide's update would leave them.
  void KeepGuide(const std::vector<TProgramme>& programmes) {
    TGuideStore store(TGuideStore::DefaultPath());
    std::string xml = "<tv><channel id=\"CCTV1\"/>";
    for (const TProgramme& p : programmes) {
      xml += "<programme channel=\"CCTV1\" start=\"" + Stamp(p.start) + "\" stop=\"" +
             Stamp(p.stop) + "\"><title>" + p.title + "</title></programme>";
    }
    xml += "</tv>";
    TMemoryInput input(xml);
    store.Import("g", input, {{"CCTV1", "", ""}}, TImportOptions{now_ - 86400, now_ + 86400, {}});
  }

  // A window's logic started on a list of one channel of two lines: the first gone, the second
  // live.
  struct TWindow {
    RecordingView view;
    test::RecordingServices services;
    TMain main{view, services, {}};

    explicit TWindow(const std::string& list) {
      main.FormCreate();
      main.FillChannelTree(list);
    }
    // Runs the recordings' timer until `done` holds or 30 seconds passed.
    bool TickUntil(const std::function<bool()>& done) {
      for (int i = 0; i < 300; ++i) {
        main.recordings().Timer();
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
      }
      return false;
    }
  };
  // `catchup`: the channel's archive takes the programme's times after its address.
  std::unique_ptr<TWindow> Start(bool catchup = false) {
    TChannelOptions options{"/tv.m3u", {}};
    options.tags.tvg_id = "CCTV1";
    if (catchup) {
      options.tags.catchup = "append";
      options.tags.catchup_source = "?seek=${(b)timestamp}-${(e)timestamp}";
    }
    const std::string fields = "|" + EncodeChannelOptions(options) + "|\r\n";
    return std::make_unique<TWindow>(Utf8ToGbk("央视") + "|CCTV-1|http://127.0.0.1:9/gone.ts" +
                                     fields + Utf8ToGbk("央视") + "|CCTV-1|" + live_.Url("/1.ts") +
                                     fields);
  }

  const int64_t now_ = std::time(nullptr);
  test::TTestHome home_;
  test::TLiveServer live_;
};

TEST_F(RecordingWindowTest, RecordsThePlayingChannelAndSchedulesWhatIsToCome) {
  const TProgramme past = test::GuideProgramme(now_ - 7200, now_ - 3600, "早间新闻");
  const TProgramme on_now = test::GuideProgramme(now_ - 600, now_ + 300, "新闻");
  const TProgramme soon = test::GuideProgramme(now_ + 300, now_ + 3600, "欧冠 决赛");
  KeepGuide({past, on_now, soon});
  auto window = Start();
  TMain& main = window->main;
  const TreeNode cctv1 = TreeNode::Channel(0, 0);

  // Nothing plays: nothing to record. A past programme needs an archive this channel has not.
  EXPECT_FALSE(main.recordings().RecordPlaying());
  const struct {
    const TProgramme& programme;
    bool can;
  } cases[] = {{past, false}, {on_now, false}, {soon, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(main.recordings().CanRecordProgramme(cctv1, c.programme), c.can) << c.programme.title;
  }

  // The channel playing is recorded until the programme on now ends, two minutes more; its first
  // line being gone, from the next.
  main.mnuPlayClick(cctv1);
  ASSERT_TRUE(main.recordings().RecordPlaying());
  const TRecording first = main.recordings().recordings().All().at(0);
  EXPECT_EQ(first.plan.end, on_now.stop + 120);
  EXPECT_EQ(first.plan.programme, "新闻");
  EXPECT_EQ(window->view.timer, 1000);
  ASSERT_TRUE(window->TickUntil(
      [&] { return main.recordings().recordings().All().at(0).progress.bytes > 0; }));
  EXPECT_EQ(main.recordings().Rows().at(0).state, "录制中");
  EXPECT_TRUE(main.recordings().QuitQuestion().has_value());
  main.recordings().Stop(first.id);
  ASSERT_TRUE(window->TickUntil([&] { return !main.recordings().Rows().at(0).running; }));
  const TRecordingRow done = main.recordings().Rows().at(0);
  EXPECT_EQ(done.state, "已完成") << done.detail;
  EXPECT_EQ(std::filesystem::path(done.file).parent_path(), home_ / "videos" / "Qelvu");
  EXPECT_EQ(test::ProbeMedia(done.file).streams, (std::vector<std::string>{"video", "audio"}));
  EXPECT_FALSE(main.recordings().QuitQuestion().has_value());
  main.recordings().OpenFolder(done.id);
  EXPECT_EQ(window->view.opened, std::vector<std::string>{(home_ / "videos" / "Qelvu").string()});

  // A programme to come, from a minute before to two after, once; kept across a restart.
  ASSERT_TRUE(main.recordings().RecordProgramme(cctv1, soon));
  EXPECT_FALSE(main.recordings().CanRecordProgramme(cctv1, soon));
  EXPECT_FALSE(main.recordings().RecordProgramme(cctv1, soon));
  // The guide's grid marks it and offers it no more, nor the programme on now.
  main.OpenGrid();
  TGuideGrid& grid = main.grid();
  grid.SetViewport(2000, 4);
  const int row = grid.selected_row();
  ASSERT_GE(row, 0);
  std::vector<std::string> marked;
  for (const TGridCell& cell : grid.Cells(row)) {
    if (cell.recorded) marked.push_back(cell.programme.title);
  }
  EXPECT_EQ(marked, std::vector<std::string>{"欧冠 决赛"});
  EXPECT_FALSE(grid.CanRecordSelected());
  grid.Key(EGridKey::kRight);
  EXPECT_EQ(grid.Selected()->title, "欧冠 决赛");
  EXPECT_FALSE(grid.CanRecordSelected());
  EXPECT_NE(test::ReadText(GetRecordingsFileName())
                .find(FormatUtc(soon.start - 60) + "\t" + FormatUtc(soon.stop + 120) +
                      "\tCCTV-1\t欧冠 决赛\thttp://127.0.0.1:9/gone.ts\n"),
            std::string::npos)
      << test::ReadText(GetRecordingsFileName());
  // Due within ten minutes: the program asks before it quits.
  EXPECT_TRUE(main.recordings().QuitQuestion().has_value());
  main.recordings().Delete(done.id);
  EXPECT_FALSE(std::filesystem::exists(done.file));

  window.reset();
  window = Start();
  const std::vector<TRecordingRow> rows = window->main.recordings().Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].scheduled);
  EXPECT_EQ(rows[0].title, "CCTV-1 - 欧冠 决赛");
}

TEST_F(RecordingWindowTest, APastProgrammeIsRecordedFromTheArchiveOnce) {
  const TProgramme past = test::GuideProgramme(now_ - 7200, now_ - 3600, "早间新闻");
  const TProgramme earlier = test::GuideProgramme(now_ - 10800, now_ - 7200, "早间新闻");
  KeepGuide({earlier, past});
  auto window = Start(true);
  TRecordingController& recordings = window->main.recordings();
  const TreeNode cctv1 = TreeNode::Channel(0, 0);
  ASSERT_TRUE(recordings.RecordProgramme(cctv1, past));
  // While its archive is recorded it is not offered again; the same title at another time is.
  EXPECT_FALSE(recordings.CanRecordProgramme(cctv1, past));
  EXPECT_FALSE(recordings.RecordProgramme(cctv1, past));
  EXPECT_TRUE(recordings.Scheduled(recordings.recordings().All().at(0).plan.url, past));
  EXPECT_TRUE(recordings.CanRecordProgramme(cctv1, earlier));
  EXPECT_EQ(recordings.recordings().All().size(), 1u);
}

TEST_F(RecordingWindowTest, AScheduledProgrammeIsRecordedAtItsTime) {
  // No margins, so that the test need not wait a minute.
  std::filesystem::create_directories(std::filesystem::path(GetSettingsFileName()).parent_path());
  std::ofstream(GetSettingsFileName())
      << "[recordings]\nbefore_minutes=0\nafter_minutes=0\nformat=mkv\n";
  const TProgramme soon = test::GuideProgramme(now_ + 10, now_ + 14, "短片");
  KeepGuide({test::GuideProgramme(now_ - 600, now_ + 10, "新闻"), soon});
  auto window = Start();
  TMain& main = window->main;
  ASSERT_TRUE(main.recordings().RecordProgramme(TreeNode::Channel(0, 0), soon));
  EXPECT_TRUE(main.recordings().Rows().at(0).scheduled);
  ASSERT_TRUE(window->TickUntil([&] {
    const TRecordingRow row = main.recordings().Rows().at(0);
    return !row.scheduled && !row.running;
  }));
  const TRecordingRow row = main.recordings().Rows().at(0);
  EXPECT_EQ(row.state, "已完成") << row.detail;
  EXPECT_EQ(std::filesystem::path(row.file).extension(), ".mkv");
  EXPECT_TRUE(std::filesystem::path(row.file).filename().string().starts_with("CCTV-1 - 短片 - "))
      << row.file;
  const test::TProbedMedia media = test::ProbeMedia(row.file);
  EXPECT_EQ(media.streams, (std::vector<std::string>{"video", "audio"}));
  EXPECT_GT(media.duration, 1.5);
  EXPECT_LT(media.duration, 6);
  // Done, it is no longer in the file.
  EXPECT_EQ(test::ReadText(GetRecordingsFileName()).find("短片"), std::string::npos);
}

}  // namespace
}  // namespace qelvu
