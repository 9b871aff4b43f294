// The tracks chosen per channel: chosen again when the channel plays again (by name, else by
// place), kept across runs, and cycled by `A`.
#include "channels/track_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace qelvu {
namespace {

using TKind = TTrackChoice::TKind;
using TAsk = std::pair<TKind, int>;

TEST(TrackChoiceTest, PlaysWhatWasChosenForTheChannelWhenItPlaysAgain) {
  const TStreamTracks two{{"粤语", "普通话"}, 0, {"English", "中文"}, -1};
  struct Case {
    const char* what;
    // The channel the choice is made on, the choice, the channel that plays later and the
    // tracks its stream shows then.
    const char* chosen_on;
    TKind kind;
    int index;
    const char* played;
    TStreamTracks later;
    std::vector<TAsk> asked;
  };
  const Case cases[] = {
      {"same channel, same tracks",
       "CCTV-1 综合",
       TKind::Audio,
       1,
       "CCTV-1 综合",
       two,
       {{TKind::Audio, 1}}},
      {"the name as another list spells it",
       "CCTV-1 综合",
       TKind::Audio,
       1,
       "cctv1综合 (1080p)",
       two,
       {{TKind::Audio, 1}}},
      {"another channel keeps its own", "CCTV-1 综合", TKind::Audio, 1, "翡翠台", two, {}},
      {"found by name where the order changed",
       "翡翠台",
       TKind::Audio,
       1,
       "翡翠台",
       {{"普通话", "粤语"}, 0, {}, -1},
       {}},
      {"else by place",
       "翡翠台",
       TKind::Audio,
       1,
       "翡翠台",
       {{"Track 1", "Track 2"}, 0, {}, -1},
       {{TKind::Audio, 1}}},
      {"already playing it", "翡翠台", TKind::Audio, 0, "翡翠台", two, {}},
      {"a place the stream no longer has",
       "翡翠台",
       TKind::Audio,
       1,
       "翡翠台",
       {{"Track 1"}, 0, {}, -1},
       {}},
      {"subtitles on", "翡翠台", TKind::Subtitle, 1, "翡翠台", two, {{TKind::Subtitle, 1}}},
      {"subtitles off",
       "翡翠台",
       TKind::Subtitle,
       -1,
       "翡翠台",
       {{"粤语"}, 0, {"中文"}, 0},
       {{TKind::Subtitle, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TTempFolder folder;
    const std::string file = (folder.path() / "tracks.txt").string();
    {
      TTrackChoice choice(file);
      choice.Played(c.chosen_on);
      choice.Read(two);
      choice.Choose(c.kind, c.index);
    }
    // Another run reads what this one kept.
    TTrackChoice choice(file);
    std::vector<TAsk> asked;
    choice.OnChoose = [&](TKind kind, int index) { asked.emplace_back(kind, index); };
    choice.Played(c.played);
    choice.Read(c.later);
    // Only the first reading of a play chooses: the user may choose otherwise afterwards.
    choice.Read(c.later);
    EXPECT_EQ(asked, c.asked);
  }
}

// The page's own menu changes the track without the window: what it shows changed to is kept,
// but not the track a stream starts on.
TEST(TrackChoiceTest, KeepsWhatThePageShowsChosenAfterItStarted) {
  test::TTempFolder folder;
  const std::string file = (folder.path() / "tracks.txt").string();
  const TStreamTracks first{{"粤语", "普通话"}, 0, {"中文"}, -1};
  const TStreamTracks second{{"粤语", "普通话"}, 1, {"中文"}, 0};
  {
    TTrackChoice choice(file);
    choice.Played("翡翠台");
    choice.Read(first);
    choice.Read(first);
    choice.Read(second);
    // A stream that starts on its second track chose nothing.
    choice.Played("明珠台");
    choice.Read(second);
  }
  TTrackChoice choice(file);
  std::vector<TAsk> asked;
  choice.OnChoose = [&](TKind kind, int index) { asked.emplace_back(kind, index); };
  choice.Played("翡翠台");
  choice.Read(first);
  EXPECT_EQ(asked, (std::vector<TAsk>{{TKind::Audio, 1}, {TKind::Subtitle, 0}}));
  asked.clear();
  choice.Played("明珠台");
  choice.Read(first);
  EXPECT_EQ(asked, std::vector<TAsk>{});
}

TEST(TrackChoiceTest, CyclesTheSoundAndRefusesWhatTheStreamLacks) {
  test::TTempFolder folder;
  TTrackChoice choice((folder.path() / "tracks.txt").string());
  std::vector<TAsk> asked;
  choice.OnChoose = [&](TKind kind, int index) { asked.emplace_back(kind, index); };
  choice.Played("翡翠台");
  EXPECT_FALSE(choice.CycleAudio());
  choice.Read({{"粤语"}, 0, {}, -1});
  EXPECT_FALSE(choice.CycleAudio());
  choice.Read({{"粤语", "普通话", "English"}, 0, {}, -1});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(choice.CycleAudio());
  choice.Choose(TKind::Audio, 3);
  choice.Choose(TKind::Subtitle, 0);
  EXPECT_EQ(asked, (std::vector<TAsk>{{TKind::Audio, 1}, {TKind::Audio, 2}, {TKind::Audio, 0}}));
}

}  // namespace
}  // namespace qelvu
