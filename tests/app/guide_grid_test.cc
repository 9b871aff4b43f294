// The guide's grid without a window: which rows it shows, how a row's programmes are laid out in
// view, and where the keys take the selection.
#include "app/guide_grid.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/fake_main_view.h"
#include "channels/gbk.h"

namespace qelvu {
namespace {

// A local-free origin: the grid counts from wherever it is told to start.
constexpr int64_t kT0 = 1'800'000'000;
// Times are Unix seconds, so a minute is 60 of them; with kColumn below, one minute is two pixels.
constexpr int64_t kMinute = 60;
// 60 pixels a half hour: two a minute, one every 30 seconds.
constexpr int kColumn = 60;

// Builds a programme from minutes relative to kT0, so At("a", 0, 30) runs from kT0 to kT0 + 1800;
// only title, start and stop are set, the rest keep their defaults.
TProgramme At(const std::string& title, int64_t start_minute, int64_t stop_minute) {
  TProgramme programme;
  programme.title = title;
  programme.start = kT0 + start_minute * kMinute;
  programme.stop = kT0 + stop_minute * kMinute;
  return programme;
}

// Each test gets a fresh fake tree of two categories with two channels each, an empty guide keyed
// by channel name, a clock ten minutes after kT0 and a read counter at zero.
class GuideGridTest : public ::testing::Test {
 protected:
  GuideGridTest() {
    // Category names go in as GBK, while the tests expect the grid's row names back as UTF-8 text
    // such as "央视".
    const TreeNode news = tree.AddCategory(Utf8ToGbk("央视"));
    tree.AddChannel(news, "ONE", "http://a/1");
    tree.AddChannel(news, "TWO", "http://a/2");
    const TreeNode local = tree.AddCategory(Utf8ToGbk("卫视"));
    // No test gives BARE any programmes, so it shows only when the grid is asked for all channels.
    tree.AddChannel(local, "BARE", "http://a/3");
    tree.AddChannel(local, "FOUR", "http://a/4");
  }

  TGuideGrid::TSource Source() {
    TGuideGrid::TSource source;
    // Answers with the stored programmes overlapping [from, to): one stopping exactly at `from` or
    // starting exactly at `to` is left out. Each call bumps `reads`, which the caching test
    // counts.
    source.programmes = [this](TreeNode node, int64_t from, int64_t to) {
      ++reads;
      std::vector<TProgramme> found;
      for (const TProgramme& programme : guide[tree.NodeText(node)]) {
        if (programme.stop > from && programme.start < to) found.push_back(programme);
      }
      return found;
    };
    // Decides which channels appear when the grid is not opened with `all`; a channel with no
    // guide entry gets an empty vector from the map.
    source.has_programmes = [this](TreeNode node) { return !guide[tree.NodeText(node)].empty(); };
    // Catch-up is offered on every channel except TWO, which the tests use for a past programme
    // that cannot be replayed.
    source.catchup = [this](TreeNode node, const TProgramme&) {
      return tree.NodeText(node) != "TWO";
    };
    // Answers true for past titles too, so the grid has to keep reminder marks to programmes still
    // to come itself.
    source.reminded = [](TreeNode, const TProgramme& programme) {
      return programme.title.starts_with("later") || programme.title.starts_with("past");
    };
    // The grid reads the time only through this, so a test moves `now` to cross a programme
    // boundary without touching the grid.
    source.clock = [this] { return now; };
    source.recorded = [this](TreeNode node, const TProgramme& programme) {
      return recorded.contains(tree.NodeText(node) + " " + programme.title);
    };
    return source;
  }

  // Opens a grid of a day either side of kT0, showing 600 pixels (five hours) and four rows.
  void Open(TGuideGrid& grid, TreeNode around = nullptr, bool all = false) {
    // From a day before kT0 to two days after it, so pixel 0 of the grid is kT0 - 86400 and kT0
    // itself sits at 1440 minutes × 2 = 2880 pixels.
    grid.Open(tree, around, kT0 - 86400, kT0 + 2 * 86400, all);
    // 600 pixels at two a minute is 300 minutes of view; four rows is the window the key tests'
    // selection must stay within.
    grid.SetViewport(600, 4);
  }

  // "title@x+width" of each cell of `row`.
  static std::vector<std::string> Laid(TGuideGrid& grid, int row) {
    std::vector<std::string> laid;
    // A cell's x is measured from the view's left edge, not from the grid's start, as the cases'
    // expected offsets of 0 show.
    for (const TGridCell& cell : grid.Cells(row)) {
      laid.push_back(cell.programme.title + "@" + std::to_string(cell.x) + "+" +
                     std::to_string(cell.width));
    }
    return laid;
  }

  test::FakeChannelTree tree;
  std::map<std::string, std::vector<TProgramme>> guide;
  // Ten minutes in, so a programme At(..., 0, 30) is the one on now and one ending at 0 is past.
  int64_t now = kT0 + 10 * kMinute;
  int reads = 0;
  // "CHANNEL title" of the programmes with a recording planned or running.
  std::set<std::string> recorded;
};

TEST_F(GuideGridTest, ShowsTheChannelsWithProgrammesUnderTheirCategoriesUnlessAskedForAll) {
  guide["ONE"] = {At("a", 0, 30)};
  guide["FOUR"] = {At("b", 0, 30)};
  const auto names = [](const TGuideGrid& grid) {
    std::vector<std::string> names;
    for (const TGridRow& row : grid.rows()) names.push_back((row.band ? "=" : "") + row.name);
    return names;
  };
  // kColumn is the pixel width of half an hour, which sets the two-pixels-a-minute scale every
  // expected x relies on.
  TGuideGrid grid(Source(), kColumn);
  Open(grid);
  // TWO and BARE have no programmes and are dropped; each remaining band still has a channel under
  // it.
  EXPECT_EQ(names(grid), (std::vector<std::string>{"=央视", "ONE", "=卫视", "FOUR"}));
  Open(grid, nullptr, true);
  EXPECT_EQ(names(grid),
            (std::vector<std::string>{"=央视", "ONE", "TWO", "=卫视", "BARE", "FOUR"}));
  // Under a search only the channels it found.
  grid.Open(tree, nullptr, kT0, kT0 + 86400, true,
            [](TreeNode node) { return node.CategoryRow() == 1; });
  // CategoryRow() == 1 keeps only the second category, and `all` being true lets BARE in despite
  // having no programmes.
  EXPECT_EQ(names(grid), (std::vector<std::string>{"=卫视", "BARE", "FOUR"}));
}

TEST_F(GuideGridTest, LaysOutARowsProgrammesInView) {
  struct Case {
    const char* name;
    std::vector<TProgramme> programmes;
    // Where the view's left edge is, in minutes from kT0.
    int64_t left_minute;
    std::vector<std::string> cells;
  };
  // Worked numbers: the 20-second tiny programme is two-thirds of a pixel and vanishes, and b,
  // starting at minute 31, begins at x 62 with 29 × 2 = 58 pixels; in the clipped case b runs to
  // minute 400 but is cut at the view's right edge, 600 − 60 = 540 wide; across midnight the view
  // starts at minute 1320, so late at 1380 lands at x 120.
  const Case cases[] = {
      {"side by side", {At("a", 0, 30), At("b", 30, 90)}, 0, {"a@0+60", "b@60+120"}},
      {"a gap stays empty", {At("a", 0, 30), At("b", 60, 90)}, 0, {"a@0+60", "b@120+60"}},
      {"an overlapped one ends where the next starts",
       {At("a", 0, 60), At("b", 30, 90)},
       0,
       {"a@0+60", "b@60+120"}},
      {"of two starting together the later one shows",
       {At("a", 0, 60), At("b", 0, 30)},
       0,
       {"b@0+60"}},
      {"shorter than a pixel has no cell",
       {At("a", 0, 30), TProgramme{"", kT0 + 1800, kT0 + 1820, "tiny", "", "", {}, ""},
        At("b", 31, 60)},
       0,
       {"a@0+60", "b@62+58"}},
      {"clipped at the view's edges",
       {At("a", -60, 30), At("b", 30, 400)},
       0,
       {"a@0+60", "b@60+540"}},
      {"across midnight, read from both days, is one cell",
       {At("late", 1380, 1500), At("early", 1500, 1560)},
       1320,
       {"late@120+240", "early@360+120"}},
      {"a day with no programmes", {At("a", 0, 30), At("b", 2880, 2910)}, 600, {}},
  };
  // Of two programmes starting together the one listed later wins, and the earlier one's remaining
  // half hour is left empty rather than shown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guide["ONE"] = c.programmes;
    TGuideGrid grid(Source(), kColumn);
    Open(grid);
    // Turns minutes after kT0 into grid pixels: the grid starts a day earlier, so minute 1320
    // becomes (1320 + 1440) × 2 = 5520.
    grid.ScrollToPixel((c.left_minute + 1440) * 2);
    // Row 0 is the 央视 band, so row 1 is ONE.
    EXPECT_EQ(Laid(grid, 1), c.cells);
  }
}

TEST_F(GuideGridTest, MarksWhatIsPastOnNowOrToComeAndWhatCanBeCaughtUp) {
  guide["ONE"] = {At("past", -30, 0), At("now", 0, 30), At("later", 30, 60)};
  guide["TWO"] = {At("past", -30, 0)};
  TGuideGrid grid(Source(), kColumn);
  Open(grid);
  // Puts the left edge 30 minutes before kT0, so past (−30 to 0) starts at x 0 and all three
  // programmes are in view.
  grid.ScrollToPixel(1440 * 2 - 60);
  const std::vector<TGridCell> one = grid.Cells(1);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].when, EGridWhen::kPast);
  EXPECT_TRUE(one[0].catchup);
  EXPECT_EQ(one[1].when, EGridWhen::kNow);
  // The grid opens with the selection on the programme covering the clock, here now at minute 10.
  EXPECT_TRUE(one[1].selected);
  EXPECT_EQ(one[2].when, EGridWhen::kFuture);
  EXPECT_FALSE(one[2].catchup);
  // A reminder marks only what is still to come.
  EXPECT_FALSE(one[0].reminded);
  EXPECT_TRUE(one[2].reminded);
  const std::vector<TGridCell> two = grid.Cells(2);
  ASSERT_EQ(two.size(), 1u);
  // TWO is refused catch-up by the source even though its programme is past.
  EXPECT_FALSE(two[0].catchup);
  // The programme on now ends at kT0 + 30 minutes: the view is painted again then.
  EXPECT_EQ(grid.NextBoundary(), kT0 + 30 * kMinute);
}

TEST_F(GuideGridTest, KeysMoveBetweenProgrammesAndChannels) {
  guide["ONE"] = {At("1a", -60, 0), At("1b", 0, 30), At("1c", 60, 120)};
  guide["TWO"] = {At("2a", -30, 45), At("2b", 70, 100)};
  guide["FOUR"] = {At("4a", -600, 600)};
  // Ten more channels for a page.
  const TreeNode more = tree.AddCategory("MORE");
  for (int i = 0; i < 10; ++i) {
    const std::string name = "M" + std::to_string(i);
    tree.AddChannel(more, name, "http://m/" + name);
    guide[name] = {At(name, -120, 120)};
  }
  struct Case {
    const char* name;
    std::vector<EGridKey> keys;
    // "row name/title" selected, "row name/" over a gap.
    std::string selected;
  };
  using enum EGridKey;
  // Each case starts a fresh grid with the selection on 1b. In "down into a gap", 1c starts at
  // minute 60, inside TWO's gap between 2a ending at 45 and 2b starting at 70, so no programme is
  // selected; Right and Left from there reach 2b and 2a.
  const Case cases[] = {
      {"opens on the programme on now", {}, "ONE/1b"},
      {"right over a gap", {kRight}, "ONE/1c"},
      {"left", {kLeft}, "ONE/1a"},
      {"no further than the last", {kRight, kRight, kRight}, "ONE/1c"},
      {"down keeps to the time", {kDown}, "TWO/2a"},
      {"down skips a band", {kDown, kDown}, "FOUR/4a"},
      {"down into a gap", {kRight, kDown}, "TWO/"},
      {"right from a gap", {kRight, kDown, kRight}, "TWO/2b"},
      {"left from a gap", {kRight, kDown, kLeft}, "TWO/2a"},
      {"up from a gap", {kRight, kDown, kUp}, "ONE/1c"},
      {"page down", {kPageDown}, "M0/M0"},
      {"page down twice stops at the last", {kPageDown, kPageDown, kPageDown, kPageDown}, "M9/M9"},
      {"page up back", {kPageDown, kPageUp}, "ONE/1b"},
      {"home goes to now", {kRight, kDown, kHome}, "TWO/2a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGuideGrid grid(Source(), kColumn);
    Open(grid);
    for (EGridKey key : c.keys) grid.Key(key);
    const std::optional<TProgramme> programme = grid.Selected();
    EXPECT_EQ(grid.rows()[static_cast<size_t>(grid.selected_row())].name + "/" +
                  (programme ? programme->title : ""),
              c.selected);
    // The selection stays in view.
    EXPECT_GE(grid.selected_row(), grid.top_row());
    EXPECT_LT(grid.selected_row(), grid.top_row() + 4);
  }
  // Down onto a programme that began long before the view leaves the view where it is; Left to
  // it shows its start.
  TGuideGrid grid(Source(), kColumn);
  Open(grid);
  // Going down twice reaches FOUR, skipping the 卫视 band and the hidden BARE.
  const int64_t left = grid.scroll_x();
  grid.Key(kDown);
  grid.Key(kDown);
  EXPECT_EQ(grid.Selected()->title, "4a");
  // 4a began ten hours before kT0, yet the view is not scrolled to its start.
  EXPECT_EQ(grid.scroll_x(), left);
  grid.Key(kUp);
  grid.Key(kUp);
  // Back on ONE, Left moves to 1a, which starts at minute −60; the view scrolls so that start sits
  // at its left edge.
  grid.Key(kLeft);
  EXPECT_EQ(grid.Selected()->title, "1a");
  EXPECT_EQ(grid.XOf(grid.Selected()->start), 0);
}

TEST_F(GuideGridTest, OpensAroundTheChannelAskedAndNowInView) {
  const TreeNode more = tree.AddCategory("MORE");
  for (int i = 0; i < 20; ++i) {
    const std::string name = "M" + std::to_string(i);
    tree.AddChannel(more, name, "http://m/" + name);
    guide[name] = {At(name, -120, 120)};
  }
  TGuideGrid grid(Source(), kColumn);
  // Category 2 is MORE, after the two categories the fixture builds, and its channel 10 is M10.
  Open(grid, TreeNode::Channel(2, 10));
  EXPECT_EQ(grid.rows()[static_cast<size_t>(grid.selected_row())].name, "M10");
  // The selected channel is placed two rows below the top of the view rather than at the top.
  EXPECT_EQ(grid.top_row(), grid.selected_row() - 2);
  const int now_x = grid.XOf(now);
  EXPECT_GT(now_x, 0);
  EXPECT_LT(now_x, 600);
  // Each day of a row is read once, however often it is painted.
  grid.Cells(grid.selected_row());
  // The counter is taken after the first paint, so only reads caused by the repeated paints would
  // change it.
  const int read = reads;
  for (int i = 0; i < 5; ++i) grid.Cells(grid.selected_row());
  EXPECT_EQ(reads, read);
}

TEST_F(GuideGridTest, ANewFilterKeepsTheTimeInViewAndTheChannelWhereItStays) {
  guide["ONE"] = {At("1a", -60, 600)};
  guide["TWO"] = {At("2a", -60, 300), At("2b", 300, 600)};
  guide["FOUR"] = {At("4a", -60, 600)};
  TGuideGrid grid(Source(), kColumn);
  Open(grid);
  grid.Key(EGridKey::kDown);
  // 2a covers now, so Down lands on it; Right then moves to 2b, which starts at minute 300.
  grid.Key(EGridKey::kRight);
  const int64_t left = grid.scroll_x();
  ASSERT_EQ(grid.Selected()->title, "2b");
  // The channel stays: it stays selected.
  grid.Refilter(tree, [](TreeNode node) { return node.ChannelRow() == 1; });
  EXPECT_EQ(grid.rows().size(), 4u);
  EXPECT_EQ(grid.rows()[static_cast<size_t>(grid.selected_row())].name, "TWO");
  EXPECT_EQ(grid.Selected()->title, "2b");
  EXPECT_EQ(grid.scroll_x(), left);
  // It goes: the first channel at the same time, the view where it was.
  grid.Refilter(tree, [](TreeNode node) { return node.CategoryRow() == 1; });
  EXPECT_EQ(grid.rows().size(), 2u);
  EXPECT_EQ(grid.rows()[static_cast<size_t>(grid.selected_row())].name, "FOUR");
  EXPECT_EQ(grid.Selected()->title, "4a");
  EXPECT_EQ(grid.scroll_x(), left);
}

// At a programme boundary the cells change what they mark, and a new guide what they show, the
// view staying where it is.
TEST_F(GuideGridTest, ABoundaryOrANewGuideRedrawsWithoutMovingTheView) {
  guide["ONE"] = {At("a", -30, 30), At("b", 30, 90)};
  guide["TWO"] = {At("c", -30, 90)};
  TGuideGrid grid(Source(), kColumn);
  Open(grid);
  // Moves the view 17 pixels off where it opened, so an unchanged scroll_x later shows the grid
  // did not re-centre.
  grid.ScrollPixels(17);
  const int64_t left = grid.scroll_x();
  const int top = grid.top_row();
  EXPECT_EQ(grid.Cells(1).front().when, EGridWhen::kNow);
  // Minute 31 is past a's stop at 30 and inside b, so the same cells are marked differently with
  // no call to the grid.
  now = kT0 + 31 * kMinute;
  EXPECT_EQ(grid.Cells(1).front().when, EGridWhen::kPast);
  EXPECT_EQ(grid.Cells(1).back().when, EGridWhen::kNow);
  guide["ONE"] = {At("a", -30, 30), At("new", 30, 90)};
  // Reload rereads the guide; the selection stays on a even though it is no longer on now.
  grid.Reload();
  EXPECT_EQ(grid.Cells(1).back().programme.title, "new");
  EXPECT_EQ(grid.scroll_x(), left);
  EXPECT_EQ(grid.top_row(), top);
  EXPECT_EQ(grid.Selected()->title, "a");
}

// While the tree changes under it the grid shows nothing and asks nothing of its old nodes.
TEST_F(GuideGridTest, WhileTheListChangesNothingIsAskedOfTheOldRows) {
  guide["ONE"] = {At("1a", -60, 600)};
  TGuideGrid grid(Source(), kColumn);
  Open(grid);
  // ListChanging drops the old rows, so neither Reload nor the calls below may read from the
  // source.
  grid.ListChanging();
  const int read = reads;
  grid.Reload();
  EXPECT_TRUE(grid.rows().empty());
  EXPECT_TRUE(grid.Cells(1).empty());
  EXPECT_FALSE(grid.Selected());
  EXPECT_FALSE(grid.Key(EGridKey::kRight));
  EXPECT_EQ(grid.NextBoundary(), INT64_MAX);
  EXPECT_EQ(reads, read);
  // Refilter with the tree rebuilds the rows, ONE under its band with TWO hidden for lacking
  // programmes, and selects 1a, the programme covering now.
  grid.Refilter(tree);
  EXPECT_EQ(grid.rows().size(), 2u);
  EXPECT_EQ(grid.Selected()->title, "1a");
}

TEST_F(GuideGridTest, EnterActsAsTheProgrammeIsPastOnNowOrToCome) {
  guide["ONE"] = {At("past", -60, 0), At("now", 0, 30), At("later", 30, 60)};
  guide["TWO"] = {At("past", -60, 0)};
  struct Case {
    const char* name;
    std::vector<EGridKey> keys;
    std::string done;
  };
  using enum EGridKey;
  // In the last case Down from ONE's past reaches TWO's past, which covers the same time but has
  // no catch-up, so Enter leaves `done` empty.
  const Case cases[] = {
      {"on now plays the channel", {}, "live ONE"},
      {"a past one plays from the archive", {kLeft}, "catchup ONE past"},
      {"a future one is reminded", {kRight}, "remind ONE later"},
      {"a past one without catch-up does nothing", {kLeft, kDown}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGuideGrid grid(Source(), kColumn);
    std::string done;
    // Enter calls one of these three or none, chosen by whether the selected programme is past, on
    // now or to come.
    grid.PlayLive = [&](TreeNode node) { done = "live " + tree.NodeText(node); };
    grid.PlayCatchup = [&](TreeNode node, const TProgramme& programme) {
      done = "catchup " + tree.NodeText(node) + " " + programme.title;
    };
    grid.Remind = [&](TreeNode node, const TProgramme& programme) {
      done = "remind " + tree.NodeText(node) + " " + programme.title;
    };
    Open(grid);
    for (EGridKey key : c.keys) grid.Key(key);
    grid.Key(kEnter);
    EXPECT_EQ(done, c.done);
  }
}

TEST_F(GuideGridTest, OffersToRecordTheSelectedProgrammeAndMarksWhatIsRecorded) {
  guide["ONE"] = {At("past", -60, 0), At("now", 0, 30), At("later", 30, 60)};
  guide["TWO"] = {At("early", -120, -90)};
  TGuideGrid grid(Source(), kColumn);
  // The owner's rule: one to come, or a past one the archive holds, not recorded already.
  grid.CanRecord = [&](TreeNode node, const TProgramme& programme) {
    const std::string key = tree.NodeText(node) + " " + programme.title;
    return !recorded.contains(key) &&
           (programme.start > now || (programme.stop <= now && tree.NodeText(node) != "TWO"));
  };
  grid.Record = [&](TreeNode node, const TProgramme& programme) {
    return recorded.insert(tree.NodeText(node) + " " + programme.title).second;
  };
  // Unlike the other table tests, the cases below share this one grid, so each case's keys
  // continue from where the previous case left the selection.
  Open(grid);
  struct Case {
    const char* name;
    std::vector<EGridKey> keys;
    bool offered;
  };
  using enum EGridKey;
  // Trace: Home selects now, neither to come nor past; Right selects later, which gets recorded;
  // with no keys it is still later, now refused; Left twice reaches past and records it; Down
  // reaches TWO at a time its single early programme (−120 to −90) does not cover; Left then
  // selects early, past on the channel the rule excludes.
  const Case cases[] = {
      {"not the one on now", {kHome}, false},
      {"one to come", {kRight}, true},
      {"nor once it is recorded", {}, false},
      {"a past one the archive holds", {kLeft, kLeft}, true},
      {"nothing over a gap", {kDown}, false},
      {"nor a past one without an archive", {kLeft}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (EGridKey key : c.keys) grid.Key(key);
    EXPECT_EQ(grid.CanRecordSelected(), c.offered);
    // RecordSelected reports whether a recording was made, so it matches the offer in each case,
    // including the refusal of one already recorded.
    EXPECT_EQ(grid.RecordSelected(), c.offered);
  }
  EXPECT_EQ(recorded, (std::set<std::string>{"ONE later", "ONE past"}));
  // Recorded ones are marked, past or to come.
  grid.ScrollToPixel(1440 * 2 - 120);
  std::vector<bool> marks;
  for (const TGridCell& cell : grid.Cells(1)) marks.push_back(cell.recorded);
  EXPECT_EQ(marks, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace qelvu
