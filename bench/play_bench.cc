// Play-to-first-frame: the time from loading a channel's player page to the first decoded frame
// of a loopback HLS stream (ffmpeg-made, 1 s segments), through the program's own scheme handler
// and HTTP client; and the switch from a line that fails to the next one's first frame. Runs
// offscreen; each figure is the median over the runs.
//
// Usage: play_bench
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "channels/line_player.h"
#include "channels/source_list.h"
#include "player/player_watch.h"
#include "player/stream_player.h"
#include "support/loopback_socket.h"
#include "support/media_server.h"

namespace qelvu::bench {
namespace {

// Milliseconds since the epoch of the page's first frame, or 0 when none came within 30 s.
double WaitForFirstFrame(QWebEngineView& view) {
  const qint64 give_up = QDateTime::currentMSecsSinceEpoch() + 30000;
  double first_frame = 0;
  while (first_frame == 0 && QDateTime::currentMSecsSinceEpoch() < give_up) {
    bool answered = false;
    view.page()->runJavaScript(
        QStringLiteral("window.qelvuPlayer ? window.qelvuPlayer.state().firstFrameAt : 0"),
        [&](const QVariant& value) {
          first_frame = value.toDouble();
          answered = true;
        });
    while (!answered) {
      QEventLoop loop;
      QTimer::singleShot(5, &loop, &QEventLoop::quit);
      loop.exec();
    }
  }
  return first_frame;
}

void PlayToFirstFrame(int runs) {
  const std::filesystem::path media =
      std::filesystem::temp_directory_path() / ("qelvu-bench-media-" + std::to_string(::getpid()));
  test::MakeTestMedia(media, 6);
  test::TMediaServer server(media);
  QWebEngineView view;
  TStreamPlayer player(*view.page()->profile());
  TStreamPlayer::AllowPlaybackWithoutGesture(*view.page());
  view.resize(640, 360);
  view.show();

  const TPlaylistEntry entry{"演示频道", "演示直播", server.Url("/hls/index.m3u8"), {}};
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    // Each run starts from an empty pane, as a channel chosen after another would.
    view.load(QUrl(QStringLiteral("about:blank")));
    QEventLoop blank;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, &blank, &QEventLoop::quit);
    blank.exec();
    const double start = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    view.load(player.PageUrl(entry));
    const double first_frame = WaitForFirstFrame(view);
    if (first_frame > 0) times.push_back(first_frame - start);
  }
  std::filesystem::remove_all(media);
  if (times.empty()) {
    std::printf("Play to first frame (loopback HLS): no frame came\n");
    return;
  }
  PrintValue("Play to first frame (loopback HLS)", Median(times), "ms", "< 1500 ms");
}

// Switching lines: a channel whose first line refuses to connect and whose second is the
// loopback HLS stream; the time from the watch telling of the failure to the second line's
// first frame.
void SwitchToNextLine(int runs) {
  const std::filesystem::path media =
      std::filesystem::temp_directory_path() / ("qelvu-bench-lines-" + std::to_string(::getpid()));
  test::MakeTestMedia(media, 6);
  test::TMediaServer server(media);
  const uint16_t refused_port = test::ClosedLoopbackPort();
  QWebEngineView view;
  TStreamPlayer player(*view.page()->profile());
  TStreamPlayer::AllowPlaybackWithoutGesture(*view.page());
  view.resize(640, 360);
  view.show();
  TPlayerWatch watch(*view.page());
  TLinePlayer lines(
      [&](const TPlaylistEntry& entry) { view.load(watch.Start(player.PageUrl(entry))); });
  double failed_at = 0;
  bool started = false;
  watch.OnFailed = [&](const std::string&) {
    failed_at = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    lines.LineFailed();
  };
  watch.OnStarted = [&] { started = true; };
  const std::string options = EncodeChannelOptions({"/bench.m3u", {}});
  const std::vector<TListChannel> channel = {
      {"bench", "http://127.0.0.1:" + std::to_string(refused_port) + "/1.m3u8", options},
      {"bench", server.Url("/hls/index.m3u8"), options},
  };
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    failed_at = 0;
    started = false;
    // Each request starts at the dead line: no line is remembered as working between runs.
    lines.Play("bench", channel, 0);
    const qint64 give_up = QDateTime::currentMSecsSinceEpoch() + 30000;
    while (!started && QDateTime::currentMSecsSinceEpoch() < give_up) {
      QEventLoop loop;
      QTimer::singleShot(5, &loop, &QEventLoop::quit);
      loop.exec();
    }
    if (!started || failed_at == 0) continue;
    const double first_frame = WaitForFirstFrame(view);
    if (first_frame > 0) times.push_back(first_frame - failed_at);
  }
  watch.Stop();
  std::filesystem::remove_all(media);
  if (times.empty()) {
    std::printf("Failed line to the next line's first frame (loopback HLS): no frame came\n");
    return;
  }
  PrintValue("Failed line to the next line's first frame (loopback HLS)", Median(times), "ms",
             "< 1500 ms");
}

}  // namespace
}  // namespace qelvu::bench

int main(int argc, char** argv) {
  // The engine refuses to start as root with its sandbox on, as for the program itself.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  qelvu::RegisterPlayerScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  qelvu::bench::PlayToFirstFrame(qelvu::bench::Runs(5));
  // The lines the switch keeps as working go to a folder of the bench's own.
  const std::string data =
      std::filesystem::temp_directory_path() / ("qelvu-bench-data-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  qelvu::bench::SwitchToNextLine(qelvu::bench::Runs(5));
  std::filesystem::remove_all(data);
  return 0;
}
