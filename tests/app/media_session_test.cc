// Next and previous of the desktop's media controls through the window logic: within the
// playing channel's category, round and round; through the search's matches; through the
// favourites; and what the desktop hears of each play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_controller.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

using test::G;

constexpr char kList[] =
    "卫视|湖南卫视|hn|\r\n卫视|东方卫视|df|\r\n卫视|浙江卫视|zj|\r\n央视|CCTV-1|c1|\r\n"
    "地方|湖南都市|hnds|\r\n";

class MediaSessionTest : public test::WindowLogicTest {
 protected:
  void SetUp() override {
    main_.FillChannelTree(G(kList));
    main_.OnPlayed = [this](const TNowPlaying& now) {
      heard_.push_back(std::to_string(now.play) + " " + now.category + "/" + now.name + " " +
                       now.address);
    };
  }

  std::vector<std::string> heard_;
};

TEST_F(MediaSessionTest, StepsGoRoundTheCategoryOrTheMatches) {
  main_.MediaStep(1);
  EXPECT_TRUE(view_.navigations.empty());  // nothing plays yet: nothing to step from

  main_.mnuPlayClick(TreeNode::Channel(0, 1));
  struct Case {
    const char* typed;  // the search box's text before the step; nullptr leaves it
    int step;
    const char* played;
  };
  const Case cases[] = {
      {nullptr, 1, "wb1 http://tv.test/zj"},
      {nullptr, 1, "wb1 http://tv.test/hn"},  // round within 卫视, never into 央视
      {nullptr, -1, "wb1 http://tv.test/zj"},
      {nullptr, 0, "wb1 http://tv.test/zj"},  // the same again
      {"hunan", 1, "wb1 http://tv.test/hn"},  // not among the matches: the first
      {"hunan", 1, "wb1 http://tv.test/hnds"},
      {"hunan", 1, "wb1 http://tv.test/hn"},  // across categories, round
      {"hunan", -1, "wb1 http://tv.test/hnds"},
      {"", 1, "wb1 http://tv.test/hnds"},  // alone in 地方: followed by itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed ? c.typed : "-") + " " + std::to_string(c.step));
    if (c.typed) {
      view_.edit_text = G(c.typed);
      main_.edt1Change();
    }
    main_.MediaStep(c.step);
    EXPECT_EQ(Played(), c.played);
  }
  // Enter in the box goes on after the match the step played.
  view_.edit_text = G("hunan");
  main_.edt1Change();
  main_.MediaStep(1);
  EXPECT_EQ(Played(), "wb1 http://tv.test/hn");
  main_.edt1KeyPress('\r');
  EXPECT_EQ(Played(), "wb1 http://tv.test/hnds");
}

TEST_F(MediaSessionTest, FavouritesStepAmongThemselvesAndEachPlayIsHeard) {
  main_.mnuFavouriteClick(TreeNode::Channel(1, 0));  // CCTV-1
  main_.mnuFavouriteClick(TreeNode::Channel(0, 2));  // 浙江卫视
  main_.mnuPlayClick(TreeNode::PinnedChannel(0, 0));
  main_.MediaStep(1);
  EXPECT_EQ(Played(), "wb1 http://tv.test/zj");
  main_.MediaStep(1);
  EXPECT_EQ(Played(), "wb1 http://tv.test/c1");
  // From the recently watched, the list's category is the way.
  main_.mnuPlayClick(TreeNode::PinnedChannel(1, 1));
  main_.MediaStep(-1);
  EXPECT_EQ(Played(), "wb1 http://tv.test/df");
  EXPECT_EQ(heard_, (std::vector<std::string>{
                        "1 我的收藏/CCTV-1 http://tv.test/c1",
                        "2 我的收藏/浙江卫视 http://tv.test/zj",
                        "3 我的收藏/CCTV-1 http://tv.test/c1",
                        "4 最近观看/浙江卫视 http://tv.test/zj",
                        "5 卫视/东方卫视 http://tv.test/df",
                    }));
}

}  // namespace
}  // namespace qelvu
