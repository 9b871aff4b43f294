// Play-to-first-frame: the time from loading a channel's player page to the first decoded frame
// of a loopback HLS stream (ffmpeg-made, 1 s segments), through the program's own scheme handler
// and HTTP client, and of continuous TS and FLV streams that ffmpeg sends at real-time rate,
// through the loopback endpoint; the switch from a line that fails to the next one's first
// frame; and the CPU the program and its page processes spend while a 1080p50 stream plays, per
// format; and rewinding a live HLS channel 10 s onto its time-shift copy. Runs offscreen; each
// time is the median over the runs.
//
// Usage: play_bench [--no-cpu]
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_voice.h"
#include "bench_support.h"
#include "channels/line_player.h"
#include "channels/source_list.h"
#include "player/player_watch.h"
#include "player/stream_player.h"
#include "support/live_server.h"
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

// The median time from loading the player page of `url` to its first frame; 0 when none came.
double MedianFirstFrame(const std::string& url, int runs) {
  QWebEngineView view;
  TStreamPlayer player(*view.page()->profile());
  TStreamPlayer::AllowPlaybackWithoutGesture(*view.page());
  view.resize(640, 360);
  view.show();

  const TPlaylistEntry entry{"演示频道", "演示直播", url, {}};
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
  return times.empty() ? 0 : Median(times);
}

void PlayToFirstFrame(int runs) {
  const std::filesystem::path media =
      std::filesystem::temp_directory_path() / ("qelvu-bench-media-" + std::to_string(::getpid()));
  test::MakeTestMedia(media, 6);
  test::TMediaServer server(media);
  test::TLiveServer live;
  live.Serve("/rtp/239.3.1.241:8000", "video/mp2t",
             test::LoopedSource(media / "clip.mp4", "mpegts"));
  live.Serve("/live/channel.flv", "video/x-flv", test::LoopedSource(media / "clip.mp4", "flv"));
  const std::pair<const char*, std::string> streams[] = {
      {"loopback HLS", server.Url("/hls/index.m3u8")},
      {"continuous TS", live.Url("/rtp/239.3.1.241:8000")},
      {"continuous FLV", live.Url("/live/channel.flv")},
  };
  for (const auto& [what, url] : streams) {
    const std::string name = std::string("Play to first frame (") + what + ")";
    const double time = MedianFirstFrame(url, runs);
    if (time == 0) {
      std::printf("%s: no frame came\n", name.c_str());
    } else {
      PrintValue(name, time, "ms", "< 1500 ms");
    }
  }
  std::filesystem::remove_all(media);
}

// Rewind 10 s to the first frame: a live HLS playlist on loopback (1 s segments, five at a time,
// one more each second) plays; Left goes 10 s back, from live onto the program's time-shift copy
// (its own playlist from disk), then again within the copy. The time is from the key to the first
// frame presented at the new point.
void RewindTenSeconds(int runs) {
  const std::filesystem::path media =
      std::filesystem::temp_directory_path() / ("qelvu-bench-rewind-" + std::to_string(::getpid()));
  test::MakeTestMedia(media, 90);
  ::setenv("XDG_CACHE_HOME", (media / "cache").c_str(), 1);
  std::vector<std::string> segments;
  for (std::ifstream in(media / "hls" / "index.m3u8"); !in.eof();) {
    std::string line;
    std::getline(in, line);
    if (line.ends_with(".ts")) segments.push_back("hls/" + line);
  }
  const auto publish = [&](size_t last) {
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
        std::to_string(last - 4) + "\n";
    for (size_t i = last - 4; i <= last; ++i) text += "#EXTINF:1.000000,\n" + segments[i] + "\n";
    std::ofstream(media / "slide.part") << text;
    std::filesystem::rename(media / "slide.part", media / "slide.m3u8");
  };
  publish(4);
  test::TMediaServer server(media);
  QTimer sliding;
  size_t last = 4;
  QObject::connect(&sliding, &QTimer::timeout, [&] {
    if (last + 1 < segments.size()) publish(++last);
  });
  sliding.start(1000);
  QWebEngineView view;
  TStreamPlayer player(*view.page()->profile());
  TStreamPlayer::AllowPlaybackWithoutGesture(*view.page());
  view.resize(640, 360);
  view.show();
  const auto wait = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  const auto eval = [&](const QString& script) {
    QVariant result;
    bool answered = false;
    view.page()->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      answered = true;
    });
    while (!answered) wait(5);
    return result;
  };
  view.load(player.PageUrl({"演示频道", "演示直播", server.Url("/slide.m3u8"), {}}));
  if (WaitForFirstFrame(view) == 0) {
    std::printf("Rewind 10 s to first frame: no frame came\n");
    std::filesystem::remove_all(media);
    return;
  }
  // Enough kept to go back 10 s twice over.
  wait(25000);
  std::vector<double> from_live;
  std::vector<double> within;
  for (int run = 0; run < runs + 1; ++run) {
    eval(QStringLiteral(
        "(function () {"
        "  const video = document.getElementById('video');"
        "  const was = video.currentTime;"
        "  const shifted = window.qelvuPlayer.state().timeshift.shifted;"
        "  window.rewound = 0;"
        "  const start = performance.now();"
        "  function onFrame(now, frame) {"
        "    const at = window.qelvuPlayer.state().timeshift;"
        "    if (at.shifted && !video.seeking && (!shifted || frame.mediaTime < was - 5))"
        "      window.rewound = now - start;"
        "    else video.requestVideoFrameCallback(onFrame);"
        "  }"
        "  video.requestVideoFrameCallback(onFrame);"
        "  document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft'}));"
        "  return 1;"
        "})()"));
    double rewound = 0;
    for (int i = 0; i < 200 && rewound == 0; ++i) {
      wait(50);
      rewound = eval(QStringLiteral("window.rewound")).toDouble();
    }
    if (rewound > 0) (run == 0 ? from_live : within).push_back(rewound);
    // Back to live for the next run within the copy: the copy plays on at the live point.
    eval(QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'End'})); 1"));
    wait(3000);
  }
  sliding.stop();
  for (const auto& [what, times] :
       {std::pair{"from live", from_live}, std::pair{"within the buffer", within}}) {
    const std::string name = std::string("Rewind 10 s to first frame (") + what + ")";
    if (times.empty()) {
      std::printf("%s: no frame came\n", name.c_str());
    } else {
      PrintValue(name, Median(times), "ms", "< 500 ms");
    }
  }
  std::filesystem::remove_all(media);
}

// CPU seconds (user + system) that process `pid` has spent; 0 when it is gone.
double ProcessCpuSeconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis, from the state (field 3) on.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of this process and of its engine's child processes (not the servers' ffmpeg).
double ProgramCpuSeconds() {
  double seconds = ProcessCpuSeconds(std::to_string(::getpid()));
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(QtWebEngineProc") == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state, ppid;
    fields >> state >> ppid;
    if (ppid == parent) seconds += ProcessCpuSeconds(pid);
  }
  return seconds;
}

// The CPU of the program and its page process while a 1080p50 stream plays, for HLS, continuous
// TS and continuous FLV made from one source: a share of one core over a stretch of playback
// after the first frame, with the frames the page decoded and dropped meanwhile.
void CpuWhilePlaying1080p50() {
  const std::filesystem::path media =
      std::filesystem::temp_directory_path() / ("qelvu-bench-1080-" + std::to_string(::getpid()));
  std::filesystem::create_directories(media / "hls");
  const std::string source = (media / "source.mp4").string();
  const std::string make =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
      "testsrc2=size=1920x1080:rate=50:duration=12"
      " -f lavfi -i sine=frequency=440:duration=12 -c:v libx264 -preset ultrafast -tune zerolatency"
      " -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 -b:v 6M -c:a aac -b:a 128k '" +
      source + "' && ffmpeg -hide_banner -loglevel error -y -i '" + source +
      "' -c copy -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename '" +
      (media / "hls" / "seg%03d.ts").string() + "' '" + (media / "hls" / "index.m3u8").string() +
      "'";
  if (std::system(make.c_str()) != 0) {
    std::printf("CPU while 1080p50 plays: ffmpeg could not make the stream\n");
    std::filesystem::remove_all(media);
    return;
  }
  test::TMediaServer server(media);
  test::TLiveServer live;
  live.Serve("/rtp/239.3.1.241:8000", "video/mp2t", test::LoopedSource(source, "mpegts"));
  live.Serve("/live/channel.flv", "video/x-flv", test::LoopedSource(source, "flv"));
  const std::pair<const char*, std::string> streams[] = {
      {"HLS", server.Url("/hls/index.m3u8")},
      {"continuous TS", live.Url("/rtp/239.3.1.241:8000")},
      {"continuous FLV", live.Url("/live/channel.flv")},
  };
  constexpr int kStretchMs = 8000;
  for (const auto& [what, url] : streams) {
    QWebEngineView view;
    TStreamPlayer player(*view.page()->profile());
    TStreamPlayer::AllowPlaybackWithoutGesture(*view.page());
    view.resize(1280, 720);
    view.show();
    const double start = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    view.load(player.PageUrl({"演示频道", "", url, {}}));
    const double first_frame = WaitForFirstFrame(view);
    if (first_frame == 0) {
      std::printf("CPU while 1080p50 plays (%s): no frame came\n", what);
      continue;
    }
    const auto frames = [&] {
      QVariantList counts;
      bool answered = false;
      view.page()->runJavaScript(
          QStringLiteral("(q => [q.totalVideoFrames, q.droppedVideoFrames])("
                         "document.getElementById('video').getVideoPlaybackQuality())"),
          [&](const QVariant& value) {
            counts = value.toList();
            answered = true;
          });
      while (!answered) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
      }
      return std::pair<int, int>(counts.value(0).toInt(), counts.value(1).toInt());
    };
    const auto [decoded_before, dropped_before] = frames();
    const double cpu_before = ProgramCpuSeconds();
    const double wall_before = Now();
    QEventLoop stretch;
    QTimer::singleShot(kStretchMs, &stretch, &QEventLoop::quit);
    stretch.exec();
    const double cpu = ProgramCpuSeconds() - cpu_before;
    const double wall = Now() - wall_before;
    const auto [decoded_after, dropped_after] = frames();
    // One run: the first frame of a stream at a broadcast's rate, beside the small streams'.
    std::printf("Play to first frame (1080p50 %s at 6 Mbit/s): %.0f ms, one run\n", what,
                first_frame - start);
    std::printf(
        "CPU while 1080p50 plays (%s): %.0f %% of one core (program and page processes), "
        "%d frames decoded, %d dropped in %.1f s\n",
        what, 100.0 * cpu / wall, decoded_after - decoded_before, dropped_after - dropped_before,
        wall);
  }
  std::filesystem::remove_all(media);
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
  // The figures stand alone on the terminal, as the program's own start does.
  qelvu::QuietEngineLogs();
  qelvu::RegisterPlayerScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  qelvu::bench::PlayToFirstFrame(qelvu::bench::Runs(5));
  // The 1080p50 stretch takes a while: the smoke run leaves it out.
  const bool cpu = !(argc > 1 && std::strcmp(argv[1], "--no-cpu") == 0);
  if (cpu) qelvu::bench::CpuWhilePlaying1080p50();
  // The lines the switch keeps as working go to a folder of the bench's own.
  const std::string data =
      std::filesystem::temp_directory_path() / ("qelvu-bench-data-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  qelvu::bench::SwitchToNextLine(qelvu::bench::Runs(5));
  std::filesystem::remove_all(data);
  qelvu::bench::RewindTenSeconds(qelvu::bench::Runs(5));
  return 0;
}
