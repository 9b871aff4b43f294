// The search box over the channel tree: typing filters the tree by name, pinyin or initials and
// clearing gives it back as it was; Enter and Down play the matches in turn and Escape returns to
// the tree. The filter is the search's own, on the fake view; what a match plays goes through
// `TMain`, which owns both the search and playback.
#include "app/search_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/list_view.h"
#include "channels/gbk.h"
#include "channels/list_keys.h"
#include "channels/source_list.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

using test::G;
using Lines = std::vector<std::string>;

// A list with Han names, Latin names in both widths and a category between the matches.
constexpr char kSearchList[] =
    "卫视|湖南卫视|hn|\r\n卫视|东方卫视|df|\r\n央视|CCTV-1|c1|\r\n央视|ＣＣＴＶ-5|c5|\r\n"
    "地方|湖南都市|hnds|\r\n";

// The search alone over the fake view, with the keys of the list the tree shows.
class SearchControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TChannelList list = ListFromCacheText(G(kSearchList));
    for (const TListCategory& category : list) {
      view_.tree.InsertChannels(view_.tree.AddCategory(category.name), 0, category.channels.data(),
                                category.channels.size());
    }
    search_.SetKeys(TListKeys::Build(list));
  }
  void Type(const char* utf8) {
    view_.edit_text = G(utf8);
    search_.Edited();
  }

  test::FakeMainView view_;
  TSearchController search_{view_, view_};
};

TEST_F(SearchControllerTest, TypingFiltersTheTreeAndClearingBringsItBack) {
  view_.tree.Expand(TreeNode::Category(1));
  view_.tree.Select(TreeNode::Channel(1, 1));
  view_.tree.ScrollToTop(TreeNode::Category(1));
  // The matches start at the top of the view; none says so in the tree.
  const struct {
    const char* typed;
    Lines shown;
    TreeNode top;
    std::string hint;
  } cases[] = {
      {"hunan",
       {G("[卫视]"), G("湖南卫视"), G("[地方]"), G("湖南都市")},
       TreeNode::Category(0),
       ""},
      {"hnws", {G("[卫视]"), G("湖南卫视")}, TreeNode::Category(0), ""},
      {"cctv", {G("[央视]"), "CCTV-1", G("ＣＣＴＶ-5")}, TreeNode::Category(1), ""},  // folded
      {"ＣＣＴＶ5", {G("[央视]"), G("ＣＣＴＶ-5")}, TreeNode::Category(1), ""},
      {"凤凰", {}, nullptr, kNoMatchHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    EXPECT_EQ(view_.tree.DumpShown(), c.shown);
    EXPECT_EQ(view_.tree.TopNode(), c.top);
    EXPECT_EQ(view_.tree_hint, c.hint);
    for (int category = 0; category < view_.tree.RootCount(); ++category) {
      EXPECT_EQ(view_.tree.Root(category).expanded,
                std::any_of(c.shown.begin(), c.shown.end(), [&](const std::string& line) {
                  return line == "[" + view_.tree.Root(category).text + "]";
                }));
    }
  }
  EXPECT_TRUE(view_.navigations.empty());  // typing plays nothing

  Type("");
  EXPECT_FALSE(view_.tree.Filtered());
  EXPECT_EQ(view_.tree_hint, "");
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(1, 1));
  EXPECT_EQ(view_.tree.TopNode(), TreeNode::Category(1));
  EXPECT_FALSE(view_.tree.Root(0).expanded);
  EXPECT_TRUE(view_.tree.Root(1).expanded);
}

class SearchInWindowTest : public test::WindowLogicTest {};

TEST_F(SearchInWindowTest, SearchChannel) {
  main_.FillChannelTree(G("卫视|湖南卫视|hn|\r\n卫视|东方卫视|df|\r\n地方|东方卫视|df2|\r\n"));
  struct Case {
    std::string text;
    std::string navigation;  // "" when nothing plays
  } cases[] = {
      {G("东方"), "wb1 http://tv.test/df"},  // first in pre-order
      {G("卫视"), "wb1 http://tv.test/hn"},
      {"", ""},                            // empty text never matches
      {G("凤凰"), ""},                     // no match, no message
      {G("卫"), "wb1 http://tv.test/hn"},  // any part of a name
      {"\xCE", ""},                        // half a character is no character at all
      {"dfws", "wb1 http://tv.test/df"},   // pinyin initials
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GbkToUtf8(c.text));
    view_.navigations.clear();
    view_.tree.focused = false;
    main_.SearchChannel(c.text);
    EXPECT_EQ(view_.navigations.empty() ? "" : view_.navigations.back(), c.navigation);
    EXPECT_EQ(view_.tree.focused, !c.navigation.empty());
  }
}

TEST_F(SearchInWindowTest, EnterInSearchBoxClicksSearch) {
  main_.FillChannelTree("A|alpha|a|\r\nA|beta|b|\r\n");
  view_.edit_text = "bet";
  main_.edt1KeyPress('x');
  EXPECT_TRUE(view_.navigations.empty());
  main_.edt1KeyPress('\r');
  EXPECT_EQ(view_.navigations, Lines{"wb1 http://tv.test/b"});
  view_.edit_text = "";
  main_.edt1KeyPress('\r');
  EXPECT_EQ(view_.navigations.size(), 1u);
}

class SearchTest : public SearchInWindowTest {
 protected:
  void SetUp() override { main_.FillChannelTree(G(kSearchList)); }
  void Type(const char* utf8) {
    view_.edit_text = G(utf8);
    main_.edt1Change();
  }
};

TEST_F(SearchTest, EnterAndDownPlayTheMatchesInTurn) {
  Type("hunan");
  main_.edt1KeyPress('\r');
  EXPECT_EQ(Played(), "wb1 http://tv.test/hn");
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(0, 0));
  EXPECT_FALSE(view_.tree.focused);  // the box keeps the focus for the next Enter
  EXPECT_TRUE(main_.edt1KeyDown(TKey::Down));
  EXPECT_EQ(Played(), "wb1 http://tv.test/hnds");
  main_.edt1KeyPress('\r');  // round again
  EXPECT_EQ(Played(), "wb1 http://tv.test/hn");

  // An edit starts over at the first match; nothing matching plays nothing.
  Type("hunands");
  main_.edt1KeyPress('\r');
  EXPECT_EQ(Played(), "wb1 http://tv.test/hnds");
  view_.navigations.clear();
  Type("凤凰");
  main_.edt1KeyPress('\r');
  EXPECT_TRUE(main_.edt1KeyDown(TKey::Down));
  EXPECT_TRUE(view_.navigations.empty());

  // The button plays the box's text even when no edit was reported.
  view_.edit_text = G("东方");
  main_.btn1Click();
  EXPECT_EQ(Played(), "wb1 http://tv.test/df");

  // Escape empties the box, shows the whole tree and goes back to it.
  EXPECT_TRUE(main_.edt1KeyDown(TKey::Escape));
  EXPECT_EQ(view_.edit_text, "");
  EXPECT_FALSE(view_.tree.Filtered());
  EXPECT_TRUE(view_.tree.focused);
  EXPECT_FALSE(main_.edt1KeyDown(TKey::Enter));  // Enter is the key-press handler's
}

// The guide's grid, asked for every channel, has rows for those the search found, under their
// categories, follows the box while it is open, and has all again once the box is emptied.
TEST_F(SearchTest, TheGridShowsTheChannelsTheSearchFound) {
  const auto rows = [this] {
    Lines names;
    for (const TGridRow& row : main_.grid().rows())
      names.push_back((row.band ? "=" : "") + row.name);
    return names;
  };
  Type("hunan");
  main_.OpenGrid(true);
  EXPECT_EQ(rows(), (Lines{"=卫视", "湖南卫视", "=地方", "湖南都市"}));
  // While it is open it follows the box.
  Type("dongfang");
  EXPECT_EQ(rows(), (Lines{"=卫视", "东方卫视"}));
  EXPECT_TRUE(main_.edt1KeyDown(TKey::Escape));
  EXPECT_EQ(rows().size(), 8u);
  // Closed, it is left as it was.
  main_.GridClosed();
  Type("hunan");
  EXPECT_EQ(rows().size(), 8u);
}

// Escape leaves the highlight on the channel that plays where its category is expanded, and on
// what the tree showed before the search where it is not.
TEST_F(SearchTest, EscapeHighlightsThePlayingChannelWhenItIsShown) {
  view_.tree.Expand(TreeNode::Category(0));
  view_.tree.Select(TreeNode::Channel(0, 0));
  const struct {
    const char* typed;
    TreeNode highlighted;
  } cases[] = {
      {"东方", TreeNode::Channel(0, 1)},  // plays 东方卫视, in the expanded 卫视
      {"cctv", TreeNode::Channel(0, 1)},  // plays CCTV-1, in 央视, folded: the selection stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    main_.edt1KeyPress('\r');
    EXPECT_TRUE(main_.edt1KeyDown(TKey::Escape));
    EXPECT_EQ(view_.tree.Selected(), c.highlighted);
  }
  EXPECT_EQ(Played(), "wb1 http://tv.test/c1");
}

TEST_F(SearchTest, EnterInTheTreePlaysTheSelectedChannel) {
  EXPECT_FALSE(main_.tv1KeyDown(TKey::Down));  // the tree's own
  view_.tree.Select(TreeNode::Category(0));
  EXPECT_TRUE(main_.tv1KeyDown(TKey::Enter));
  EXPECT_TRUE(view_.navigations.empty());
  view_.tree.Select(TreeNode::Channel(1, 0));
  EXPECT_TRUE(main_.tv1KeyDown(TKey::Enter));
  EXPECT_EQ(Played(), "wb1 http://tv.test/c1");

  main_.FindShortcut();
  EXPECT_EQ(view_.focus, "edt1");
}

}  // namespace
}  // namespace qelvu
