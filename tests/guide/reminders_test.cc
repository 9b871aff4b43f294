#include "guide/reminders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "guide/guide_time.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

const int64_t kStart = UtcSeconds(2026, 12, 14, 12, 0, 0);

TReminder Final(int64_t start = kStart) { return {start, "CCTV-5", "http://s/5", "欧冠 决赛"}; }
TReminder News(int64_t start = kStart) { return {start, "CCTV-1", "http://s/1", "新闻", true}; }

// The file keeps each reminder on a line of its own, read back as written; what cannot be read
// is passed over, and a field's own tabs and line breaks become spaces.
TEST(RemindersTest, TheFileReadsBackAndSkipsWhatItCannotRead) {
  TReminders reminders;
  EXPECT_TRUE(reminders.Add(Final(kStart + 60)));
  EXPECT_TRUE(reminders.Add({kStart, "湖南\t卫视", "http://s/h", "快乐\n大本营"}));
  EXPECT_FALSE(reminders.Add(Final(kStart + 60)));
  const std::string text = reminders.Compose();
  EXPECT_EQ(text,
            "2026-12-14T12:00:00Z\t湖南 卫视\thttp://s/h\t快乐 大本营\n"
            "2026-12-14T12:01:00Z\tCCTV-5\thttp://s/5\t欧冠 决赛\n");

  test::TTempFolder folder;
  const std::string path = (folder / "data/qelvu/reminders.txt").string();
  reminders.Save(path);
  EXPECT_EQ(TReminders::Load(path).Items(), reminders.Items());
  EXPECT_TRUE(TReminders::Load((folder / "none.txt").string()).Items().empty());

  const TReminders read = TReminders::Parse(
      "2026-12-14T12:01:00Z\tCCTV-5\thttp://s/5\t欧冠 决赛\r\n"
      "yesterday\tCCTV-5\thttp://s/5\tx\n"
      "2026-12-14T12:01:00Z\tCCTV-5\thttp://s/5\n"
      "2026-12-14T12:01:00Z\tCCTV-5\t\tno address\n"
      "\n"
      "2026-12-14T20:00:00+08:00\tCCTV-5\thttp://s/5\t欧冠 决赛");
  // A start with another offset is the same moment.
  EXPECT_EQ(read.Items(), (std::vector<TReminder>{Final(), Final(kStart + 60)}));

  // A daily one has a fifth field; an unknown fifth field leaves a reminder of one programme.
  reminders.Add(News(kStart + 120));
  EXPECT_EQ(reminders.Compose().substr(text.size()),
            "2026-12-14T12:02:00Z\tCCTV-1\thttp://s/1\t新闻\tdaily\n");
  EXPECT_EQ(TReminders::Parse(reminders.Compose()).Items(), reminders.Items());
  EXPECT_EQ(TReminders::Parse("2026-12-14T12:00:00Z\tCCTV-1\thttp://s/1\t新闻\tweekly\n").Items(),
            (std::vector<TReminder>{{kStart, "CCTV-1", "http://s/1", "新闻"}}));
}

// A daily reminder is told like any other, then waits for the next day's programme of its title:
// missed for days while the program was closed, it is told (while on) and moves past now; a
// newer guide moves it to where the title is, a day on when its own day has none, and drops it
// only when a whole covered week has none.
TEST(RemindersTest, ADailyReminderComesAgainEachDay) {
  const int64_t day = 86400;
  const struct {
    const char* what;
    int64_t now;
    int64_t lead;
    bool told;
    int64_t next;
  } due_cases[] = {
      {"before it", kStart - 1, 0, false, kStart},
      {"at its start", kStart, 0, true, kStart + day},
      {"with its lead", kStart - 300, 300, true, kStart + day},
      {"missed three days, on now", kStart + 3 * day + 600, 0, true, kStart + 4 * day},
      {"missed, over", kStart + 2 * day + 3600, 0, false, kStart + 3 * day},
  };
  for (const auto& c : due_cases) {
    SCOPED_TRACE(c.what);
    TReminders reminders;
    reminders.Add(News());
    const int64_t on = c.now - (c.now - kStart) % day;
    const std::vector<TReminder> due =
        reminders.TakeDue(c.now, c.lead, [&](const TReminder&) { return on + 3600; });
    EXPECT_EQ(due, c.told ? std::vector<TReminder>{News()} : std::vector<TReminder>{});
    EXPECT_EQ(reminders.Items(), std::vector<TReminder>{News(c.next)});
  }

  const auto programme = [](int64_t start, const char* title) {
    return TProgramme{"cctv1", start, start + 1800, title, "", "", {}, ""};
  };
  // The guide covers the days before `covered`; each day has the news at `at` from `from` on.
  const struct {
    const char* what;
    int64_t at;
    int64_t from;
    int64_t covered;
    std::optional<int64_t> now_at;
  } guide_cases[] = {
      {"there", kStart, kStart, kStart + 9 * day, kStart},
      {"half an hour later", kStart + 1800, kStart, kStart + 9 * day, kStart + 1800},
      {"not today, tomorrow", kStart, kStart + day, kStart + 9 * day, kStart + day},
      {"not till the guide ends", kStart, kStart + 5 * day, kStart + 3 * day, kStart + 3 * day},
      {"gone for a week", kStart, kStart + 8 * day, kStart + 9 * day, std::nullopt},
  };
  for (const auto& c : guide_cases) {
    SCOPED_TRACE(c.what);
    TReminders reminders;
    reminders.Add(News());
    const auto near = [&](const TReminder& reminder) -> std::optional<std::vector<TProgramme>> {
      if (reminder.start >= c.covered) return std::nullopt;
      std::vector<TProgramme> programmes{programme(reminder.start - 1800, "天气")};
      const int64_t news = c.at + (reminder.start - kStart) / day * day;
      if (news >= c.from) programmes.push_back(programme(news, "新闻"));
      return programmes;
    };
    reminders.FollowGuide(near);
    if (c.now_at) {
      EXPECT_EQ(reminders.Items(), std::vector<TReminder>{News(*c.now_at)});
    } else {
      EXPECT_TRUE(reminders.Items().empty());
    }
  }
  // It marks its title on that channel from its day on, not before, not elsewhere.
  TReminders reminders;
  reminders.Add(News());
  EXPECT_TRUE(reminders.Covers("http://s/1", programme(kStart + 2 * day + 60, "新闻")));
  EXPECT_FALSE(reminders.Covers("http://s/1", programme(kStart - day, "新闻")));
  EXPECT_FALSE(reminders.Covers("http://s/5", programme(kStart + day, "新闻")));
  EXPECT_FALSE(reminders.Covers("http://s/1", programme(kStart + day, "天气")));
  reminders.Add(Final());
  EXPECT_TRUE(reminders.Covers("http://s/5", programme(kStart, "欧冠 决赛")));
  EXPECT_FALSE(reminders.Covers("http://s/5", programme(kStart + day, "欧冠 决赛")));
}

// Due at the start, or as much before it as the lead; one missed while the program was closed is
// told while its programme is on, and dropped untold once it is over.
TEST(RemindersTest, DueAtTheStartOrWithALeadAndMissedOnesOnlyWhileOn) {
  const struct {
    const char* what;
    int64_t now;
    int64_t lead;
    int64_t stop;  // the programme's end as the guide gives it, 0: unknown
    bool told;
    bool kept;
  } cases[] = {
      {"a second before its start", kStart - 1, 0, kStart + 3600, false, true},
      {"at its start", kStart, 0, kStart + 3600, true, false},
      {"five minutes ahead", kStart - 300, 300, kStart + 3600, true, false},
      {"before the lead", kStart - 301, 300, kStart + 3600, false, true},
      {"missed, still on", kStart + 1800, 0, kStart + 3600, true, false},
      {"missed, over", kStart + 3600, 0, kStart + 3600, false, false},
      {"missed, no end known, within an hour", kStart + 3599, 60, 0, true, false},
      {"missed, no end known, later", kStart + 3600, 60, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TReminders reminders;
    reminders.Add(Final());
    reminders.Add(Final(kStart + 86400));
    EXPECT_EQ(reminders.NextDue(c.lead), kStart - c.lead);
    const std::vector<TReminder> due =
        reminders.TakeDue(c.now, c.lead, [&](const TReminder&) { return c.stop; });
    EXPECT_EQ(due, c.told ? std::vector<TReminder>{Final()} : std::vector<TReminder>{});
    EXPECT_EQ(reminders.Contains(Final()), c.kept);
    EXPECT_TRUE(reminders.Contains(Final(kStart + 86400)));
  }
}

// A newer guide: the programme at its start keeps the reminder; moved within two hours (same
// title) the reminder follows it, the nearest of several; gone, it is dropped; a time the guide
// does not cover leaves it be.
TEST(RemindersTest, ARemindersProgrammeMovedIsFollowedOrDropped) {
  const auto programme = [](int64_t start, const char* title) {
    return TProgramme{"cctv5", start, start + 3600, title, "", "", {}, ""};
  };
  const struct {
    const char* what;
    std::optional<std::vector<TProgramme>> guide;
    std::optional<int64_t> now_at;  // where the reminder is afterwards; nullopt: dropped
  } cases[] = {
      {"unmoved", std::vector{programme(kStart, "欧冠 决赛")}, kStart},
      {"half an hour later",
       std::vector{programme(kStart, "新闻"), programme(kStart + 1800, "欧冠 决赛")},
       kStart + 1800},
      {"the nearest of two",
       std::vector{programme(kStart - 5400, "欧冠 决赛"), programme(kStart + 3600, "欧冠 决赛")},
       kStart + 3600},
      {"moved too far", std::vector{programme(kStart + 7260, "欧冠 决赛")}, std::nullopt},
      {"another programme", std::vector{programme(kStart, "新闻")}, std::nullopt},
      {"nothing there", std::vector<TProgramme>{}, std::nullopt},
      {"not covered", std::nullopt, kStart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TReminders reminders;
    reminders.Add(Final());
    const std::vector<TReminderChange> changes =
        reminders.FollowGuide([&](const TReminder&) { return c.guide; });
    if (!c.now_at) {
      EXPECT_TRUE(reminders.Items().empty());
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_FALSE(changes[0].after);
      continue;
    }
    EXPECT_EQ(reminders.Items(), std::vector<TReminder>{Final(*c.now_at)});
    if (*c.now_at == kStart) {
      EXPECT_TRUE(changes.empty());
    } else {
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(changes[0].before, Final());
      EXPECT_EQ(changes[0].after, Final(*c.now_at));
    }
  }
}

}  // namespace
}  // namespace qelvu
