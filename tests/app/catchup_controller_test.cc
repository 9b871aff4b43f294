// Catch-up in the window's logic, over the fake view and a real guide store: the programme list
// marks what a catch-up channel can play again, choosing a past programme plays its catch-up
// address, the one on now plays live or from its start, an archive's refusal reaches the status
// pane without trying the channel's other lines, "返回直播" plays the live address, and a
// programme's end leads on to the next one the archive keeps.
#include "app/catchup_controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_main_view.h"
#include "app/guide_test_data.h"
#include "app/main_controller.h"
#include "channels/gbk.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

// Records the programme list the logic shows.
class ProgrammeView : public test::FakeMainView {
 public:
  void ShowProgrammes(const TProgrammeDay& day) override { programmes = day; }
  void HideProgrammes() override { programmes.reset(); }
  void PlayStream(const TPlaylistEntry& channel) override {
    played = channel;
    FakeMainView::PlayStream(channel);
  }
  std::optional<TProgrammeDay> programmes;
  TPlaylistEntry played;
};

std::string Options(const std::string& catchup) {
  TChannelOptions options{"/tv.m3u", {}};
  options.tags.tvg_id = "CCTV1";
  options.tags.catchup = catchup;
  if (!catchup.empty()) options.tags.catchup_source = "?seek=${(b)timestamp}-${(e)timestamp}";
  return EncodeChannelOptions(options);
}

using test::Stamp;

struct Show {
  const char* title;
  int64_t start;
  int64_t stop;
};

class CatchupInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      ::setenv(name, (folder_ / name).c_str(), 1);
    }
    // A zone in which it is about noon now, so that the day's list holds every programme.
    const char* zone = std::getenv("TZ");
    saved_zone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    const int utc_hour = static_cast<int>(now_ / 3600 % 24);
    ::setenv("TZ", ("QLV" + std::to_string(utc_hour - 12)).c_str(), 1);
    ::tzset();
    std::string xml = "<tv><channel id=\"CCTV1\"><display-name>CCTV-1</display-name></channel>";
    for (const Show& show : shows_) {
      xml += "<programme channel=\"CCTV1\" start=\"" + Stamp(show.start) + "\" stop=\"" +
             Stamp(show.stop) + "\"><title>" + show.title + "</title></programme>";
    }
    xml += "</tv>";
    TGuideStore store(TGuideStore::DefaultPath());
    TMemoryInput input(xml);
    store.Import("g", input, {{"CCTV1", "", ""}}, TImportOptions{now_ - 86400, now_ + 86400, {}});
  }
  void TearDown() override {
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      ::unsetenv(name);
    }
    if (saved_zone_) {
      ::setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // The programme list of `channel` ("CCTV-1" has two lines and catch-up, "Plain" neither).
  void Select(TMain& main, const std::string& channel) {
    const int count = view_.tree.NodeCount();
    for (int i = 0; i < count; ++i) {
      const TreeNode node = view_.tree.NodeAt(i);
      if (node.IsChannel() && !node.IsPinned() && view_.tree.NodeText(node) == channel) {
        view_.tree.Select(node);
        break;
      }
    }
    main.tv1Change();
    ASSERT_TRUE(view_.programmes);
  }

  int Row(const std::string& title) const {
    for (size_t row = 0; row < view_.programmes->lines.size(); ++row) {
      if (view_.programmes->lines[row].title == title) return static_cast<int>(row);
    }
    ADD_FAILURE() << "no programme " << title;
    return -1;
  }

  std::string Played() const {
    return view_.navigations.empty() ? std::string() : view_.navigations.back();
  }
  // The address the player was given last (its caption may name the line before it).
  std::string PlayedAddress() const {
    const std::string played = Played();
    const size_t end = played.find(" ua=");
    if (played.rfind("stream ", 0) != 0 || end == std::string::npos) return {};
    return played.substr(played.rfind(' ', end - 1) + 1, end - played.rfind(' ', end - 1) - 1);
  }

  static std::string Seek(const Show& show) {
    return "http://s/1?seek=" + std::to_string(show.start) + "-" + std::to_string(show.stop);
  }

  const int64_t now_ = std::time(nullptr);
  const Show shows_[4] = {{"早间新闻", now_ - 7200, now_ - 5400},
                          {"纪录片", now_ - 5400, now_ - 600},
                          {"正在播", now_ - 600, now_ + 1200},
                          {"以后", now_ + 1200, now_ + 3000}};
  std::optional<std::string> saved_zone_;
  test::TTempFolder folder_;
  ProgrammeView view_;
  test::RecordingServices services_;
};

TEST_F(CatchupInWindowTest, TheListMarksAndPlaysPastProgrammesAndTheOneOnNow) {
  TMain main(view_, services_, {});
  main.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + Options("append") + "|\r\n" +
                       Utf8ToGbk("央视") + "|CCTV-1|http://s/1b|" + Options("append") + "|\r\n" +
                       Utf8ToGbk("央视") + "|Plain|http://s/2|" + Options("") + "|\r\n");
  const struct {
    const char* channel;
    const Show& show;
    const char* mark;
    // What Enter plays: a catch-up address, the live one, or nothing ("").
    std::string played;
  } cases[] = {
      {"CCTV-1", shows_[0], "回看", Seek(shows_[0])},
      {"CCTV-1", shows_[1], "回看", Seek(shows_[1])},
      {"CCTV-1", shows_[2], "从头播放", "http://s/1"},
      {"CCTV-1", shows_[3], "", ""},
      {"Plain", shows_[1], "", ""},
      {"Plain", shows_[2], "", "http://s/2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " " + c.show.title);
    Select(main, c.channel);
    const int row = Row(c.show.title);
    ASSERT_GE(row, 0);
    EXPECT_EQ(view_.programmes->lines[static_cast<size_t>(row)].mark, c.mark);
    view_.navigations.clear();
    main.ProgrammeActivated(row);
    if (c.played.empty()) {
      EXPECT_EQ(Played(), "");
      continue;
    }
    EXPECT_EQ(Played().rfind("stream 央视/" + std::string(c.channel) + " ", 0), 0u) << Played();
    EXPECT_EQ(PlayedAddress(), c.played) << Played();
  }

  // A past programme's caption names it; the watch lists keep the channel's live address.
  Select(main, "CCTV-1");
  main.ProgrammeActivated(Row("纪录片"));
  EXPECT_NE(Played().find(" programme=回看：纪录片 "), std::string::npos) << Played();
  ASSERT_FALSE(main.recent().Items().empty());
  EXPECT_EQ(main.recent().Items().front().target, "http://s/1");
  // Nothing to go back to from the list's own marks alone: a future programme plays nothing.
  EXPECT_FALSE(main.ProgrammeFromStart(Row("以后")));
}

TEST_F(CatchupInWindowTest, FromTheStartARefusalAndBackToLive) {
  TMain main(view_, services_, {});
  main.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + Options("append") + "|\r\n" +
                       Utf8ToGbk("央视") + "|CCTV-1|http://s/1b|" + Options("append") + "|\r\n");
  EXPECT_FALSE(main.BackToLive());  // nothing caught up yet
  Select(main, "CCTV-1");
  ASSERT_TRUE(main.ProgrammeFromStart(Row("正在播")));
  EXPECT_EQ(PlayedAddress(), Seek(shows_[2])) << Played();

  // The archive refuses: the status pane says so, and the channel's other line is no answer.
  const size_t played = view_.navigations.size();
  main.PlayerFailed("回看不可用：服务器返回 404（未找到）");
  EXPECT_EQ(view_.status_pane, "回看不可用：服务器返回 404（未找到）");
  EXPECT_EQ(view_.navigations.size(), played);
  main.PlayerFailed("12 秒内没有画面");
  EXPECT_EQ(view_.status_pane, "回看不可用：12 秒内没有画面");
  EXPECT_EQ(view_.navigations.size(), played);

  ASSERT_TRUE(main.BackToLive());
  EXPECT_EQ(PlayedAddress(), "http://s/1") << Played();
  EXPECT_FALSE(main.BackToLive());
  // Live again, a failure tries the next line as always.
  main.PlayerFailed("无法播放：连接被拒绝");
  EXPECT_EQ(PlayedAddress(), "http://s/1b") << Played();
}

// The player's caption heads the channel with the logo its row in the tree shows (a playlist's
// tvg-logo, resolved against the playlist's address when it was read), whichever of its lines
// plays, live or caught up.
TEST_F(CatchupInWindowTest, TheCaptionHeadsEveryPlayWithTheRowsLogo) {
  TChannelOptions own = DecodeChannelOptions(Options("append"));
  own.tags.tvg_logo = "http://s/logos/cctv1.png";
  TMain main(view_, services_, {});
  main.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + EncodeChannelOptions(own) +
                       "|\r\n" + Utf8ToGbk("央视") + "|CCTV-1|http://s/1b|" + Options("append") +
                       "|\r\n");
  const auto caption_logo = [this] {
    return view_.streams.empty() ? std::string("nothing played")
                                 : view_.streams.back().tags.tvg_logo;
  };
  Select(main, "CCTV-1");
  main.ProgrammeActivated(Row("正在播"));
  EXPECT_EQ(PlayedAddress(), "http://s/1") << Played();
  EXPECT_EQ(caption_logo(), own.tags.tvg_logo);
  // The second line has no logo of its own; the row's stays.
  main.PlayerFailed("无法播放：连接被拒绝");
  EXPECT_EQ(PlayedAddress(), "http://s/1b") << Played();
  EXPECT_EQ(caption_logo(), own.tags.tvg_logo);
  ASSERT_TRUE(main.ProgrammeFromStart(Row("正在播")));
  EXPECT_EQ(PlayedAddress(), Seek(shows_[2])) << Played();
  EXPECT_EQ(caption_logo(), own.tags.tvg_logo);
  ASSERT_TRUE(main.BackToLive());
  EXPECT_EQ(PlayedAddress(), "http://s/1") << Played();
  EXPECT_EQ(caption_logo(), own.tags.tvg_logo);
}

// Each programme caught up names the next one the archive can play, which the player offers at
// its end and the window plays from its start; the one on now is the last (what follows it has
// not begun).
TEST_F(CatchupInWindowTest, AProgrammesEndLeadsOnToTheNextOne) {
  TMain main(view_, services_, {});
  main.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + Options("append") + "|\r\n");
  EXPECT_FALSE(main.CatchupNext());  // nothing caught up
  Select(main, "CCTV-1");
  ASSERT_TRUE(main.ProgrammeFromStart(Row("早间新闻")));
  const struct {
    const Show& show;
    const char* next;
  } chain[] = {{shows_[0], "纪录片"}, {shows_[1], "正在播"}, {shows_[2], ""}};
  for (const auto& step : chain) {
    SCOPED_TRACE(step.show.title);
    EXPECT_EQ(PlayedAddress(), Seek(step.show)) << Played();
    EXPECT_NE(Played().find(std::string(" programme=回看：") + step.show.title + " "),
              std::string::npos)
        << Played();
    EXPECT_EQ(view_.played.catchup.live_url, "http://s/1");
    EXPECT_EQ(view_.played.catchup.next_title, step.next);
    EXPECT_EQ(main.CatchupNext(), *step.next != '\0');
  }
  EXPECT_EQ(PlayedAddress(), Seek(shows_[2])) << Played();
  ASSERT_TRUE(main.BackToLive());
  EXPECT_EQ(PlayedAddress(), "http://s/1") << Played();
  EXPECT_FALSE(main.CatchupNext());
}

}  // namespace
}  // namespace qelvu
