// The player and the screen-saver inhibition on a private session bus: what playerctl shows and
// sends, the change signals, and the inhibitions a recording screen saver (or portal) sees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/engine_media.h"
#include "desktop/media_player.h"
#include "desktop/notifier.h"
#include "desktop/screen_saver_inhibitor.h"
#include "support/session_bus.h"

namespace qelvu {
namespace {

using test::RunOnBus;
using test::SpinUntil;
using test::TInhibitRecorder;
using test::TSessionBus;

// Strips the newlines and spaces a tool prints after its output.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class DesktopBusTest : public ::testing::Test {
 protected:
  // A fresh connection name per test from the counter, since Qt keeps named connections for the
  // whole process; the bus must have an address before anything connects to it.
  DesktopBusTest() : program_name_(QStringLiteral("qelvu-program-%1").arg(++count_)) {
    EXPECT_FALSE(bus_.Address().isEmpty());
  }
  // Drops the named connection, so nothing from this test stays on it.
  ~DesktopBusTest() override { QDBusConnection::disconnectFromBus(program_name_); }

  // The program's own connection, as the session bus would be.
  QDBusConnection ProgramBus() const { return bus_.Connect(program_name_); }

  // Runs playerctl on the private bus, choosing the player by "-p qelvu", and expects it to
  // succeed.
  std::string Playerctl(const QStringList& arguments) {
    const test::TToolRun run =
        RunOnBus(bus_, QStringLiteral("playerctl"),
                 QStringList{QStringLiteral("-p"), QStringLiteral("qelvu")} << arguments);
    EXPECT_TRUE(run.finished && run.exit_code == 0)
        << arguments.join(' ').toStdString() << ": " << run.err;
    return Trimmed(run.out);
  }

  // A property as another program reads it, lists joined by commas.
  std::string Property(const char* interface, const char* name) {
    const test::TToolRun run =
        RunOnBus(bus_, QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                  QStringLiteral("--dest=") + QString::fromLatin1(kMprisServiceName),
                  QString::fromLatin1(kMprisObjectPath),
                  QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                  QStringLiteral("string:") + QString::fromLatin1(interface),
                  QStringLiteral("string:") + QString::fromLatin1(name)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // "variant Qelvu", "variant boolean true", "variant array [ a b ]", "variant double 0.5".
    QStringList words = QString::fromStdString(run.out).simplified().split(QLatin1Char(' '));
    for (const char* type : {"variant", "boolean", "double", "array", "[", "]"}) {
      words.removeAll(QString::fromLatin1(type));
    }
    return words.join(QLatin1Char(',')).toStdString();
  }
  std::string RootProperty(const char* name) { return Property("org.mpris.MediaPlayer2", name); }

  // Sets a property of the player's interface as another program would, with `value` in
  // dbus-send's notation ("double:0.5").
  void SetPlayerProperty(const char* name, const char* value) {
    // Sets the property through Properties.Set as another program would, with no help from the
    // player's own code.
    const test::TToolRun run =
        RunOnBus(bus_, QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                  QStringLiteral("--dest=") + QString::fromLatin1(kMprisServiceName),
                  QString::fromLatin1(kMprisObjectPath),
                  QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                  QStringLiteral("string:org.mpris.MediaPlayer2.Player"),
                  QStringLiteral("string:") + QString::fromLatin1(name),
                  QStringLiteral("variant:") + QString::fromLatin1(value)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }

  // Counts fixtures across the process, so every test gets a different connection name.
  static inline int count_ = 0;
  TSessionBus bus_;
  const QString program_name_;
};

// Name, desktop entry, MIME types and URI schemes, as the root properties below read them back.
TPlayerIdentity Identity() {
  return {"Qelvu",
          "org.qelvu.Qelvu",
          {QStringLiteral("audio/x-mpegurl")},
          {QStringLiteral("http"), QStringLiteral("file")}};
}

// Fields in the order track id, title, album, artist, art URL, URL, as the metadata format below
// prints them.
const TMediaMetadata kPlaying{
    "/org/qelvu/play/3", "CCTV-1 综合",          "央视频道",
    "新闻联播",          "file:///tmp/logo.png", "http://127.0.0.1:9/live.m3u8"};

TEST_F(DesktopBusTest, PlayerctlShowsWhatPlaysAndTheRootProperties) {
  TMprisPlayer player(ProgramBus(), Identity());
  ASSERT_EQ(player.ServiceName(), QString::fromLatin1(kMprisServiceName));
  // Before any channel the player reports Stopped.
  EXPECT_EQ(Playerctl({"status"}), "Stopped");
  player.SetHasChannel(true);
  player.SetMetadata(kPlaying);
  player.SetStatus(TPlaybackStatus::Playing);
  // playerctl prints the track id, an object path, in quotes.
  EXPECT_EQ(Playerctl({"metadata", "--format",
                       "{{mpris:trackid}}|{{xesam:title}}|{{xesam:album}}|{{xesam:artist}}|"
                       "{{mpris:artUrl}}|{{xesam:url}}"}),
            "'/org/qelvu/play/3'|CCTV-1 综合|央视频道|新闻联播|file:///tmp/logo.png|"
            "http://127.0.0.1:9/live.m3u8");
  EXPECT_EQ(Playerctl({"status"}), "Playing");
  // A channel without a programme or a logo leaves those out.
  player.SetMetadata({"/org/qelvu/play/4", "湖南卫视", "卫视", "", "", "http://127.0.0.1:9/h"});
  EXPECT_EQ(
      Playerctl({"metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{mpris:artUrl}}"}),
      "湖南卫视||");

  struct Case {
    const char* property;
    const char* expected;
  };
  const Case cases[] = {
      {"Identity", "Qelvu"},
      {"DesktopEntry", "org.qelvu.Qelvu"},
      {"CanQuit", "true"},
      {"CanRaise", "true"},
      {"CanSetFullscreen", "true"},
      {"Fullscreen", "false"},
      {"SupportedMimeTypes", "audio/x-mpegurl"},
      {"SupportedUriSchemes", "http,file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RootProperty(c.property), c.expected) << c.property;
  }
}

TEST_F(DesktopBusTest, PlayerctlCommandsReachTheOwner) {
  TMprisPlayer player(ProgramBus(), Identity());
  player.SetHasChannel(true);
  std::vector<std::string> heard;
  // Each callback pushes its own name, so a command reaches the owner only if exactly its name is
  // heard.
  const auto hear = [&heard](const char* what) {
    return [&heard, what] { heard.push_back(what); };
  };
  player.OnPlay = hear("Play");
  player.OnPause = hear("Pause");
  player.OnPlayPause = hear("PlayPause");
  player.OnStop = hear("Stop");
  player.OnNext = hear("Next");
  player.OnPrevious = hear("Previous");
  // std::to_string prints six decimals, so 0.25 is heard as "0.250000".
  player.OnSetVolume = [&heard](double volume) {
    heard.push_back("Volume " + std::to_string(volume));
  };
  struct Case {
    QStringList command;
    const char* heard;
  };
  const Case cases[] = {
      {{"play-pause"}, "PlayPause"},
      {{"play"}, "Play"},
      {{"pause"}, "Pause"},
      {{"stop"}, "Stop"},
      {{"next"}, "Next"},
      {{"previous"}, "Previous"},
      {{"volume", "0.25"}, "Volume 0.250000"},
  };
  for (const Case& c : cases) {
    heard.clear();
    Playerctl(c.command);
    // Commands arrive through the event loop, so the test spins until one is heard.
    EXPECT_TRUE(SpinUntil([&] { return !heard.empty(); }, 5000)) << c.heard;
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
  }
}

TEST_F(DesktopBusTest, AVolumeFromTheBusIsClampedAndOneThatIsNoNumberIgnored) {
  TMprisPlayer player(ProgramBus(), Identity());
  // As the window answers: the volume asked for becomes the player's.
  int asked = 0;
  player.OnSetVolume = [&](double volume) {
    ++asked;
    player.SetVolume(volume);
  };
  player.SetVolume(0.75);
  test::TPropertiesListener listener(bus_, QString::fromLatin1(kMprisServiceName),
                                     QString::fromLatin1(kMprisObjectPath));
  struct Case {
    const char* given;
    const char* kept;
  };
  // The four not-numbers leave the volume as it was: nan keeps 0.75, inf keeps the 0 that -1
  // clamped to, and -inf and -nan keep 0.5. Numbers are clamped into 0 to 1: -1 gives 0, 2 gives
  // 1.
  const Case cases[] = {
      {"nan", "0.75"}, {"-1", "0"},     {"inf", "0"},    {"2", "1"},
      {"0.5", "0.5"},  {"-inf", "0.5"}, {"-nan", "0.5"}, {"1e-3", "0.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const int before = asked;
    SetPlayerProperty("Volume", (std::string("double:") + c.given).c_str());
    // The owner's answer comes on the event loop.
    SpinUntil([&] { return asked > before; }, 300);
    EXPECT_EQ(Property("org.mpris.MediaPlayer2.Player", "Volume"), c.kept);
  }
  // Only the four numbers reached the owner.
  EXPECT_EQ(asked, 4);
  // No change signal ever carried a not-number.
  for (const std::string& heard : listener.Heard()) {
    EXPECT_EQ(heard.find("nan"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("inf"), std::string::npos) << heard;
  }
}

TEST_F(DesktopBusTest, EachChangeArrivesOnceAsPropertiesChanged) {
  TMprisPlayer player(ProgramBus(), Identity());
  test::TPropertiesListener listener(bus_, QString::fromLatin1(kMprisServiceName),
                                     QString::fromLatin1(kMprisObjectPath));
  player.SetHasChannel(true);
  player.SetStatus(TPlaybackStatus::Playing);
  player.SetMetadata(kPlaying);
  player.SetVolume(0.5);
  player.SetFullscreen(true);
  player.SetStatus(TPlaybackStatus::Paused);
  // The same again changes nothing and says nothing.
  player.SetHasChannel(true);
  player.SetMetadata(kPlaying);
  player.SetVolume(0.5);
  player.SetFullscreen(true);
  player.SetStatus(TPlaybackStatus::Paused);
  // The first channel sends the four Can flags together; Fullscreen belongs to the root interface;
  // Metadata lists its keys in sorted order.
  const std::vector<std::string> expected = {
      "org.mpris.MediaPlayer2.Player CanGoNext=true CanGoPrevious=true CanPause=true "
      "CanPlay=true",
      "org.mpris.MediaPlayer2.Player PlaybackStatus=Playing",
      "org.mpris.MediaPlayer2.Player "
      "Metadata=mpris:artUrl,mpris:trackid,xesam:album,xesam:artist,xesam:title,xesam:url",
      "org.mpris.MediaPlayer2.Player Volume=0.5",
      "org.mpris.MediaPlayer2 Fullscreen=true",
      "org.mpris.MediaPlayer2.Player PlaybackStatus=Paused",
  };
  EXPECT_TRUE(SpinUntil([&] { return listener.Heard().size() >= expected.size(); }, 5000));
  // Another 200 ms, so a late or duplicate signal would show.
  SpinUntil([] { return false; }, 200);  // nothing more comes
  EXPECT_EQ(listener.Heard(), expected);
}

TEST_F(DesktopBusTest, ASecondPlayerTakesAnInstanceName) {
  TMprisPlayer first(ProgramBus(), Identity());
  const QString second_name = QStringLiteral("qelvu-second-program");
  {
    // On its own connection, the second player finds the plain name taken and registers one with
    // an instance suffix.
    TMprisPlayer second(bus_.Connect(second_name), Identity());
    EXPECT_EQ(first.ServiceName(), QString::fromLatin1(kMprisServiceName));
    EXPECT_TRUE(second.ServiceName().startsWith(QString::fromLatin1(kMprisServiceName) +
                                                QStringLiteral(".instance")));
    EXPECT_TRUE(bus_.Names().contains(second.ServiceName()));
  }
  EXPECT_FALSE(
      bus_.Names().contains(QString::fromLatin1(kMprisServiceName) + QStringLiteral(".instance")));
  // The fixture drops only its own connection; this one is dropped here.
  QDBusConnection::disconnectFromBus(second_name);
}

TEST(DesktopWithoutBusTest, NothingHappensAndNothingFails) {
  // No bus listens on this path, so the connection is never made.
  const QDBusConnection none = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/qelvu-bus"), QStringLiteral("qelvu-no-bus"));
  ASSERT_FALSE(none.isConnected());
  TMprisPlayer player(none, Identity());
  // With no bus the player takes no name, and the calls below neither fail nor inhibit anything.
  EXPECT_TRUE(player.ServiceName().isEmpty());
  player.SetMetadata(kPlaying);
  player.SetStatus(TPlaybackStatus::Playing);
  TScreenSaverInhibitor inhibitor(none, "Qelvu", "正在播放");
  inhibitor.SetWanted(true);
  EXPECT_FALSE(inhibitor.Held());
  QDBusConnection::disconnectFromBus(QStringLiteral("qelvu-no-bus"));
}

TEST(DesktopWithoutBusTest, NoSessionMeansNoBus) {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("XDG_RUNTIME_DIR", "/nonexistent");
  // With no bus address and a runtime folder that does not exist, no session bus is found.
  EXPECT_FALSE(DesktopSessionBus().isConnected());
  // An empty saved value was unset before the test, so it is unset again.
  const auto restore = [](const char* name, const QByteArray& value) {
    if (value.isEmpty()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  };
  restore("DBUS_SESSION_BUS_ADDRESS", address);
  restore("XDG_RUNTIME_DIR", runtime);
}

TEST(EngineMediaTest, TheEngineFeaturesJoinTheLastDisableSwitch) {
  struct Case {
    const char* flags;
    const char* expected;
  };
  const Case cases[] = {
      {"", "--disable-features=HardwareMediaKeyHandling,MediaSessionService"},
      {"--no-sandbox --disable-gpu",
       "--no-sandbox --disable-gpu --disable-features=HardwareMediaKeyHandling,"
       "MediaSessionService"},
      {"--disable-features=A --x --disable-features=B,C --y",
       "--disable-features=A --x --disable-features=B,C,HardwareMediaKeyHandling,"
       "MediaSessionService --y"},
      {"--disable-features=", "--disable-features=HardwareMediaKeyHandling,MediaSessionService"},
      {"--my-disable-features=A",
       "--my-disable-features=A --disable-features=HardwareMediaKeyHandling,MediaSessionService"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithEngineMediaOff(c.flags), c.expected) << c.flags;
  }
}

// The inhibition, through the screen saver or, where that is missing, the portal.
class InhibitorTest : public DesktopBusTest,
                      public ::testing::WithParamInterface<TInhibitRecorder::TService> {
 protected:
  // What the service records for the n-th inhibition and its release.
  std::vector<std::string> Expected(int n) const {
    // The screen saver answers the n-th Inhibit with the cookie n and is released with UnInhibit
    // n.
    if (GetParam() == TInhibitRecorder::TService::ScreenSaver) {
      return {"Inhibit Qelvu 正在播放 -> " + std::to_string(n), "UnInhibit " + std::to_string(n)};
    }
    // The portal answers with a request path ending in "t" and n, and is released by closing that
    // path.
    const std::string path = "/org/freedesktop/portal/desktop/request/qelvu/t" + std::to_string(n);
    return {"Inhibit 8 正在播放 -> " + path, "Close " + path};
  }
};

TEST_P(InhibitorTest, HeldWhileWantedOneAtATimeAndReleasedAtTheEnd) {
  TInhibitRecorder recorder(bus_, GetParam());
  auto inhibitor = std::make_unique<TScreenSaverInhibitor>(ProgramBus(), "Qelvu", "正在播放");
  inhibitor->SetWanted(true);
  // Held turns true only after the service has answered.
  ASSERT_TRUE(SpinUntil([&] { return inhibitor->Held(); }, 5000));
  EXPECT_EQ(recorder.Active(), 1);
  inhibitor->SetWanted(false);
  ASSERT_TRUE(SpinUntil([&] { return recorder.Active() == 0; }, 5000));
  EXPECT_FALSE(inhibitor->Held());
  std::vector<std::string> expected = Expected(1);
  EXPECT_EQ(recorder.Calls(), expected);

  // Changes faster than the answers come: never two at once, and what is wanted last holds.
  for (const bool wanted : {true, false, true, false, true}) inhibitor->SetWanted(wanted);
  ASSERT_TRUE(SpinUntil([&] { return inhibitor->Held(); }, 5000));
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(recorder.Active(), 1);
  // MostActive reports the most held at any one time: never two.
  EXPECT_EQ(recorder.MostActive(), 1);

  // Destroying the inhibitor releases what it holds.
  inhibitor.reset();
  EXPECT_TRUE(SpinUntil([&] { return recorder.Active() == 0; }, 5000));
  ASSERT_GE(recorder.Calls().size(), 2u);
  // Only the first two letters are compared ("Un" or "Cl"), since after several rounds the cookie
  // or path is no longer 1.
  EXPECT_EQ(recorder.Calls().back().substr(0, 2), Expected(1)[1].substr(0, 2));
}

TEST_P(InhibitorTest, OneGrantedAfterItsOwnerWentIsGivenBack) {
  TInhibitRecorder recorder(bus_, GetParam());
  auto inhibitor = std::make_unique<TScreenSaverInhibitor>(ProgramBus(), "Qelvu", "正在播放");
  inhibitor->SetWanted(true);
  inhibitor.reset();  // before the answer
  // The screen saver's grant is given back; the portal, asked only after the screen saver's
  // refusal, is not asked once the owner went.
  const std::vector<std::string> expected = GetParam() == TInhibitRecorder::TService::ScreenSaver
                                                ? Expected(1)
                                                : std::vector<std::string>();
  // Waits until the calls match, then 200 ms more to see that no late call comes.
  SpinUntil([&] { return recorder.Calls() == expected; }, 5000);
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(recorder.Calls(), expected);
  EXPECT_EQ(recorder.Active(), 0);
}

// Runs every InhibitorTest once against the screen saver and once against the portal, named after
// the service.
INSTANTIATE_TEST_SUITE_P(Services, InhibitorTest,
                         ::testing::Values(TInhibitRecorder::TService::ScreenSaver,
                                           TInhibitRecorder::TService::Portal),
                         [](const auto& info) {
                           return info.param == TInhibitRecorder::TService::ScreenSaver
                                      ? std::string("ScreenSaver")
                                      : std::string("Portal");
                         });

// A notification reaches the desktop's server with its action button, whose press calls the
// notification's own function, once; without a server the owner hears that nothing was shown.
TEST_F(DesktopBusTest, ANotificationsActionIsHeardAndNoServerIsTold) {
  int watched = 0;
  int failed = 0;
  {
    TDesktopNotifier notifier(ProgramBus(), QStringLiteral("Qelvu"));
    // Without a notification server, the failure callback is called once; the action callback may
    // be null.
    notifier.Notify(QStringLiteral("欧冠 决赛"), QStringLiteral("20:00 CCTV-5"), QString(),
                    QString(), QStringLiteral("观看"), nullptr, [&] { ++failed; });
    EXPECT_TRUE(SpinUntil([&] { return failed == 1; }, 10000));
  }
  test::TNotificationServer server(bus_);
  TDesktopNotifier notifier(ProgramBus(), QStringLiteral("Qelvu"));
  notifier.Notify(
      QStringLiteral("新闻联播"), QStringLiteral("19:00 CCTV-1"), QString(), QString(),
      QStringLiteral("观看"), [&] { ++watched; }, [&] { ++failed; });
  notifier.Notify(
      QStringLiteral("欧冠 决赛"), QStringLiteral("20:00 CCTV-5"),
      QStringLiteral("org.qelvu.Qelvu"), QStringLiteral("/tmp/logos/cctv 5.png"),
      QStringLiteral("观看"), [&] { watched += 10; }, [&] { ++failed; });
  // Both notifications reach the server.
  ASSERT_TRUE(SpinUntil([&] { return server.Shown().size() == 2; }));
  const test::TNotificationServer::TShown shown = server.Shown()[1];
  EXPECT_EQ(shown.application, "Qelvu");
  EXPECT_EQ(shown.summary, "欧冠 决赛");
  EXPECT_EQ(shown.body, "20:00 CCTV-5");
  EXPECT_EQ(shown.icon, "org.qelvu.Qelvu");
  // The picture goes as a file: URI, which servers read as a path.
  EXPECT_EQ(shown.image, "file:///tmp/logos/cctv%205.png");
  EXPECT_EQ(server.Shown()[0].image, "");
  // The action goes as the key "watch" with its label.
  EXPECT_EQ(shown.actions, (std::vector<std::string>{"watch", "观看"}));
  // The replies carry the ids the presses name.
  SpinUntil([] { return false; }, 200);
  // The second notification's callback adds 10, so watched equal to 10 shows the press reached
  // that one alone.
  server.Press(shown.id, QStringLiteral("watch"));
  EXPECT_TRUE(SpinUntil([&] { return watched == 10; }, 5000));
  // A second press of the same action and a press of an unknown action on the first call nothing
  // more.
  server.Press(shown.id, QStringLiteral("watch"));
  server.Press(server.Shown()[0].id, QStringLiteral("other"));
  SpinUntil([] { return false; }, 300);
  EXPECT_EQ(watched, 10);
  // The notifications that were shown never call their failure callback: failed is still the 1
  // from the first notifier.
  EXPECT_EQ(failed, 1);
}

}  // namespace
}  // namespace qelvu
