// "设置…" through the window logic: the recordings' folder and form, a scheduled recording's
// margins, the time-shift buffer's length and the order of a channel's lines show as they are,
// reach the recorder, the player and the check when set, are kept for the next run, and are
// brought within their bounds.
#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/main_controller.h"
#include "record/recordings.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

class SettingsControllerTest : public test::WindowLogicTest {
 protected:
  void SetUp() override { main_.FormCreate(); }

  // What the settings dialog shows `main` (opened and cancelled).
  TSettings Shown(TMain& main) {
    view_.settings_edit.reset();
    main.mnuSettingsClick();
    return view_.shown_settings;
  }
};

TEST_F(SettingsControllerTest, RecordingAndTimeshiftSettingsAreKeptWithinTheirBounds) {
  const TSettings first = Shown(main_);
  EXPECT_EQ(first.recordings_folder, DefaultRecordingsFolder());
  EXPECT_EQ(first.recording_format, TRecordingFormat::kTs);
  EXPECT_EQ(first.before_minutes, 1);
  EXPECT_EQ(first.after_minutes, 2);
  EXPECT_EQ(first.timeshift_minutes, 30);
  EXPECT_EQ(view_.timeshift_minutes, 30);  // the player's from the start

  const std::string chosen = (home_ / "录像").string();
  const struct {
    const char* name;
    std::string folder;
    TRecordingFormat format;
    int before, after, timeshift;
    // What is kept: the folder (empty: the default), the file's extension and the minutes.
    std::string kept_folder;
    const char* extension;
    int kept_before, kept_after, kept_timeshift;
  } cases[] = {
      {"all within bounds", chosen, TRecordingFormat::kMkv, 5, 10, 90,  //
       chosen, ".mkv", 5, 10, 90},
      {"above the bounds", chosen, TRecordingFormat::kMp4, 500, 500, 999,  //
       chosen, ".mp4", 60, 120, 120},
      {"below the bounds, the folder cleared", "", TRecordingFormat::kTs, -1, -5, 0,  //
       DefaultRecordingsFolder(), ".ts", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSettings edit = Shown(main_);
    edit.recordings_folder = c.folder;
    edit.recording_format = c.format;
    edit.before_minutes = c.before;
    edit.after_minutes = c.after;
    edit.timeshift_minutes = c.timeshift;
    view_.settings_edit = edit;
    main_.mnuSettingsClick();
    const TRecordingsSettings& recorder = main_.recordings().recordings().Settings();
    EXPECT_EQ(recorder.folder, c.kept_folder);
    EXPECT_EQ(recorder.extension, c.extension);
    EXPECT_EQ(view_.timeshift_minutes, c.kept_timeshift);

    view_.timeshift_minutes = 0;
    TMain next(view_, services_, test::kAddresses);
    next.FormCreate();
    EXPECT_EQ(view_.timeshift_minutes, c.kept_timeshift);
    const TSettings kept = Shown(next);
    EXPECT_EQ(kept.recordings_folder, c.kept_folder);
    EXPECT_EQ(kept.recording_format, c.format);
    EXPECT_EQ(kept.before_minutes, c.kept_before);
    EXPECT_EQ(kept.after_minutes, c.kept_after);
    EXPECT_EQ(kept.timeshift_minutes, c.kept_timeshift);
    EXPECT_EQ(next.recordings().recordings().Settings().extension, c.extension);
  }
}

// The order a channel's lines play in: the choice made is in force at once and shows, and the
// next run finds it again.
TEST_F(SettingsControllerTest, TheLineRankingIsAppliedAndKept) {
  EXPECT_EQ(Shown(main_).line_ranking, TLineRanking{});
  const struct {
    const char* name;
    TLineRanking ranking;
  } cases[] = {
      {"best, IPv6 last", {TLineOrder::Best, TIpv6Lines::Last}},
      {"fastest, IPv6 alone", {TLineOrder::Fastest, TIpv6Lines::Only}},
      {"back to the default", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSettings edit = Shown(main_);
    edit.line_ranking = c.ranking;
    view_.settings_edit = edit;
    main_.mnuSettingsClick();
    EXPECT_EQ(main_.check().Ranking(), c.ranking);
    EXPECT_EQ(Shown(main_).line_ranking, c.ranking);

    TMain next(view_, services_, test::kAddresses);
    next.FormCreate();
    EXPECT_EQ(next.check().Ranking(), c.ranking);
    EXPECT_EQ(Shown(next).line_ranking, c.ranking);
  }
}

// A choice kept in the settings file before the settings dialog offered it shows there.
TEST_F(SettingsControllerTest, AKeptLineRankingShows) {
  {
    QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
    settings.setValue(QStringLiteral("lines/order"), QStringLiteral("best"));
    settings.setValue(QStringLiteral("lines/ipv6"), QStringLiteral("first"));
  }
  TMain next(view_, services_, test::kAddresses);
  next.FormCreate();
  EXPECT_EQ(Shown(next).line_ranking, (TLineRanking{TLineOrder::Best, TIpv6Lines::First}));
}

// A setting that cannot be kept says so, as every other setting does, rather than seeming kept.
TEST_F(SettingsControllerTest, ARecordingSettingThatCannotBeWrittenSaysSo) {
  std::filesystem::remove(GetSettingsFileName());
  std::filesystem::create_directories(GetSettingsFileName());  // a folder where the file goes
  TSettings edited = Shown(main_);
  edited.timeshift_minutes = 45;
  view_.settings_edit = edited;
  EXPECT_THROW(main_.mnuSettingsClick(), std::runtime_error);
}

}  // namespace
}  // namespace qelvu
