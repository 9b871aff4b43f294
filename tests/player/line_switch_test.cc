// A channel of three lines in a real engine: a refused port, a 404 and a working ffmpeg-made HLS
// stream. The player's failures and its first frame, as the watch reads them, drive the line
// player: the third line plays, the captions named each switch, and the next request starts at
// the line that worked. (The player's scheme is registered before the application starts by
// the player's other tests, in this same program.)
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/gbk.h"
#include "channels/line_player.h"
#include "channels/source_list.h"
#include "player/player_watch.h"
#include "player/stream_player.h"
#include "support/loopback_socket.h"
#include "support/media_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

bool WaitUntil(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > limit_ms) return false;
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

TEST(LineSwitchTest, FailingLinesGiveWayToTheOneThatPlays) {
  test::TTempFolder folder;
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  test::MakeTestMedia(folder / "media", 6);
  test::TMediaServer server(folder / "media");
  const uint16_t refused_port = test::ClosedLoopbackPort();

  QWebEngineView view;
  TStreamPlayer player(*view.page()->profile());
  TStreamPlayer::AllowPlaybackWithoutGesture(*view.page());
  view.resize(640, 360);
  view.show();
  TPlayerWatch watch(*view.page());
  std::vector<std::string> captions;
  TLinePlayer lines([&](const TPlaylistEntry& entry) {
    captions.push_back(entry.name);
    view.load(watch.Start(player.PageUrl(entry)));
  });
  bool started = false;
  bool gave_up = false;
  watch.OnStarted = [&] {
    started = true;
    lines.LineStarted();
  };
  watch.OnFailed = [&](const std::string&) { gave_up = !lines.LineFailed(); };
  TPlayerReading last;
  watch.OnRead = [&](const TPlayerReading& reading) { last = reading; };

  const std::string options = EncodeChannelOptions({"/tv.m3u", {}});
  const std::vector<TListChannel> channel = {
      {Utf8ToGbk("CCTV-1综合"), "http://127.0.0.1:" + std::to_string(refused_port) + "/1.m3u8",
       options},
      {Utf8ToGbk("CCTV-1 综合"), server.Url("/missing/index.m3u8"), options},
      {Utf8ToGbk("CCTV-1综合 高清"), server.Url("/hls/index.m3u8"), options},
  };
  lines.Play("央视", channel);
  ASSERT_TRUE(WaitUntil([&] { return started || gave_up; }, 60000));
  EXPECT_TRUE(started);
  EXPECT_EQ(lines.Current(), 2u);
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "CCTV-1综合  线路 1/3",
                          "CCTV-1综合  线路 1 无法播放，切换到线路 2/3…",
                          "CCTV-1综合  线路 2 无法播放，切换到线路 3/3…",
                      }));
  // The same readings tell whoever shows how the pane plays.
  ASSERT_TRUE(
      WaitUntil([&] { return last.page == TPlayerReading::TPage::Player && last.started; }, 10000));
  EXPECT_TRUE(last.failure.empty());

  // A later request, even of a later run, starts at the line that worked.
  TLinePlayer again([&](const TPlaylistEntry& entry) { captions.push_back(entry.name); });
  again.Play("央视", channel);
  EXPECT_EQ(again.Current(), 2u);
  EXPECT_EQ(captions.back(), "CCTV-1综合  线路 3/3");
  watch.Stop();
}

}  // namespace
}  // namespace qelvu
