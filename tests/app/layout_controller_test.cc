// The user's arrangement of the list in the window's logic: hidden channels leave the tree, the
// search and the steps but stay favourites; moves, the management dialog, a restart and an
// arrangement made while a refresh reads its sources.
#include <gtest/gtest.h>

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/list_view.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

using test::G;
using test::kAddresses;
using Lines = std::vector<std::string>;

constexpr char kList[] =
    "卫视|湖南卫视|tv/hn.htm|\r\n卫视|东方卫视|tv/df.htm|\r\n卫视|北京卫视|tv/bj.htm|\r\n"
    "央视|CCTV-1|tv/c1.htm|\r\n";

class LayoutControllerTest : public test::WindowLogicTest {
 protected:
  void SetUp() override {
    Wire(view_, main_);
    main_.FormCreate();
    WriteCache(G(kList));
    main_.LoadCachedList();
  }
  // The apply's notices reach the logic, as the real window hands them on.
  static void Wire(test::FakeMainView& view, TMain& main) {
    view.on_list_changing = [&main] { main.ListChanging(); };
    view.on_list_changed = [&main](std::shared_ptr<const TListKeys> keys) {
      main.ListChanged(std::move(keys));
    };
  }
  static Lines Tree(const test::FakeMainView& view) {
    Lines lines;
    for (const std::string& line : view.tree.Dump()) lines.push_back(GbkToUtf8(line));
    return lines;
  }
  TreeNode Node(const std::string& text) const {
    for (int i = 0; i < view_.tree.NodeCount(); ++i) {
      const TreeNode node = view_.tree.NodeAt(i);
      if (GbkToUtf8(view_.tree.NodeText(node)) == text) return node;
    }
    ADD_FAILURE() << text;
    return nullptr;
  }
};

TEST_F(LayoutControllerTest, AHiddenChannelIsOfferedNowhereButStaysAFavourite) {
  main_.mnuFavouriteClick(Node("东方卫视"));
  main_.mnuHideClick(Node("东方卫视"));
  main_.mnuMoveClick(Node("央视"), -1);
  const Lines arranged{"[央视]", "CCTV-1=tv/c1.htm", "[卫视]", "湖南卫视=tv/hn.htm",
                       "北京卫视=tv/bj.htm"};
  EXPECT_EQ(Tree(view_), arranged);

  // The search finds nothing of it; the steps go past its place.
  main_.SearchChannel(G("东方"));
  EXPECT_EQ(Played(), "");
  main_.mnuPlayClick(Node("湖南卫视"));
  main_.MediaStep(1);
  EXPECT_EQ(Played(), "wb1 http://tv.test/tv/bj.htm");
  // Its favourite still plays it.
  main_.mnuPlayClick(TreeNode::PinnedChannel(0, 0));
  EXPECT_EQ(Played(), "wb1 http://tv.test/tv/df.htm");

  // A refresh starts from the list whole; the next start arranges the cache again.
  const auto [layout, whole] = services_.ListBasis();
  ASSERT_TRUE(whole);
  EXPECT_EQ(ComposeCacheText(*whole), G(kList));
  test::FakeMainView next_view;
  TMain next(next_view, services_, kAddresses);
  Wire(next_view, next);
  next.FormCreate();
  next.LoadCachedList();
  EXPECT_EQ(Tree(next_view), arranged);
}

TEST_F(LayoutControllerTest, TheDialogShowsEverythingAndTakesItsOrder) {
  main_.mnuHideClick(Node("央视"));
  main_.mnuHideClick(Node("北京卫视"));
  TLayoutOutline shown;
  view_.arrange_channels = [&shown](TLayoutOutline& outline) {
    shown = outline;
    // "显示全部", and 北京卫视 to the top.
    for (TLayoutCategory& category : outline) {
      category.shown = true;
      for (TLayoutChannel& channel : category.channels) channel.shown = true;
    }
    std::rotate(outline[0].channels.begin(), outline[0].channels.begin() + 2,
                outline[0].channels.end());
  };
  main_.mnuManageChannelsClick();
  const TLayoutOutline hidden{
      {G("卫视"), true, {{G("湖南卫视"), true}, {G("东方卫视"), true}, {G("北京卫视"), false}}},
      {G("央视"), false, {{"CCTV-1", true}}}};
  EXPECT_EQ(shown, hidden);
  EXPECT_EQ(Tree(view_), (Lines{"[卫视]", "北京卫视=tv/bj.htm", "湖南卫视=tv/hn.htm",
                                "东方卫视=tv/df.htm", "[央视]", "CCTV-1=tv/c1.htm"}));
  // Cancelled: nothing changes.
  view_.arrange_channels = nullptr;
  main_.mnuManageChannelsClick();
  EXPECT_EQ(Tree(view_)[1], "北京卫视=tv/bj.htm");
}

// A node dragged in the tree takes the place it is dropped on: one edit, saved once and shown
// once; drops the tree offers no place for change nothing.
TEST_F(LayoutControllerTest, ADropTakesThePlaceOfItsTarget) {
  struct Case {
    const char* moved;
    const char* place;
    // The tree after the drop; empty: as it was, nothing saved.
    const char* arranged;
  };
  const Case cases[] = {
      {"地方", "卫视", "地方(上海新闻) 卫视(湖南卫视 东方卫视 北京卫视) 央视(CCTV-1 CCTV-2)"},
      {"卫视", "地方", "央视(CCTV-1 CCTV-2) 地方(上海新闻) 卫视(湖南卫视 东方卫视 北京卫视)"},
      {"卫视", "央视", "央视(CCTV-1 CCTV-2) 卫视(湖南卫视 东方卫视 北京卫视) 地方(上海新闻)"},
      {"北京卫视", "湖南卫视",
       "卫视(北京卫视 湖南卫视 东方卫视) 央视(CCTV-1 CCTV-2) 地方(上海新闻)"},
      {"湖南卫视", "北京卫视",
       "卫视(东方卫视 北京卫视 湖南卫视) 央视(CCTV-1 CCTV-2) 地方(上海新闻)"},
      {"湖南卫视", "东方卫视",
       "卫视(东方卫视 湖南卫视 北京卫视) 央视(CCTV-1 CCTV-2) 地方(上海新闻)"},
      {"CCTV-2", "CCTV-1", "卫视(湖南卫视 东方卫视 北京卫视) 央视(CCTV-2 CCTV-1) 地方(上海新闻)"},
      // Another category's channel, a category and a channel crossed, itself, the pinned.
      {"湖南卫视", "CCTV-1", ""},
      {"湖南卫视", "央视", ""},
      {"央视", "湖南卫视", ""},
      {"东方卫视", "东方卫视", ""},
      {"pinned channel", "湖南卫视", ""},
      {"pinned category", "卫视", ""},
      {"湖南卫视", "pinned channel", ""},
  };
  constexpr char kThree[] =
      "卫视|湖南卫视|tv/hn.htm|\r\n卫视|东方卫视|tv/df.htm|\r\n卫视|北京卫视|tv/bj.htm|\r\n"
      "央视|CCTV-1|tv/c1.htm|\r\n央视|CCTV-2|tv/c2.htm|\r\n地方|上海新闻|tv/sh.htm|\r\n";
  const std::string unmoved = "卫视(湖南卫视 东方卫视 北京卫视) 央视(CCTV-1 CCTV-2) 地方(上海新闻)";
  const auto outline = [](const test::FakeMainView& view) {
    std::string text;
    for (const std::string& line : view.tree.Dump()) {
      const std::string utf8 = GbkToUtf8(line);
      if (utf8.starts_with("[")) {
        if (!text.empty()) text += ") ";
        text += utf8.substr(1, utf8.size() - 2) + "(";
      } else {
        text += (text.ends_with("(") ? "" : " ") + utf8.substr(0, utf8.find('='));
      }
    }
    return text + ")";
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.moved) + " onto " + row.place);
    std::filesystem::remove(TChannelLayout::FileName());
    WriteCache(G(kThree));
    test::FakeMainView view;
    TMain main(view, services_, kAddresses);
    Wire(view, main);
    main.FormCreate();
    main.LoadCachedList();
    const auto node = [&view](const std::string& text) -> TreeNode {
      if (text == "pinned channel") return TreeNode::PinnedChannel(0, 0);
      if (text == "pinned category") return TreeNode::PinnedCategory(0);
      for (int i = 0; i < view.tree.NodeCount(); ++i) {
        if (GbkToUtf8(view.tree.NodeText(view.tree.NodeAt(i))) == text) {
          return view.tree.NodeAt(i);
        }
      }
      ADD_FAILURE() << text;
      return nullptr;
    };
    main.mnuFavouriteClick(node("湖南卫视"));
    const int lists_changed = view.lists_changed;

    main.tv1Drop(node(row.moved), node(row.place));
    const bool moved = *row.arranged != '\0';
    EXPECT_EQ(outline(view), moved ? row.arranged : unmoved);
    EXPECT_EQ(view.lists_changed - lists_changed, moved ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(TChannelLayout::FileName()), moved);
    if (!moved) continue;
    // Kept: the next start shows it so.
    test::FakeMainView next_view;
    TMain next(next_view, services_, kAddresses);
    Wire(next_view, next);
    next.FormCreate();
    next.LoadCachedList();
    EXPECT_EQ(outline(next_view), row.arranged);
  }
}

// A refresh's worker arranged its list by the layout of its start; the user hid a channel
// before it came: the list that reaches the tree follows the layout as it is now.
TEST_F(LayoutControllerTest, AnArrangementMadeDuringARefreshHolds) {
  const auto [layout, whole] = services_.ListBasis();
  TChannelList read = ListFromCacheText(G(kList));
  read[1].channels.push_back({"CCTV-2", "tv/c2.htm", ""});
  auto result = std::make_shared<TRefreshResult>();
  result->changed = true;
  result->change = DiffLists(ListFromTree(view_.tree), read);
  result->list = layout.Apply(read);
  main_.mnuHideClick(Node("湖南卫视"));

  QObject context;
  TListApply apply(context);
  apply.Start(view_, services_.ListArrived(result), {});
  EXPECT_EQ(Tree(view_), (Lines{"[卫视]", "东方卫视=tv/df.htm", "北京卫视=tv/bj.htm", "[央视]",
                                "CCTV-1=tv/c1.htm", "CCTV-2=tv/c2.htm"}));
  main_.SearchChannel("CCTV-2");
  EXPECT_EQ(Played(), "wb1 http://tv.test/tv/c2.htm");
}

}  // namespace
}  // namespace qelvu
