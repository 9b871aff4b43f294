// The external player's launch: which program, with which arguments, for which addresses. Nothing
// is started: the finder stands in for PATH.
#include "player/external_player.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <set>
#include <string>

namespace qelvu {
namespace {

TExternalPlayer::TFinder On(std::set<QString> installed) {
  return [installed](const QString& name) {
    return installed.count(name) ? QStringLiteral("/usr/bin/") + name : QString();
  };
}

TEST(ExternalPlayerTest, HandsTheAddressAndItsOptionsToThePlayerFound) {
  const TExternalTarget target{"rtmp://live.example/app/stream", "Agent/1.0 (X11)",
                               "http://portal.example/tv", "http://portal.example",
                               "sid=1, 2; lang=zh"};
  struct Case {
    const char* what;
    std::set<QString> installed;
    QString program;
    QStringList arguments;
  };
  const Case cases[] = {
      {"mpv first",
       {"mpv", "vlc"},
       "/usr/bin/mpv",
       {"--user-agent=Agent/1.0 (X11)", "--referrer=http://portal.example/tv",
        "--http-header-fields-append=Origin: http://portal.example",
        "--http-header-fields-append=Cookie: sid=1, 2; lang=zh", "--",
        "rtmp://live.example/app/stream"}},
      // vlc has no option for Origin and Cookie.
      {"vlc without mpv",
       {"vlc"},
       "/usr/bin/vlc",
       {"--http-user-agent=Agent/1.0 (X11)", "--http-referrer=http://portal.example/tv", "--",
        "rtmp://live.example/app/stream"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto launch = TExternalPlayer(On(c.installed)).Plan(target);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->program, c.program);
    EXPECT_EQ(launch->arguments, c.arguments);
  }

  // Options the channel leaves out are not sent empty.
  const auto bare = TExternalPlayer(On({"mpv"})).Plan({"udp://@239.1.1.1:1234", "", ""});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->arguments, QStringList({"--", "udp://@239.1.1.1:1234"}));

  // With neither, the desktop's handler gets the address.
  const auto desktop = TExternalPlayer(On({})).Plan(target);
  ASSERT_TRUE(desktop);
  EXPECT_TRUE(desktop->program.isEmpty());
  EXPECT_EQ(desktop->desktop_url.toString().toStdString(), target.url);
}

TEST(ExternalPlayerTest, HandsOnOnlyStreamAddressesAndNeverAnOption) {
  struct Case {
    std::string url;
    bool handed_on;
  };
  const Case cases[] = {
      {"rtmp://h/live/a", true},         {"RTSP://h:554/ch1", true},
      {"udp://@239.3.1.241:8000", true}, {"rtp://239.3.1.241:8000", true},
      {"https://h/live.m3u8", true},     {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},    {"smb://h/share", false},
      {"--playlist=/etc/passwd", false}, {"rtmp://h/a\n--script=/tmp/x.lua", false},
      {"rtmp:///no-host", false},        {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(TExternalPlayer(On({"mpv"})).Plan({c.url, "", ""}).has_value(), c.handed_on);
  }
  // An option's value cannot start a line of its own in what the player reads.
  const auto launch =
      TExternalPlayer(On({"mpv"}))
          .Plan({"rtsp://h/ch", "A\r\n--script=x", "R\x01", "", "c=1\r\nX-Evil: 1"});
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->arguments,
            QStringList({"--user-agent=A--script=x", "--referrer=R",
                         "--http-header-fields-append=Cookie: c=1X-Evil: 1", "--", "rtsp://h/ch"}));
}

}  // namespace
}  // namespace qelvu
