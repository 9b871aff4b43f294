// Catch-up in a real window on an X server (the test runs under xvfb-run), driven as a user drives
// it: the mouse and the keyboard reach the player's page through the engine view's focus proxy,
// as the window system's events do. "返回直播", Escape and the next programme at a programme's
// end each take the window where they say.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantList>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/guide_test_data.h"
#include "app/main_window.h"
#include "browser/browser_host.h"
#include "browser/browser_test_support.h"
#include "channels/source_list.h"
#include "fake_main_view.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "player/stream_player.h"
#include "support/media_server.h"
#include "support/temp_folder.h"
#include "test_addresses.h"

namespace qelvu {
namespace {

using test::G;

// The engine fixes its schemes when the application starts, which the test main does.
const bool kSchemeRegistered = (RegisterPlayerScheme(), true);

constexpr int kPlayLimitMs = 60000;

// XMLTV's time: 20260817120000 +0000.
using test::Stamp;

// Three programmes of one channel, the last on now, from an archive that keeps them all (a
// 12-second stream for any time); the window in a zone where it is about noon, so that today's
// list holds all three.
class CatchupWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kSchemeRegistered);
    media_ = std::filesystem::temp_directory_path() /
             ("qelvu-catchup-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(media_);
    test::MakeTestMedia(media_, 12);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(media_); }

  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const char* const zone = std::getenv("TZ");
    saved_zone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", ("QLV" + std::to_string(static_cast<int>(now_ / 3600 % 24) - 12)).c_str(), 1);
    ::tzset();
    ::setenv("XDG_CACHE_HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    archive_.Redirect("/archive.m3u8", "/hls/index.m3u8");
    {
      std::string xml = "<tv><channel id=\"CU\"><display-name>CU</display-name></channel>";
      for (const auto& [start, stop, title] : kProgrammes) {
        xml += "<programme channel=\"CU\" start=\"" + Stamp(now_ + start) + "\" stop=\"" +
               Stamp(now_ + stop) + "\"><title>" + title + "</title></programme>";
      }
      xml += "</tv>";
      TGuideStore store(TGuideStore::DefaultPath());
      TMemoryInput input(xml);
      store.Import("g", input, {{"CU", "", ""}}, TImportOptions{now_ - 86400, now_ + 86400, {}});
    }
    window_ = std::make_unique<TMainWindow>(services_, test::kAddresses);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // The window's first tick has passed: it plays nothing of its own later.
    ASSERT_TRUE(WaitUntil([&] { return services_.scrapes > 0; }, kPlayLimitMs));
    TChannelOptions options{"http://lists.test/tv.m3u", {}};
    options.tags.tvg_id = "CU";
    options.tags.catchup = "default";
    options.tags.catchup_source =
        archive_.Url("/archive.m3u8") + "?playseek=${(b)timestamp}-${(e)timestamp}";
    window_->controller().FillChannelTree(G("回看|回看频道|") + Live() + "|" +
                                          EncodeChannelOptions(options) + "|\r\n");
    window_->tv1().Select(TreeNode::Channel(0, 0));
    window_->controller().tv1Change();
    pane_ = window_->findChild<TBrowserHost*>(QStringLiteral("wb1"));
    ASSERT_NE(pane_, nullptr);
  }

  void TearDown() override {
    window_.reset();
    if (saved_zone_) {
      ::setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  std::string Live() const { return archive_.Url("/hls/index.m3u8"); }
  // The address of programme `row` in the archive.
  std::string Archived(int row) const {
    const auto& [start, stop, title] = kProgrammes[row];
    return archive_.Url("/archive.m3u8") + "?playseek=" + std::to_string(now_ + start) + "-" +
           std::to_string(now_ + stop);
  }

  QVariant Eval(const QString& script) {
    QVariant result;
    bool done = false;
    pane_->Page()->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    WaitUntil([&] { return done; }, 10000);
    return result;
  }
  // The address the pane's player plays, once its time has passed half a second.
  std::string Playing() {
    std::string url;
    WaitUntil(
        [&] {
          url = QUrlQuery(pane_->Page()->url())
                    .queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded)
                    .toStdString();
          return Eval(QStringLiteral("window.qelvuPlayer ? qelvuPlayer.state().currentTime : 0"))
                     .toDouble() > 0.5;
        },
        kPlayLimitMs);
    return url;
  }
  // Waits until the pane plays `url`; says what it plays otherwise.
  bool Plays(const std::string& url) {
    std::string playing;
    const bool ok = WaitUntil([&] { return (playing = Playing()) == url; }, kPlayLimitMs);
    EXPECT_EQ(playing, url);
    return ok;
  }
  // The engine's widget that takes the window system's input for the page.
  QWidget* Page() const { return pane_->View()->focusProxy(); }
  // Clicks the middle of the page's element `id` with the mouse, once it shows.
  bool Click(const char* id) {
    QVariantList box;
    WaitUntil(
        [&] {
          box = Eval(QStringLiteral("(function () {"
                                    "  const e = document.getElementById('%1');"
                                    "  if (!e || !e.getClientRects().length) return null;"
                                    "  const r = e.getBoundingClientRect();"
                                    "  return [r.left, r.top, r.width, r.height];"
                                    "})()")
                         .arg(QLatin1String(id)))
                    .toList();
          return box.size() == 4;
        },
        kPlayLimitMs);
    EXPECT_EQ(box.size(), 4) << id;
    if (box.size() != 4) return false;
    const QPoint middle(static_cast<int>(box[0].toDouble() + box[2].toDouble() / 2),
                        static_cast<int>(box[1].toDouble() + box[3].toDouble() / 2));
    QTest::mouseClick(Page(), Qt::LeftButton, Qt::NoModifier, middle);
    return true;
  }

  struct TProgrammeSpan {
    int start;  // seconds from now
    int stop;
    const char* title;
  };
  static constexpr TProgrammeSpan kProgrammes[] = {
      {-4200, -2400, "早间"}, {-2400, -600, "午间"}, {-600, 1200, "正在播"}};

  static inline std::filesystem::path media_;
  const int64_t now_ = std::time(nullptr);
  std::optional<std::string> saved_zone_;
  test::TTempFolder home_;
  test::TMediaServer archive_{media_};
  test::RecordingServices services_;
  std::unique_ptr<TMainWindow> window_;
  TBrowserHost* pane_ = nullptr;
};

TEST_F(CatchupWindowTest, TheButtonAndEscapeInThePagePlayTheChannelLiveAgain) {
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a click on 返回直播", [&] { ASSERT_TRUE(Click("live")); }},
      {"Escape in the page",
       [&] {
         // Where the user clicked before, in the picture.
         QTest::mouseClick(Page(), Qt::LeftButton, Qt::NoModifier,
                           QPoint(Page()->width() / 2, Page()->height() / 3));
         ASSERT_TRUE(WaitUntil([&] { return Page()->hasFocus(); }, 5000));
         QTest::keyClick(Page(), Qt::Key_Escape);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Twice each: the way back works again after it worked once.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(window_->controller().ProgrammeFromStart(0));
      ASSERT_TRUE(Plays(Archived(0)));
      c.act();
      EXPECT_TRUE(Plays(Live()));
      EXPECT_FALSE(QUrlQuery(pane_->Page()->url()).hasQueryItem(QStringLiteral("live")));
    }
  }
}

// At a programme's end the page offers the next one, which the window plays from its start (the
// one on now as well), and the live stream; after the last programme the guide knows, live alone.
TEST_F(CatchupWindowTest, AtAProgrammesEndThePageOffersTheNextOneAndLive) {
  const auto offered = [&](const char* id) {
    return WaitUntil(
        [&] {
          return Eval(QStringLiteral("(function () {"
                                     "  const e = document.getElementById('%1');"
                                     "  return !!e && e.getClientRects().length > 0;"
                                     "})()")
                          .arg(QLatin1String(id)))
              .toBool();
        },
        kPlayLimitMs);
  };
  const auto status = [&] {
    return Eval(QStringLiteral("document.getElementById('status').textContent")).toString();
  };
  ASSERT_TRUE(window_->controller().ProgrammeFromStart(0));
  ASSERT_TRUE(Plays(Archived(0)));
  for (int row = 1; row < 3; ++row) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(offered("next"));
    EXPECT_EQ(status(), QStringLiteral("播放结束"));
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('next').textContent")).toString(),
              QStringLiteral("下一个节目：%1").arg(QString::fromUtf8(kProgrammes[row].title)));
    ASSERT_TRUE(Click("next"));
    EXPECT_TRUE(Plays(Archived(row)));
  }
  ASSERT_TRUE(offered("ended-live"));
  EXPECT_EQ(status(), QStringLiteral("播放结束"));
  EXPECT_TRUE(Eval(QStringLiteral("document.getElementById('next') === null")).toBool());
  ASSERT_TRUE(Click("ended-live"));
  EXPECT_TRUE(Plays(Live()));
}

}  // namespace
}  // namespace qelvu
