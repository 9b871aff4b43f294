// The conductor of the window's logic on the fake view: the start-up order, the cache filling the
// tree, the banner and the notice, the refresh timer, the end of the window, the tree's hints and
// the expanded categories kept between runs.
#include "app/main_controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/list_view.h"
#include "channels/channel_list.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

using test::G;
using test::kAddresses;

namespace fs = std::filesystem;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Adds nothing to the shared window-logic fixture; each test drives main_ against view_ and
// services_, and the cache file they share on disk is what carries state from one TMain to the
// next.
class MainControllerTest : public test::WindowLogicTest {};

// The banner takes the channel pane's width at creation: 591 becomes 585, so both edges line up
// before any timer runs.
TEST_F(MainControllerTest, FormCreateSetsVersionTextsAndShortcut) {
  view_.channel_pane_width = 585;
  view_.banner_width = 591;
  main_.FormCreate();
  EXPECT_EQ(view_.window_caption, "Qelvu网络电视播放器 V3.2.0.0");
  EXPECT_EQ(view_.status_pane, " 版本3.2.0.0");
  EXPECT_EQ(view_.banner_width, 585);
  EXPECT_TRUE(view_.url_label_visible);
  // One shortcut is registered, made of the program's path, the window title and a desktop
  // argument.
  EXPECT_EQ(services_.shortcuts, Lines{"/opt/qelvu/bin/qelvu Qelvu网络电视播放器 desktop"});

  // Without a version note the caption ends in " V".
  services_.version = "";
  // FormCreate runs again on the same main_, so the texts are rebuilt from the now empty version
  // rather than kept.
  main_.FormCreate();
  EXPECT_EQ(view_.window_caption, "Qelvu网络电视播放器 V");
  EXPECT_EQ(view_.status_pane, " 版本");
}

// A file named like the cache with the .k1LLed suffix is removed at creation, while the cache
// itself is left in place.
TEST_F(MainControllerTest, StartRemovesWhatKilledCacheSavesLeft) {
  WriteCache("A|a|a.htm|\r\n");
  const std::string leftover = GetCacheFileName() + ".k1LLed";
  std::ofstream(leftover) << "half a list";
  main_.FormCreate();
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(GetCacheFileName()));
}

// FormShow arms tmr1 and tmr2 but leaves the list refresh off; the notice page goes to wb2.
TEST_F(MainControllerTest, FormShowStartsTimersAndLoadsNotice) {
  main_.FormShow();
  EXPECT_TRUE(view_.timers[TTimerId::tmr1]);
  EXPECT_TRUE(view_.timers[TTimerId::tmr2]);
  EXPECT_FALSE(view_.timers[TTimerId::GetTvListTimer]);
  EXPECT_EQ(view_.navigations, Lines{"wb2 http://notice.test/tvtq/tq.asp"});
}

TEST_F(MainControllerTest, StartWithCacheFillsTreePlaysDefaultChannelAndArmsRefresh) {
  WriteCache(
      G("央视|CCTV-1|tv/1.htm|\r\n卫视|湖南卫视|tv/hn.htm|\r\n卫视|东方卫视高清|tv/df.htm|"
        "\r\n卫视|东方卫视|tv/df2.htm|\r\n"));
  main_.FormShow();
  main_.tmr1Timer();

  // tmr1 fires once: its tick turns it off. The refresh is armed only because a cache was found,
  // which is also why no scrape ran.
  EXPECT_FALSE(view_.timers[TTimerId::tmr1]);
  EXPECT_TRUE(view_.timers[TTimerId::GetTvListTimer]);
  EXPECT_EQ(services_.scrapes, 0);
  EXPECT_EQ(view_.tree.RootCount(), 2);
  // The first channel in tree order whose name holds the default text wins.
  const TreeNode selected = view_.tree.Selected();
  ASSERT_TRUE(selected);
  EXPECT_EQ(view_.tree.NodeText(selected), G("东方卫视高清"));
  // Only the category holding the selection is expanded; CCTV-1's category, root 0, stays
  // collapsed.
  EXPECT_TRUE(view_.tree.Root(selected.CategoryRow()).expanded);
  EXPECT_FALSE(view_.tree.Root(0).expanded);
  EXPECT_EQ(view_.navigations.back(), "wb1 http://tv.test/tv/df.htm");
  EXPECT_EQ(view_.focus, "edt1");
  EXPECT_FALSE(view_.status_panel_visible);
}

TEST_F(MainControllerTest, StartWithoutCacheScrapesAndArmsNoRefresh) {
  main_.tmr1Timer();
  EXPECT_EQ(services_.scrapes, 1);
  EXPECT_FALSE(view_.timers[TTimerId::GetTvListTimer]);
  // Nothing found, nothing played: the pane says so instead of staying blank.
  ASSERT_EQ(view_.navigations.size(), 1u);
  // rfind with a start of 0 can only match at position 0, so this checks that the address begins
  // with a data:text/html page.
  EXPECT_EQ(view_.navigations.back().rfind("wb1 data:text/html;", 0), 0u);
  EXPECT_EQ(view_.focus, "edt1");
}

TEST_F(MainControllerTest, EmptyCacheLeavesTreeEmptyAndStillArmsRefresh) {
  // An empty cache file still counts as a cache: nothing is shown or played, yet the refresh is
  // armed and no scrape replaces it.
  WriteCache("");
  main_.tmr1Timer();
  EXPECT_EQ(view_.tree.NodeCount(), 0);
  EXPECT_TRUE(view_.navigations.empty());
  EXPECT_TRUE(view_.timers[TTimerId::GetTvListTimer]);
}

TEST_F(MainControllerTest, UnreadableCacheFailsTheTickAndSkipsTheRest) {
  // A directory at the cache path makes the read throw. tmr1 is already off, but the refresh is
  // not armed and focus is never set, so the tick stops at the read.
  fs::create_directories(GetCacheFileName());  // exists, but cannot be read as a file
  EXPECT_THROW(main_.tmr1Timer(), std::runtime_error);
  EXPECT_FALSE(view_.timers[TTimerId::tmr1]);
  EXPECT_FALSE(view_.timers[TTimerId::GetTvListTimer]);
  EXPECT_TRUE(view_.focus.empty());
  EXPECT_EQ(view_.tree.NodeCount(), 0);
}

// Dump writes a category as [name] and a channel as name=address. A change of category opens a new
// root even for a name seen before, so A, B, A gives three roots.
TEST_F(MainControllerTest, FillChannelTreeGrouping) {
  struct Case {
    const char* name;
    std::string text;
    Lines tree;
  } cases[] = {
      {"grouped", "A|x|1|\r\nA|y|2|\r\nB|z|3|\r\n", {"[A]", "x=1", "y=2", "[B]", "z=3"}},
      {"repeated category",
       "A|x|1|\r\nB|y|2|\r\nA|z|3|\r\n",
       {"[A]", "x=1", "[B]", "y=2", "[A]", "z=3"}},
      {"empty category first adds nothing", "|x|1|\r\nA|y|2|\r\n", {"[A]", "y=2"}},
      {"empty line inside", "A|x|1|\r\n\r\nA|y|2|\r\n", {"[A]", "x=1", "[]", "=", "[A]", "y=2"}},
      {"two fields", "A|x\r\n", {"[A]", "x="}},
      {"one field", "A\r\n", {"[A]", "="}},
      {"extra fields ignored", "A|x|1|extra|more|\r\n", {"[A]", "x=1"}},
      {"no final bar", "A|x|1\r\n", {"[A]", "x=1"}},
      {"LF only", "A|x|1|\nB|y|2|\n", {"[A]", "x=1", "[B]", "y=2"}},
      {"CR only", "A|x|1|\rB|y|2|\r", {"[A]", "x=1", "[B]", "y=2"}},
      {"no line end at all", "A|x|1|", {"[A]", "x=1"}},
      {"NUL ends the text", "A|x|1|\r\nB|y|2|\0C|z|3|\r\n"s, {"[A]", "x=1", "[B]", "y=2"}},
  };
  // The same main_ fills every case; comparing the whole Dump shows each fill replaces the
  // previous tree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main_.FillChannelTree(c.text);
    EXPECT_EQ(view_.tree.Dump(), c.tree);
  }
}

TEST_F(MainControllerTest, FillShowsLoadingNoticeAndLoadsTwiceWithoutDoubling) {
  const std::string text = "A|x|1|\r\nB|y|2|\r\n";
  main_.FillChannelTree(text);
  main_.FillChannelTree(text);
  EXPECT_EQ(view_.tree.Dump(), (Lines{"[A]", "x=1", "[B]", "y=2"}));
  // Two fills give 2 captions and 4 repaints, one on showing and one on hiding per fill.
  // update_depth back at 0 shows each begin-update was closed.
  EXPECT_EQ(view_.status_panel_captions, (Lines{"加载服务器列表中....", "加载服务器列表中...."}));
  EXPECT_FALSE(view_.status_panel_visible);
  EXPECT_EQ(view_.status_panel_repaints, 4);  // after showing and after hiding, each time
  EXPECT_EQ(view_.tree.update_depth, 0);
  EXPECT_GE(view_.pending_processed, 2);
}

// Each case yields exactly 2 nodes. With no line end, the 100000 bytes become one category holding
// one empty channel; after a NUL, nothing more is read.
TEST_F(MainControllerTest, LoadCachedListSurvivesBadBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    int nodes;
  } cases[] = {
      {"NUL bytes", "A|x|1|\r\n\0\0\0B|y|2|\r\n"s, 2},
      {"binary junk", std::string("\xff\xfe\x00\x85\x01|\x80\r\n", 9) + "A|x|1|", 2},
      {"1 MB line", "A|" + std::string(1 << 20, 'n') + "|s|\r\n", 2},
      {"no line ends", std::string(100000, 'z'), 2},  // one category holding one empty channel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCache(c.bytes);
    main_.LoadCachedList();
    EXPECT_EQ(view_.tree.NodeCount(), c.nodes);
  }
}

// i / 100 changes every 100 lines, so 200000 lines give 2000 categories and 2000 + 200000 = 202000
// nodes.
TEST_F(MainControllerTest, LoadsTwoHundredThousandLines) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) {
    bytes += "cat" + std::to_string(i / 100) + "|ch" + std::to_string(i) + "|s" +
             std::to_string(i) + "|\r\n";
  }
  WriteCache(bytes);
  main_.LoadCachedList();
  EXPECT_EQ(view_.tree.RootCount(), 2000);
  EXPECT_EQ(view_.tree.NodeCount(), 202000);
  // Search reaches the very last channel, so all 200000 lines got into the tree.
  main_.SearchChannel("ch199999");
  EXPECT_EQ(view_.navigations.back(), "wb1 http://tv.test/s199999");
}

TEST_F(MainControllerTest, BannerFollowsChannelPane) {
  view_.channel_pane_width = 585;
  view_.banner_width = 585;
  // With equal widths the tick changes nothing and does not repaint; only the jump to 772 resizes
  // the banner and repaints it once.
  main_.tmr2Timer();
  EXPECT_EQ(view_.banner_repaints, 0);
  view_.channel_pane_width = 772;  // the channel column collapsed
  main_.tmr2Timer();
  EXPECT_EQ(view_.banner_width, 772);
  EXPECT_EQ(view_.banner_repaints, 1);
  view_.channel_pane_width = 700;
  // wb1Resize also follows the channel pane, 700, not its own 100 by 100 arguments.
  main_.wb1Resize(100, 100);  // the requested size is not used
  EXPECT_EQ(view_.banner_width, 700);
}

TEST_F(MainControllerTest, NoticePopupsAndPromotionLinks) {
  bool cancel = false;
  // The notice page may not open windows of its own: the request is cancelled.
  main_.wb2NewWindow2(cancel);
  EXPECT_TRUE(cancel);
  main_.marquee1Click();
  main_.marquee2Click();
  EXPECT_EQ(services_.opened,
            (Lines{"http://service.test/", "http://service.test/registerForMobile.act"}));
}

TEST_F(MainControllerTest, RefreshTimerSendsOnceAndMessageStartsWorker) {
  view_.EnableTimer(TTimerId::GetTvListTimer);
  // The timer only posts one message and turns itself off; the refresh starts when that message is
  // handled.
  main_.GetTvListTimerTimer();
  EXPECT_EQ(view_.get_tv_list_sent, 1);
  EXPECT_FALSE(view_.timers[TTimerId::GetTvListTimer]);
  main_.WmGetTvList();
  EXPECT_EQ(services_.refreshes, 1);
}

TEST_F(MainControllerTest, FormDestroyStopsTheRefreshThenReleasesTheTree) {
  main_.FillChannelTree("A|x|1|\r\n");
  services_.view = &view_;
  main_.FormDestroy();
  // With services_.view set, the stop sees the view: its count of 2 is the A category plus x, so
  // the stop ran before the tree was emptied.
  EXPECT_EQ(services_.stops, std::vector<int>{2});  // stopped while the tree was still whole
  EXPECT_EQ(view_.tree.NodeCount(), 0);
}

// The categories the user left expanded are expanded again at the next start, by name.
TEST_F(MainControllerTest, ExpandedCategoriesComeBackAtTheNextStart) {
  WriteCache(G("央视|CCTV-1|c1|\r\n卫视|湖南卫视|hn|\r\n地方|都市|ds|\r\n"));
  main_.FormCreate();
  main_.tmr1Timer();
  // Roots 1 and 2 are 卫视 and 地方; FormDestroy keeps them for the next start.
  view_.tree.Expand(TreeNode::Category(1));
  view_.tree.Expand(TreeNode::Category(2));
  main_.FormDestroy();

  // In the next cache 卫视 is root 0, 新闻 is new at root 1, and 地方 stays at root 2, so matching by
  // name expands roots 0 and 2 and not root 1.
  WriteCache(G("卫视|湖南卫视|hn|\r\n新闻|N|n|\r\n地方|都市|ds|\r\n"));
  test::FakeMainView view;
  test::RecordingServices services;
  // A fresh view and fresh services: only the files on disk link the two runs.
  TMain next(view, services, kAddresses);
  next.FormCreate();
  next.tmr1Timer();
  EXPECT_TRUE(view.tree.Root(0).expanded);
  EXPECT_FALSE(view.tree.Root(1).expanded);
  EXPECT_TRUE(view.tree.Root(2).expanded);
}

TEST_F(MainControllerTest, EmptyTreeShowsTheMenuHint) {
  main_.FormCreate();
  WriteCache("");
  main_.tmr1Timer();
  // An empty tree shows the hint; a later tick that fills it clears the hint again.
  EXPECT_EQ(view_.tree_hint, kEmptyTreeHint);
  WriteCache("A|x|1|\r\n");
  main_.tmr1Timer();
  EXPECT_EQ(view_.tree_hint, "");
}

// A playlist channel through the cache file and back: GB18030 keeps every name, the options
// keep the source and the request options, and a reader of three fields still finds its
// category, name and address.
TEST_F(MainControllerTest, PlaylistChannelsSurviveTheCache) {
  const std::string m3u =
      "#EXTINF:-1 group-title=\"한국 방송\",KBS 1TV 📺\n"
      "#EXTVLCOPT:http-referrer=http://ref.test/?a=1&b=2 c\n"
      "http://s.test/kbs|User-Agent=Box/1.0 (Linux; 한)\n"
      "#EXTINF:-1,Ελληνικά\nrel/εrt.m3u8\n";
  const std::string source = "http://lists.test/dir/tv.m3u";
  const TChannelList list = PlaylistChannels(m3u, source, source);
  const std::string text = ComposeCacheText(list);
  WriteCache(text);
  main_.LoadCachedList();
  EXPECT_EQ(ListFromTree(view_.tree), list);
  // Node 1 is the first channel, since node 0 is its category.
  EXPECT_EQ(GbkToUtf8(view_.tree.NodeText(view_.tree.NodeAt(1))), "KBS 1TV 📺");

  const std::vector<std::string_view> lines = SplitCacheLines(text);
  ASSERT_EQ(lines.size(), 2u);
  // GetField counts from 1: field 1 is the category, 3 the address, 4 the encoded options.
  EXPECT_EQ(GbkToUtf8(GetField(lines[0], "|", 1)), "한국 방송");
  // The |User-Agent= suffix is split off the address and kept as the user agent in field 4, beside
  // the referrer taken from the EXTVLCOPT line.
  EXPECT_EQ(GetField(lines[0], "|", 3), "http://s.test/kbs");
  EXPECT_EQ(DecodeChannelOptions(GetField(lines[0], "|", 4)),
            (TChannelOptions{"http://lists.test/dir/tv.m3u",
                             {"Box/1.0 (Linux; 한)", "http://ref.test/?a=1&b=2 c"}}));
  // A relative playlist entry is resolved against the playlist's folder.
  EXPECT_EQ(GbkToUtf8(GetField(lines[1], "|", 3)), "http://lists.test/dir/rel/εrt.m3u8");
}

TEST(SiteAddressesTest, ServiceHostAndRegistrationPage) {
  EXPECT_EQ(kAddresses.ServiceSiteHost(), "service.test");
  EXPECT_EQ(kAddresses.RegistrationPageUrl(), "http://service.test/registerForMobile.act");
  ::setenv("QELVU_DIRECTORY_URL", "http://127.0.0.1:8000/", 1);
  ::unsetenv("QELVU_NOTICE_URL");
  const TSiteAddresses from_env = TSiteAddresses::FromEnvironment();
  EXPECT_EQ(from_env.DirectoryBaseUrl, "http://127.0.0.1:8000/");
  EXPECT_EQ(from_env.NoticePageUrl, "http://weather.qelvu.example/tvtq/tq.asp");
  ::unsetenv("QELVU_DIRECTORY_URL");
}

}  // namespace
}  // namespace qelvu
