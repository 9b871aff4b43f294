// Playback in the window's logic: what a double-click plays, a playlist channel's stream with its
// request options, and a channel's lines - the menu's lines, the `[` and `]` keys, the switch
// when a line fails, the search and the watch lists, which keep the channel rather than one of
// its addresses.
#include "app/playback_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

using test::G;
using Lines = std::vector<std::string>;

class PlaybackControllerTest : public test::WindowLogicTest {
 protected:
  // One cache line of a playlist channel.
  std::string Line(const char* category, const char* name, const std::string& url) const {
    return G(category) + "|" + G(name) + "|" + url + "|" + options_ + "|\r\n";
  }

  const std::string options_ = EncodeChannelOptions({"/tv.m3u", {"Box/1.0", ""}});
};

TEST_F(PlaybackControllerTest, DoubleClickPlaysOnlyChannels) {
  main_.FillChannelTree("A|alpha|tv/a.htm|\r\n");
  main_.tv1DblClick();  // nothing selected
  view_.tree.Select(view_.tree.NodeAt(0));
  main_.tv1DblClick();  // a category
  EXPECT_TRUE(view_.navigations.empty());
  view_.tree.Select(view_.tree.NodeAt(1));
  main_.tv1DblClick();
  EXPECT_EQ(view_.navigations, Lines{"wb1 http://tv.test/tv/a.htm"});
}

TEST_F(PlaybackControllerTest, PlaylistChannelsPlayAsStreams) {
  const std::string options =
      EncodeChannelOptions({"http://lists.test/tv.m3u", {"Box/1.0", "http://ref.test/"}});
  main_.FillChannelTree(G("卫视|东方卫视|tv/df.htm|\r\n直播|东方卫视 HD|http://s.test/df.m3u8|") +
                        options + "|\r\n");
  view_.tree.Select(view_.tree.NodeAt(3));
  main_.tv1DblClick();
  main_.SearchChannel(G("卫视 HD"));
  EXPECT_EQ(view_.navigations, (Lines{"stream 直播/东方卫视 HD http://s.test/df.m3u8 ua=Box/1.0 "
                                      "referer=http://ref.test/",
                                      "stream 直播/东方卫视 HD http://s.test/df.m3u8 ua=Box/1.0 "
                                      "referer=http://ref.test/"}));
  main_.SearchChannel(G("东方卫视"));
  EXPECT_EQ(view_.navigations.back(), "wb1 http://tv.test/tv/df.htm");
}

// A line the list names (a TXT list's `$电信`, kept in the cache's options field) shows its
// name in the menu instead of its host.
TEST_F(PlaybackControllerTest, LabelledLinesShowTheirNames) {
  const std::string labelled = EncodeChannelOptions({"/tv.txt", {}, {}, "电信"});
  main_.FillChannelTree(G("央视|CCTV-1|http://one.test/1.m3u8|") + labelled + "|\r\n" +
                        Line("央视", "CCTV-1", "http://two.test/1.m3u8"));
  EXPECT_EQ(main_.LineMenu(TreeNode::Channel(0, 0)), (Lines{"线路 1  电信", "线路 2  two.test"}));
}

TEST_F(PlaybackControllerTest, MenuAndKeysPlayTheLines) {
  main_.FillChannelTree(Line("央视", "CCTV-1综合", "http://one.test/1.m3u8") +
                        Line("央视", "湖南卫视", "http://hn.test/hn.m3u8") +
                        Line("央视", "CCTV-1 综合 (1080p)", "http://two.test:8080/1.m3u8") +
                        Line("其他", "CCTV-1综合", "http://other.test/1.m3u8"));
  const TreeNode cctv = TreeNode::Channel(0, 0);
  EXPECT_EQ(main_.LineMenu(cctv), (Lines{"线路 1  one.test", "线路 2  two.test:8080"}));
  // Another category's channel of the same name is a channel of its own, of one line.
  EXPECT_EQ(main_.LineMenu(TreeNode::Channel(1, 0)), Lines{});

  view_.tree.Select(cctv);
  ASSERT_TRUE(main_.tv1KeyDown(TKey::Enter));
  EXPECT_EQ(Played(),
            "stream 央视/CCTV-1综合  线路 1/2 http://one.test/1.m3u8 ua=Box/1.0 referer=");
  const struct {
    TKey key;
    const char* played;
  } keys[] = {
      {TKey::NextLine, "CCTV-1综合  线路 2/2 http://two.test:8080/1.m3u8"},
      {TKey::NextLine, "CCTV-1综合  线路 1/2 http://one.test/1.m3u8"},
      {TKey::PreviousLine, "CCTV-1综合  线路 2/2 http://two.test:8080/1.m3u8"},
  };
  for (const auto& k : keys) {
    EXPECT_TRUE(main_.tv1KeyDown(k.key));
    EXPECT_NE(Played().find(k.played), std::string::npos) << Played();
  }
  main_.mnuLineClick(cctv, 0);
  EXPECT_NE(Played().find("线路 1/2 http://one.test/"), std::string::npos) << Played();
  EXPECT_TRUE(main_.wb1KeyDown(TKey::NextLine));  // the same keys where the channel plays
  EXPECT_NE(Played().find("线路 2/2"), std::string::npos) << Played();

  // A channel of one line has no line to move to; the keys are the search box's text there.
  main_.mnuPlayClick(TreeNode::Channel(0, 1));
  EXPECT_EQ(Played(), "stream 央视/湖南卫视 http://hn.test/hn.m3u8 ua=Box/1.0 referer=");
  EXPECT_FALSE(main_.tv1KeyDown(TKey::NextLine));
  EXPECT_FALSE(main_.edt1KeyDown(TKey::NextLine));

  // The recently watched holds the channel once, as its first line, whichever line played.
  ASSERT_EQ(main_.recent().Items().size(), 2u);
  EXPECT_EQ(main_.recent().Items()[1].target, "http://one.test/1.m3u8");
}

// Each request tries each line once, from where it starts round the others; a line that showed
// its first frame is where the next request starts, until it fails.
TEST_F(PlaybackControllerTest, SwitchingWhenALineFails) {
  main_.FillChannelTree(Line("央视", "CCTV-1综合", "http://one.test/1") +
                        Line("央视", "CCTV-1 综合", "http://two.test/1") +
                        Line("央视", "CCTV-1综合 HD", "http://three.test/1"));
  const TreeNode cctv = TreeNode::Channel(0, 0);
  const auto step = [&](std::function<void()> event) {
    const size_t before = view_.navigations.size();
    event();
    if (view_.navigations.size() == before) return std::string("(nothing)");
    const std::string played = Played();
    // "stream 央视/NAME URL ua=..." without the options.
    return played.substr(0, played.find(" ua="));
  };
  const auto enter = [&] { main_.mnuPlayClick(cctv); };
  const auto failed = [&] { main_.PlayerFailed(); };
  const auto line2 = [&] { main_.mnuLineClick(cctv, 1); };
  const auto started = [&] { main_.PlayerStarted(); };
  const struct {
    std::function<void()> event;
    const char* played;
  } steps[] = {
      {enter, "stream 央视/CCTV-1综合  线路 1/3 http://one.test/1"},
      {failed, "stream 央视/CCTV-1综合  线路 1 无法播放，切换到线路 2/3… http://two.test/1"},
      {failed, "stream 央视/CCTV-1综合  线路 2 无法播放，切换到线路 3/3… http://three.test/1"},
      {failed, "(nothing)"},  // every line tried: the player's failure stands
      {line2, "stream 央视/CCTV-1综合  线路 2/3 http://two.test/1"},
      {failed, "stream 央视/CCTV-1综合  线路 2 无法播放，切换到线路 3/3… http://three.test/1"},
      {started, "(nothing)"},
      {enter, "stream 央视/CCTV-1综合  线路 3/3 http://three.test/1"},  // the one that worked
      {failed, "stream 央视/CCTV-1综合  线路 3 无法播放，切换到线路 1/3… http://one.test/1"},
      {enter, "stream 央视/CCTV-1综合  线路 1/3 http://one.test/1"},  // forgotten once it failed
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(step(steps[i].event), steps[i].played) << "step " << i;
  }
}

TEST_F(PlaybackControllerTest, SearchPlaysEachChannelOnce) {
  main_.FillChannelTree(Line("央视", "CCTV-1综合", "http://one.test/1") +
                        Line("央视", "CCTV-1综合 高清", "http://two.test/1") +
                        Line("其他", "CCTV-1综合", "http://other.test/1"));
  view_.edit_text = "cctv";
  main_.edt1Change();
  main_.edt1KeyPress('\r');
  EXPECT_NE(Played().find("http://one.test/1"), std::string::npos) << Played();
  main_.edt1KeyDown(TKey::Down);
  EXPECT_NE(Played().find("其他/CCTV-1综合 http://other.test/1"), std::string::npos) << Played();
  main_.edt1KeyDown(TKey::Down);
  EXPECT_NE(Played().find("http://one.test/1"), std::string::npos) << Played();
}

TEST_F(PlaybackControllerTest, FavouritesKeepTheChannel) {
  const std::string first = Line("央视", "CCTV-1综合", "http://one.test/1");
  const std::string second = Line("央视", "CCTV-1综合 [Not 24/7]", "http://two.test/1");
  main_.FillChannelTree(first + second);
  main_.mnuFavouriteClick(TreeNode::Channel(0, 0));
  // The favourite plays the lines the list has now: both, then the one left, then (its channel
  // gone from the list) its stored address.
  const struct {
    std::string list;
    const char* played;
  } cases[] = {
      {first + second, "CCTV-1综合  线路 1/2 http://one.test/1"},
      {second + Line("其他", "X", "http://x.test/"), "CCTV-1综合 [Not 24/7] http://two.test/1"},
      {Line("其他", "X", "http://x.test/"), "CCTV-1综合 http://one.test/1"},
  };
  for (const auto& c : cases) {
    main_.FillChannelTree(c.list);
    main_.mnuPlayClick(TreeNode::PinnedChannel(0, 0));
    EXPECT_NE(Played().find(c.played), std::string::npos) << Played();
  }
}

}  // namespace
}  // namespace qelvu
