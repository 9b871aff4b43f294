// The search box's programme mode in the window's logic: "@" and a text list the programmes the
// guide has of the list's channels, Enter and a chosen line play them as the programme list's
// do, and the results follow the guide's updates.
#include "app/programme_search.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_main_view.h"
#include "app/guide_test_data.h"
#include "app/main_controller.h"
#include "app/window_logic_test.h"
#include "channels/gbk.h"
#include "channels/playlist.h"
#include "guide/guide_time.h"

namespace qelvu {
namespace {

// Records the results the logic shows.
class FinderView : public test::FakeMainView {
 public:
  void ShowFoundProgrammes(const TFoundProgrammes& shown) override { found = shown; }
  void HideFoundProgrammes() override { found.reset(); }

  std::optional<TFoundProgrammes> found;
};

// Runs each guide update at once on the calling thread.
class SyncServices : public test::RecordingServices {
 public:
  void StartGuideUpdate(TGuideUpdate update, std::function<void(double)> progress,
                        std::function<void(const TGuideUpdateResult&)> done) override {
    TGuideStore store(update.store_path);
    TGuideFetcher fetcher;
    done(UpdateGuides(store, fetcher, update, progress));
  }
};

using test::Stamp;

std::string Programme(const std::string& channel, int64_t start, int64_t stop,
                      const std::string& title, const std::string& description = {}) {
  return "<programme channel=\"" + channel + "\" start=\"" + Stamp(start) + "\" stop=\"" +
         Stamp(stop) + "\"><title>" + title + "</title><desc>" + description +
         "</desc></programme>";
}

std::string Options(const std::string& tvg_id, bool catchup) {
  TChannelOptions options{"/tv.m3u", {}};
  options.tags.tvg_id = tvg_id;
  if (catchup) {
    options.tags.catchup = "append";
    options.tags.catchup_source = "?seek=${(b)timestamp}";
  }
  return EncodeChannelOptions(options);
}

// Two channels, CCTV-1 with catch-up and 湖南卫视 without, and a guide of the user's own that
// has a match of each on either side of now and the news on now.
class ProgrammeSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteGuide("欧冠 决赛");
    main_.FormCreate();
    main_.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + Options("CCTV1", true) +
                          "|\r\n" + Utf8ToGbk("卫视") + "|" + Utf8ToGbk("湖南卫视") +
                          "|http://s/2|" + Options("hunan", false) + "|\r\n");
    view_.edit_sources = [&](TSources& sources) { sources.AddGuide(guide_file_); };
    main_.mnuSourcesClick();
  }
  void TearDown() override {
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }

  void WriteGuide(const std::string& final_title) {
    std::ofstream(guide_file_) << "<tv><channel id=\"CCTV1\"/><channel id=\"hunan\"/>" +
                                      Programme("CCTV1", now_ - 3 * 3600, now_ - 2 * 3600,
                                                "欧冠 半决赛") +
                                      Programme("CCTV1", now_ - 600, now_ + 1200, "新闻联播",
                                                "今日要闻；欧冠抽签") +
                                      Programme("hunan", now_ + 3600, now_ + 7200, final_title) +
                                      "</tv>";
  }
  // The box edited to `text` (UTF-8).
  void Type(const std::string& text) {
    view_.edit_text = Utf8ToGbk(text);
    main_.edt1Change();
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    if (view_.found) {
      for (const TFoundLine& line : view_.found->lines) titles.push_back(line.title);
    }
    return titles;
  }

  const int64_t now_ = std::time(nullptr);
  test::TTestHome folder_;
  const std::string guide_file_ = (folder_ / "mine.xml").string();
  FinderView view_;
  SyncServices services_;
  TMain main_{view_, services_, {}};
};

TEST_F(ProgrammeSearchTest, AnAtSignFindsProgrammesAndEnterPlaysThem) {
  Type("@ouguan");
  ASSERT_TRUE(view_.found);
  ASSERT_EQ(view_.found->lines.size(), 2u);
  const TFoundLine past = view_.found->lines[0];
  EXPECT_EQ(past.channel, "CCTV-1");
  EXPECT_EQ(past.title, "欧冠 半决赛");
  EXPECT_EQ(past.when, TFoundLine::TWhen::Past);
  EXPECT_EQ(past.mark, "回看");
  const TFoundLine future = view_.found->lines[1];
  EXPECT_EQ(future.channel, "湖南卫视");
  EXPECT_EQ(future.when, TFoundLine::TWhen::Future);
  EXPECT_EQ(future.mark, "");
  // The first line to show is the first one not over yet.
  EXPECT_EQ(view_.found->current, 1);
  // The tree is left whole: the text asks for no channel.
  EXPECT_FALSE(view_.tv1().Filtered());

  // One to come can be reminded of, and is then marked.
  EXPECT_FALSE(future.reminded);
  EXPECT_FALSE(main_.reminders().CanRemindFound(0));
  EXPECT_TRUE(main_.reminders().RemindFound(1));
  EXPECT_TRUE(view_.found->lines[1].reminded);
  EXPECT_FALSE(main_.reminders().CanRemindFound(1));

  // A programme still to come plays nothing; Enter goes on to the one that can be played, the
  // past one from its archive.
  const size_t played = view_.navigations.size();
  main_.FoundProgrammeActivated(1);
  EXPECT_EQ(view_.navigations.size(), played);
  main_.btn1Click();
  ASSERT_EQ(view_.navigations.size(), played + 1);
  EXPECT_NE(view_.navigations.back().find("http://s/1?seek=" + std::to_string(now_ - 3 * 3600)),
            std::string::npos)
      << view_.navigations.back();

  // The one on now plays the channel live.
  Type("@xwlb");
  ASSERT_EQ(Titles(), std::vector<std::string>{"新闻联播"});
  EXPECT_EQ(view_.found->lines[0].when, TFoundLine::TWhen::Now);
  main_.btn1Click();
  ASSERT_EQ(view_.navigations.size(), played + 2);
  EXPECT_EQ(view_.navigations.back().find("stream 央视/CCTV-1 http://s/1"), 0u)
      << view_.navigations.back();

  Type("@zzz");
  ASSERT_TRUE(view_.found);
  EXPECT_TRUE(view_.found->lines.empty());
  EXPECT_EQ(view_.found->current, -1);
  main_.btn1Click();
  EXPECT_EQ(view_.navigations.size(), played + 2);

  // Without the mark the box searches channels again, and Escape ends either search.
  Type("hunan");
  EXPECT_FALSE(view_.found);
  EXPECT_TRUE(view_.tv1().Filtered());
  Type("＠xwlb");
  EXPECT_EQ(Titles(), std::vector<std::string>{"新闻联播"});
  EXPECT_FALSE(view_.tv1().Filtered());
  main_.edt1KeyDown(TKey::Escape);
  EXPECT_FALSE(view_.found);
  EXPECT_EQ(view_.edit_text, "");
}

TEST_F(ProgrammeSearchTest, TheResultsFollowTheGuidesUpdates) {
  Type("@juesai");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"欧冠 半决赛", "欧冠 决赛"}));
  WriteGuide("欧冠 重播");
  main_.mnuRefreshNowClick();
  main_.SourcesRead({});
  EXPECT_EQ(Titles(), std::vector<std::string>{"欧冠 半决赛"});
}

// Descriptions are searched only once the user asks, which the next start remembers.
TEST_F(ProgrammeSearchTest, DescriptionsAreSearchedWhenAskedAndTheChoiceIsKept) {
  EXPECT_FALSE(main_.finder().Descriptions());
  Type("@抽签");
  EXPECT_TRUE(Titles().empty());
  main_.SearchDescriptionsClick(true);
  EXPECT_EQ(Titles(), std::vector<std::string>{"新闻联播"});
  // Titles are found as before, the one whose description also matches once.
  Type("@欧冠");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"欧冠 半决赛", "新闻联播", "欧冠 决赛"}));

  FinderView view;
  SyncServices services;
  TMain again{view, services, {}};
  again.FormCreate();
  EXPECT_TRUE(again.finder().Descriptions());
  main_.SearchDescriptionsClick(false);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"欧冠 半决赛", "欧冠 决赛"}));
}

}  // namespace
}  // namespace qelvu
