// The real window on a private session bus, as the desktop meets it: playerctl shows the
// channel playing in the real engine and steers it (pause, next and previous through the
// category), a recording screen saver sees the screen kept on only while a stream actually
// plays, the keys act on the player, and the engine shows no player of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "browser/browser_host.h"
#include "channels/source_list.h"
#include "desktop/engine_media.h"
#include "desktop/media_player.h"
#include "fake_main_view.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "logos/logo_cache.h"
#include "player/stream_player.h"
#include "support/media_server.h"
#include "support/session_bus.h"
#include "support/temp_folder.h"
#include "test_addresses.h"
#include "widgets/status_bar.h"
#include "widgets/styled_tree_view.h"

namespace qelvu {
namespace {

using test::G;
using test::RunOnBus;
using test::SpinUntil;
using test::TInhibitRecorder;
using test::TSessionBus;

constexpr int kPlayLimitMs = 60000;

// The engine fixes its schemes when the application starts, which the test main does.
const bool kSchemeRegistered = (RegisterPlayerScheme(), true);

class DesktopMediaTest : public ::testing::Test {
 protected:
  // One bus and one set of streams for the program: the engine and the session bus of the
  // process are fixed by the first window.
  static void SetUpTestSuite() {
    ASSERT_TRUE(kSchemeRegistered);
    bus_ = new TSessionBus;
    ASSERT_FALSE(bus_->Address().isEmpty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8().constData(), 1);
    TurnOffEngineMediaControls();
    media_ = std::filesystem::temp_directory_path() /
             ("qelvu-desktop-media-" + std::to_string(::getpid()));
    std::filesystem::create_directories(media_);
    // Long enough not to end while the test steers it, on a busy machine too.
    test::MakeTestMedia(media_, 60);
    // And one short enough to play to its end.
    test::MakeTestMedia(media_ / "short", 5);
    // Two languages, long enough to outlast its test.
    test::MakeTwoLanguageStream(media_, 40);
    std::filesystem::create_directories(media_ / "tv");
    std::ofstream(media_ / "tv" / "dir.html")
        << "<html><body><p>a directory channel</p></body></html>";
    server_ = new test::TMediaServer(media_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete bus_;
    std::filesystem::remove_all(media_);
  }

  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    recorder_ = std::make_unique<TInhibitRecorder>(*bus_, TInhibitRecorder::TService::ScreenSaver,
                                                   QStringLiteral("Qelvu"));
    // The directory's pages come from the loopback server too.
    TSiteAddresses addresses = test::kAddresses;
    addresses.DirectoryBaseUrl = server_->Url("/");
    window_ = std::make_unique<TMainWindow>(services_, addresses);
    const std::string options = EncodeChannelOptions({"http://lists.test/tv.m3u", {}});
    const auto line = [&](const char* name, const std::string& path) {
      return G("直播|") + G(name) + "|" + server_->Url(path) + "|" + options + "|\r\n";
    };
    window_->controller().FillChannelTree(
        line("频道一", "/hls/index.m3u8") + line("频道二", "/clip.mp4") +
        line("频道三", "/missing.m3u8") + G("地方|目录频道|tv/dir.html|\r\n"));
    window_->show();
  }

  std::string Playerctl(const QStringList& arguments) {
    const test::TToolRun run =
        RunOnBus(*bus_, QStringLiteral("playerctl"),
                 QStringList{QStringLiteral("-p"), QStringLiteral("qelvu")} << arguments);
    EXPECT_EQ(run.exit_code, 0) << arguments.join(' ').toStdString() << ": " << run.err;
    std::string out = run.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Waits until playerctl says `expected` for `arguments`.
  bool PlayerctlSays(const QStringList& arguments, const std::string& expected) {
    std::string said;
    const bool ok =
        SpinUntil([&] { return (said = Playerctl(arguments)) == expected; }, kPlayLimitMs);
    EXPECT_EQ(said, expected) << arguments.join(' ').toStdString();
    return ok;
  }
  bool Titled(const char* name, const char* category = "直播") {
    return PlayerctlSays({"metadata", "--format", "{{xesam:album}}/{{xesam:title}}"},
                         std::string(category) + "/" + name);
  }
  // The program keeps the screen on (1) or not (0), as the screen saver sees it.
  bool Inhibited(int active) {
    const bool ok = SpinUntil([&] { return recorder_->Active() == active; }, kPlayLimitMs);
    std::string calls;
    for (const std::string& call : recorder_->Calls()) calls += call + "\n";
    EXPECT_EQ(recorder_->Active(), active) << calls;
    return ok;
  }
  bool VideoPaused() {
    auto* pane = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
    bool done = false;
    bool paused = false;
    pane->Page()->runJavaScript(QStringLiteral("document.querySelector('video').paused"),
                                [&](const QVariant& v) {
                                  paused = v.toBool();
                                  done = true;
                                });
    SpinUntil([&] { return done; }, 10000);
    return paused;
  }
  // As the keyboard sends them: QTest knows no media keys.
  static void Press(QWidget* receiver, Qt::Key key) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ")
                         : key == Qt::Key_A   ? QStringLiteral("a")
                                              : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(receiver, &press);
    QApplication::sendEvent(receiver, &release);
  }

  static inline TSessionBus* bus_ = nullptr;
  static inline std::filesystem::path media_;
  static inline test::TMediaServer* server_ = nullptr;
  test::TTempFolder home_;
  test::RecordingServices services_;
  std::unique_ptr<TInhibitRecorder> recorder_;
  std::unique_ptr<TMainWindow> window_;
};

TEST_F(DesktopMediaTest, PlayerctlFollowsAndSteersTheChannelAndTheScreenStaysOnWhilePlaying) {
  test::TPropertiesListener listener(*bus_, QString::fromLatin1(kMprisServiceName),
                                     QString::fromLatin1(kMprisObjectPath));
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  ASSERT_TRUE(Titled("频道一"));
  EXPECT_EQ(Playerctl({"metadata", "xesam:url"}), server_->Url("/hls/index.m3u8"));
  ASSERT_TRUE(Inhibited(1));
  EXPECT_EQ(Playerctl({"status"}), "Playing");
  // One player on the bus: the engine's own is off.
  for (const QString& name : bus_->Names()) {
    EXPECT_FALSE(name.startsWith(QStringLiteral("org.mpris.MediaPlayer2.chromium")))
        << name.toStdString();
  }

  Playerctl({"play-pause"});
  ASSERT_TRUE(Inhibited(0));
  EXPECT_TRUE(VideoPaused());
  EXPECT_TRUE(PlayerctlSays({"status"}, "Paused"));
  Playerctl({"play-pause"});
  ASSERT_TRUE(Inhibited(1));
  EXPECT_FALSE(VideoPaused());

  struct Step {
    const char* command;
    const char* title;
    int inhibited;  // once it has settled
    const char* status;
  };
  const Step steps[] = {
      {"next", "频道二", 1, "Playing"},
      {"next", "频道三", 0, "Stopped"},  // fails: the screen may blank
      {"next", "频道一", 1, "Playing"},  // round within the category
      {"previous", "频道三", 0, "Stopped"},
      {"previous", "频道二", 1, "Playing"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.command) + " to " + s.title);
    Playerctl({s.command});
    ASSERT_TRUE(Titled(s.title));
    EXPECT_TRUE(PlayerctlSays({"status"}, s.status));
    EXPECT_TRUE(Inhibited(s.inhibited));
  }
  EXPECT_EQ(recorder_->MostActive(), 1);

  const std::vector<std::string> heard = listener.Heard();
  for (const char* change : {"PlaybackStatus=Paused", "PlaybackStatus=Stopped", "Metadata="}) {
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const std::string& line) {
      return line.find(change) != std::string::npos;
    })) << change;
  }

  // Closing the window gives the screen back.
  window_.reset();
  EXPECT_TRUE(Inhibited(0));
}

// A live channel paused from the desktop plays on behind live when it resumes: the page says how
// far ("时移 -"), the desktop may seek within what was kept, and the page's "回到直播" is live
// again, which the desktop then reports as it does any live channel.
TEST_F(DesktopMediaTest, APausedLiveChannelResumesBehindLiveAndTheDesktopSeeksWithinIt) {
  const test::TSlidingPlaylist sliding(media_, "hls/index.m3u8");
  ASSERT_GE(sliding.segments(), 40u);
  const std::string options = EncodeChannelOptions({"http://lists.test/tv.m3u", {}});
  window_->controller().FillChannelTree(G("直播|") + G("滑动频道") + "|" +
                                        server_->Url("/slide.m3u8") + "|" + options + "|\r\n");
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  ASSERT_TRUE(Titled("滑动频道"));
  ASSERT_TRUE(Inhibited(1));
  const auto property = [&](const char* name) {
    const test::TToolRun run =
        RunOnBus(*bus_, QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                  QStringLiteral("--dest=") + QString::fromLatin1(kMprisServiceName),
                  QString::fromLatin1(kMprisObjectPath),
                  QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                  QStringLiteral("string:org.mpris.MediaPlayer2.Player"),
                  QStringLiteral("string:") + QString::fromLatin1(name)});
    return run.out;
  };
  const auto seekable = [&] {
    return property("CanSeek").find("boolean true") != std::string::npos;
  };
  // Live as it comes: nothing to seek.
  EXPECT_FALSE(seekable());
  EXPECT_TRUE(property("CanPause").find("boolean true") != std::string::npos);

  Playerctl({"pause"});
  EXPECT_TRUE(PlayerctlSays({"status"}, "Paused"));
  SpinUntil([] { return false; }, 5000);
  Playerctl({"play"});
  ASSERT_TRUE(SpinUntil(seekable, kPlayLimitMs));
  auto* pane = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
  const auto page_text = [&](const QString& script) {
    bool got = false;
    QString text;
    pane->Page()->runJavaScript(script, [&](const QVariant& v) {
      text = v.toString();
      got = true;
    });
    SpinUntil([&] { return got; }, 10000);
    return text.toStdString();
  };
  EXPECT_TRUE(SpinUntil(
      [&] {
        return page_text(QStringLiteral("document.getElementById('timeshift-behind').textContent"))
            .starts_with("时移 -00:0");
      },
      10000));
  const auto seconds = [&](const QStringList& arguments) {
    return std::atof(Playerctl(arguments).c_str());
  };
  const double length = seconds({"metadata", "mpris:length"}) / 1e6;
  EXPECT_GT(length, 5) << property("Metadata");
  // It plays on from where it was paused, near the start of what was kept.
  ASSERT_TRUE(SpinUntil([&] { return seconds({"position"}) > 4; }, 20000));
  EXPECT_LT(seconds({"position"}), length);
  // The desktop goes to a point of what was kept, then on from there.
  Playerctl({"position", "0.5"});
  EXPECT_TRUE(SpinUntil([&] { return seconds({"position"}) < 2.5; }, 10000))
      << seconds({"position"});
  const double at = seconds({"position"});
  Playerctl({"position", "3+"});
  EXPECT_TRUE(SpinUntil([&] { return seconds({"position"}) > at + 2.5; }, 10000))
      << seconds({"position"});

  page_text(QStringLiteral("document.getElementById('timeshift-live').click(); ''"));
  EXPECT_TRUE(SpinUntil([&] { return !seekable(); }, 10000));
  EXPECT_EQ(Playerctl({"status"}), "Playing");
}

// Catch-up in the real window and engine: a programme from its start plays from an archive that
// answers only its times, "返回直播" in the page has the window play the channel live again,
// and a refused programme says so in the status pane.
TEST_F(DesktopMediaTest, CatchupPlaysThenTheWindowFollowsThePageBackToLive) {
  // The window's first tick has passed: it plays nothing of its own later.
  ASSERT_TRUE(SpinUntil([&] { return services_.scrapes > 0; }));
  const char* const zone = std::getenv("TZ");
  const std::string saved_zone = zone ? zone : "";
  const int64_t now = std::time(nullptr);
  // A zone in which it is about noon, so that the day's list holds both programmes.
  ::setenv("TZ", ("QLV" + std::to_string(static_cast<int>(now / 3600 % 24) - 12)).c_str(), 1);
  ::tzset();
  const int64_t start = now - 600;
  const int64_t stop = now + 1200;
  test::TMediaServer archive(media_);
  archive.RequireQuery("/archive.m3u8",
                       "playseek=" + std::to_string(start) + "-" + std::to_string(stop));
  archive.Redirect("/archive.m3u8", "/hls/index.m3u8");
  {
    const auto stamp = [](int64_t time) {
      std::string utc = FormatUtc(time);
      std::erase_if(utc, [](char c) { return c == '-' || c == ':' || c == 'T' || c == 'Z'; });
      return utc + " +0000";
    };
    const std::string xml =
        "<tv><channel id=\"CU\"><display-name>CU</display-name></channel>"
        "<programme channel=\"CU\" start=\"" +
        stamp(now - 4200) + "\" stop=\"" + stamp(start) +
        "\"><title>以前</title></programme><programme channel=\"CU\" start=\"" + stamp(start) +
        "\" stop=\"" + stamp(stop) + "\"><title>正在播</title></programme></tv>";
    TGuideStore store(TGuideStore::DefaultPath());
    TMemoryInput input(xml);
    store.Import("g", input, {{"CU", "", ""}}, TImportOptions{now - 86400, now + 86400, {}});
  }
  TChannelOptions options{"http://lists.test/tv.m3u", {}};
  options.tags.tvg_id = "CU";
  options.tags.catchup = "default";
  options.tags.catchup_source =
      archive.Url("/archive.m3u8") + "?playseek=${(b)timestamp}-${(e)timestamp}";
  window_->controller().FillChannelTree(G("回看|回看频道|") + archive.Url("/hls/index.m3u8") + "|" +
                                        EncodeChannelOptions(options) + "|\r\n");
  window_->tv1().Select(TreeNode::Channel(0, 0));
  window_->controller().tv1Change();

  auto* pane = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
  const auto eval = [&](const QString& script) {
    QVariant result;
    bool done = false;
    pane->Page()->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    SpinUntil([&] { return done; }, 10000);
    return result;
  };
  const auto playing = [&] {
    return eval(QStringLiteral("window.qelvuPlayer ? qelvuPlayer.state().currentTime : 0"))
               .toDouble() > 0.5;
  };
  ASSERT_TRUE(window_->controller().ProgrammeFromStart(1));
  ASSERT_TRUE(SpinUntil(playing, kPlayLimitMs));
  const QUrl caught_up = pane->Page()->url();
  EXPECT_TRUE(QUrlQuery(caught_up).hasQueryItem(QStringLiteral("live")))
      << caught_up.toString().toStdString();

  eval(QStringLiteral("document.getElementById('live').click(); 1"));
  // The window plays the channel live again: a load of its own (another mark), no catch-up.
  ASSERT_TRUE(SpinUntil(
      [&] {
        const QUrl url = pane->Page()->url();
        return QUrlQuery(url).queryItemValue(QStringLiteral("line")) !=
                   QUrlQuery(caught_up).queryItemValue(QStringLiteral("line")) &&
               !QUrlQuery(url).hasQueryItem(QStringLiteral("live"));
      },
      kPlayLimitMs));
  EXPECT_EQ(
      QUrlQuery(pane->Page()->url()).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded),
      QString::fromStdString(archive.Url("/hls/index.m3u8")));
  EXPECT_TRUE(SpinUntil(playing, kPlayLimitMs));
  EXPECT_FALSE(window_->controller().BackToLive());

  // A programme the archive does not keep.
  ASSERT_TRUE(window_->controller().ProgrammeFromStart(0));
  auto* status = window_->findChild<TStatusPane*>(QStringLiteral("statusPane1"));
  EXPECT_TRUE(SpinUntil(
      [&] { return status->Caption() == QStringLiteral("回看不可用：服务器返回 404（未找到）"); },
      kPlayLimitMs))
      << status->Caption().toStdString();
  if (zone) {
    ::setenv("TZ", saved_zone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(DesktopMediaTest, SpaceAndTheMediaKeysActOnThePlayerWhereTheyAreNotText) {
  window_->activateWindow();
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  ASSERT_TRUE(Inhibited(1));
  struct Case {
    const char* name;
    const char* receiver;  // tv1, edt1
    Qt::Key key;
    const char* status;
    const char* title;
  };
  const Case cases[] = {
      {"Space in the tree pauses", "tv1", Qt::Key_Space, "Paused", "频道一"},
      {"Space in the search box is text", "edt1", Qt::Key_Space, "Paused", "频道一"},
      {"Space in the tree resumes", "tv1", Qt::Key_Space, "Playing", "频道一"},
      {"the pause key", "edt1", Qt::Key_MediaTogglePlayPause, "Paused", "频道一"},
      {"the next key", "tv1", Qt::Key_MediaNext, "Playing", "频道二"},
      {"the stop key", "tv1", Qt::Key_MediaStop, "Stopped", "频道二"},
      {"the play key after a stop", "tv1", Qt::Key_MediaPlay, "Playing", "频道二"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* receiver = window_->findChild<QWidget*>(QString::fromLatin1(c.receiver));
    Press(receiver, c.key);
    EXPECT_TRUE(PlayerctlSays({"status"}, c.status));
    EXPECT_TRUE(Titled(c.title));
  }
  EXPECT_EQ(window_->findChild<QLineEdit*>(QStringLiteral("edt1"))->text(), QStringLiteral(" "));

  // A directory channel's page plays while shown, and keeps its keys.
  window_->controller().mnuPlayClick(TreeNode::Channel(1, 0));
  ASSERT_TRUE(Titled("目录频道", "地方"));
  auto* pane = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
  ASSERT_TRUE(SpinUntil([&] {
    return pane->Page()->url().path() == QStringLiteral("/tv/dir.html");
  })) << pane->Page()->url().toString().toStdString();
  QWidget* page = pane->View()->focusProxy();
  page->setFocus();
  ASSERT_TRUE(SpinUntil([&] { return page->hasFocus(); }));
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_MediaNext, Qt::Key_MediaStop}) {
    Press(page, key);
  }
  EXPECT_TRUE(PlayerctlSays({"status"}, "Playing"));
  EXPECT_TRUE(Titled("目录频道", "地方"));
}

// `A` goes to the next sound track of the channel that plays (not in the search box, where it is
// text); the channel's menu shows the tracks, and the channel plays the sound chosen when it
// plays again, in another run too.
TEST_F(DesktopMediaTest, ASwitchesTheSoundAndTheChannelKeepsTheChoice) {
  const std::string options = EncodeChannelOptions({"http://lists.test/tv.m3u", {}});
  const std::string list = G("直播|") + G("双语台") + "|" + server_->Url("/dual/master.m3u8") +
                           "|" + options + "|\r\n" + G("直播|") + G("频道一") + "|" +
                           server_->Url("/hls/index.m3u8") + "|" + options + "|\r\n";
  window_->controller().FillChannelTree(list);
  window_->activateWindow();
  const auto tracks = [&] {
    auto* pane = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
    QVariantMap state;
    bool done = false;
    pane->Page()->runJavaScript(
        QStringLiteral("window.qelvuPlayer ? window.qelvuPlayer.state() : null"),
        [&](const QVariant& value) {
          state = value.toMap();
          done = true;
        });
    SpinUntil([&] { return done; }, 10000);
    return std::pair(state.value("audioTracks").toList().size(),
                     state.value("audioTrack", -1).toInt());
  };
  // What the window's menu on the channel that plays offers under "声音", the checked one marked.
  const auto sound_menu = [&] {
    auto* view = window_->findChild<TStyledTreeView*>(QStringLiteral("tv1"));
    const QAbstractItemModel& model = *view->model();
    // The list's own category, below the pinned ones (the recently watched).
    QModelIndex category;
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.index(row, 0).data().toString().startsWith(QStringLiteral("直播")))
        category = model.index(row, 0);
    }
    QPoint pos;
    QMenu* menu = nullptr;
    emit view->OnNodeContextMenu(model.index(0, 0, category), pos, menu);
    if (menu == nullptr) return QStringList();
    QStringList items;
    for (const QAction* action : menu->actions()) {
      if (action->menu() == nullptr || action->text() != QStringLiteral("声音")) continue;
      for (const QAction* track : action->menu()->actions())
        items << (track->isChecked() ? "* " : "") + track->text();
    }
    return items;
  };

  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  ASSERT_TRUE(SpinUntil([&] { return tracks() == std::pair(qsizetype{2}, 0); }, kPlayLimitMs));
  ASSERT_TRUE(SpinUntil([&] { return sound_menu().size() == 2; }));
  EXPECT_EQ(sound_menu().at(0), QStringLiteral("* 粤语"));
  Press(window_->findChild<QWidget*>(QStringLiteral("tv1")), Qt::Key_A);
  EXPECT_TRUE(SpinUntil([&] { return tracks().second == 1; }, kPlayLimitMs));
  EXPECT_TRUE(SpinUntil([&] { return sound_menu().at(1).startsWith("* "); }));
  auto* search = window_->findChild<QLineEdit*>(QStringLiteral("edt1"));
  Press(search, Qt::Key_A);
  QTest::qWait(1500);
  EXPECT_EQ(tracks().second, 1);
  EXPECT_EQ(search->text(), QStringLiteral("a"));
  search->clear();

  // Another channel, then this one again: its sound is the one chosen.
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 1));
  ASSERT_TRUE(Titled("频道一"));
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  ASSERT_TRUE(Titled("双语台"));
  EXPECT_TRUE(SpinUntil([&] { return tracks() == std::pair(qsizetype{2}, 1); }, kPlayLimitMs));

  // A later run keeps it.
  window_.reset();
  window_ = std::make_unique<TMainWindow>(services_, test::kAddresses);
  window_->controller().FillChannelTree(list);
  window_->show();
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  EXPECT_TRUE(SpinUntil([&] { return tracks() == std::pair(qsizetype{2}, 1); }, kPlayLimitMs));
}

// A file played to its end stands stopped as the desktop sees it, saying so in the pane rather than
// standing on its last picture, and Play starts it again; a stop leaves the pane dark and saying
// so, not blank white.
TEST_F(DesktopMediaTest, TheEndOfAFileAndAStopShowThatThePlayerStopped) {
  window_->controller().FillChannelTree(
      G("直播|") + G("短片") + "|" + server_->Url("/short/clip.mp4") + "|" +
      EncodeChannelOptions({"http://lists.test/tv.m3u", {}}) + "|\r\n");
  auto* pane = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
  const auto eval = [&](const char* script) {
    QString result;
    bool done = false;
    pane->Page()->runJavaScript(QString::fromLatin1(script), [&](const QVariant& value) {
      result = value.toString();
      done = true;
    });
    SpinUntil([&] { return done; }, 10000);
    return result;
  };
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  ASSERT_TRUE(Titled("短片"));
  ASSERT_TRUE(Inhibited(1));
  EXPECT_TRUE(PlayerctlSays({"status"}, "Stopped"));
  EXPECT_TRUE(Inhibited(0));
  EXPECT_EQ(eval("document.getElementById('status').textContent"), QStringLiteral("播放结束"));
  Playerctl({"play"});
  EXPECT_TRUE(Inhibited(1));
  EXPECT_TRUE(PlayerctlSays({"status"}, "Playing"));

  Playerctl({"stop"});
  EXPECT_TRUE(PlayerctlSays({"status"}, "Stopped"));
  EXPECT_TRUE(SpinUntil([&] {
    return eval("document.body ? document.body.textContent : ''") == QStringLiteral("已停止");
  }));
  EXPECT_EQ(eval("getComputedStyle(document.body).backgroundColor"),
            QStringLiteral("rgb(0, 0, 0)"));
}

// The programme on now is the artist, changing at its end; the logo cached for the row is the
// art, as a file: URL.
TEST_F(DesktopMediaTest, TheProgrammeOnNowAndTheCachedLogoShowInTheMetadata) {
  const int64_t now = std::time(nullptr);
  {
    const auto stamp = [](int64_t time) {
      const std::string utc = FormatUtc(time);  // as XMLTV writes it: 20260817120000 +0000
      return utc.substr(0, 4) + utc.substr(5, 2) + utc.substr(8, 2) + utc.substr(11, 2) +
             utc.substr(14, 2) + utc.substr(17, 2) + " +0000";
    };
    // The first programme ends soon, while the channel plays.
    const std::string xml =
        "<tv><channel id=\"C1\"><display-name>C1</display-name></channel>"
        "<programme channel=\"C1\" start=\"" +
        stamp(now - 600) + "\" stop=\"" + stamp(now + 30) +
        "\"><title>新闻</title></programme>"
        "<programme channel=\"C1\" start=\"" +
        stamp(now + 30) + "\" stop=\"" + stamp(now + 3600) +
        "\"><title>电视剧</title></programme></tv>";
    TGuideStore store(TGuideStore::DefaultPath());
    TMemoryInput input(xml);
    store.Import("g", input, {{"C1", "", ""}}, TImportOptions{now - 86400, now + 86400, {}});
  }
  QImage logo(32, 32, QImage::Format_RGB32);
  logo.fill(Qt::darkGreen);
  ASSERT_TRUE(logo.save(QString::fromStdString((media_ / "logo.png").string()), "PNG"));
  TChannelOptions options{"http://lists.test/tv.m3u", {}};
  options.tags.tvg_id = "C1";
  options.tags.tvg_logo = server_->Url("/logo.png");
  window_->controller().FillChannelTree(G("直播|") + G("频道一") + "|" +
                                        server_->Url("/hls/index.m3u8") + "|" +
                                        EncodeChannelOptions(options) + "|\r\n");
  window_->tv1().Expand(TreeNode::Category(0));
  test::TPropertiesListener listener(*bus_, QString::fromLatin1(kMprisServiceName),
                                     QString::fromLatin1(kMprisObjectPath));
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  ASSERT_TRUE(Titled("频道一"));
  const std::string art =
      QUrl::fromLocalFile(QString::fromStdString((TLogoDiskCache::DefaultFolder() /
                                                  TLogoDiskCache::KeyOf(options.tags.tvg_logo))
                                                     .string()))
          .toString()
          .toStdString();
  // A key not there yet reads as empty (plain "metadata KEY" fails until it is).
  EXPECT_TRUE(PlayerctlSays({"metadata", "--format", "{{xesam:artist}}"}, "新闻"));
  EXPECT_TRUE(PlayerctlSays({"metadata", "--format", "{{mpris:artUrl}}"}, art));
  EXPECT_TRUE(PlayerctlSays({"metadata", "--format", "{{xesam:artist}}"}, "电视剧"));
  const std::vector<std::string> heard = listener.Heard();
  for (const char* key : {"xesam:artist", "mpris:artUrl"}) {
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const std::string& line) {
      return line.find("Metadata=") != std::string::npos && line.find(key) != std::string::npos;
    })) << key;
  }
}

// `[` and `]` pressed in the player's page move to the previous and next line of the channel that
// plays, as they do in the tree; the player's caption names the line.
TEST_F(DesktopMediaTest, BracketsInThePlayerMoveBetweenTheLines) {
  const std::string options = EncodeChannelOptions({"http://lists.test/tv.m3u", {}});
  const std::string lines[] = {server_->Url("/hls/index.m3u8"), server_->Url("/clip.mp4"),
                               server_->Url("/missing.m3u8")};
  window_->controller().FillChannelTree(
      G("直播|频道一|") + lines[0] + "|" + options + "|\r\n" + G("直播|频道一 高清|") + lines[1] +
      "|" + options + "|\r\n" + G("直播|频道一 (1080p)|") + lines[2] + "|" + options + "|\r\n");
  window_->activateWindow();
  // The first tick plays the channel watched last from its first line: it must not come
  // between the keys and the lines they chose.
  const auto* first_tick = window_->findChild<QTimer*>(QStringLiteral("tmr1"));
  ASSERT_NE(first_tick, nullptr);
  ASSERT_TRUE(SpinUntil([first_tick] { return !first_tick->isActive(); }));
  window_->controller().mnuPlayClick(TreeNode::Channel(0, 0));
  auto* pane = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
  const auto shown = [pane](const std::string& line, const char* caption) {
    return SpinUntil([&] {
      const QUrlQuery query(pane->Page()->url());
      return query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded).toStdString() ==
                 line &&
             query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded) ==
                 QString::fromUtf8(caption);
    });
  };
  ASSERT_TRUE(shown(lines[0], "频道一  线路 1/3")) << pane->Page()->url().toString().toStdString();
  QWidget* page = pane->View()->focusProxy();
  ASSERT_NE(page, nullptr);
  page->setFocus();
  ASSERT_TRUE(SpinUntil([&] { return page->hasFocus(); }));
  struct Step {
    Qt::Key key;
    const char* text;
    size_t line;
    const char* caption;
  };
  for (const Step& step : {Step{Qt::Key_BracketRight, "]", 1, "频道一  线路 2/3"},
                           Step{Qt::Key_BracketLeft, "[", 0, "频道一  线路 1/3"}}) {
    SCOPED_TRACE(step.text);
    QTest::keyClick(page, step.key, Qt::NoModifier);
    EXPECT_EQ(window_->controller().lines().Current(), step.line);
    EXPECT_TRUE(shown(lines[step.line], step.caption))
        << pane->Page()->url().toString().toStdString();
  }
}

}  // namespace
}  // namespace qelvu
